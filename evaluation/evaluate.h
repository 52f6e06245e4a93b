// The evaluation of a full-chess position: a pure function of the position
// and a table of weights, in centipawns for the side to move. Each term has
// a middlegame and an endgame part for each side; their sum is tapered by
// the game's phase, its endgame part scaled down in drawish endings, and
// endings that material alone decides (a draw, a lone king to be mated)
// are valued by their own rules. The trace gives every term as the
// evaluation counted it, and format_trace prints it as a table for an
// "eval" command. Nothing here reads or writes a global: the pawn table a
// caller may pass is its own, for one thread.
#pragma once

#include <array>
#include <string>

#include "evaluation/pawns.h"
#include "evaluation/weights.h"
#include "position/position.h"

namespace evaluation {

// The phase: 1 for each knight and bishop, 2 for each rook and 4 for each
// queen (position::phase_weight), at most max_phase (the start's); 0 is a
// pawn ending.
inline constexpr int max_phase = 24;
int phase(const position::Position& pos);

// pos's value in centipawns for its side to move; with a pawn table, its
// pawn structure kept there (a table serves one table of weights only).
// With default_weights itself (not a copy) the material, piece squares and
// phase are the sums the position keeps (position::Position::piece_sums);
// with any other table they are counted afresh. Only the total is counted,
// not each term as trace() keeps it: the same value as trace()'s.
int evaluate(const position::Position& pos, const Weights& weights = default_weights);
int evaluate(const position::Position& pos, PawnTable& pawns,
             const Weights& weights = default_weights);

// Whether neither side has the material to mate: kings with at most one
// minor piece between them, or bishops all on squares of one colour.
bool insufficient_material(const position::Position& pos);

// The terms, as the trace and the table name them.
enum Term : int {
  material,
  piece_squares,
  pawn_structure,
  passed_pawns,
  mobility,
  bishops,
  rooks,
  king_safety,
  tempo,
  term_count
};
inline constexpr std::array<const char*, term_count> term_names = {
    "Material", "Piece squares", "Pawns",       "Passed", "Mobility",
    "Bishops",  "Rooks",         "King safety", "Tempo"};

// What the evaluation counted, from white's side.
struct Trace {
  std::array<std::array<Score, 2>, term_count> terms{};  // [term][colour], each for that colour
  Score total;               // every term of white's less every term of black's
  int phase = max_phase;     // as phase() gives it
  int scale = scale_normal;  // the endgame part's scale, of scale_normal
  // The ending whose rule gave the value or scaled its endgame part, or
  // nullptr.
  const char* ending = nullptr;
  int value = 0;  // the evaluation, in centipawns for white
};
Trace trace(const position::Position& pos, const Weights& weights = default_weights);

// The trace as a table in pawns, a row a term (white's, black's and the
// total, middlegame and endgame, and the total row), the phase and scale,
// and a last line "Final evaluation: X (white side)".
std::string format_trace(const Trace& trace);

}  // namespace evaluation
