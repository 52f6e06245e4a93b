// The lines a search reports: the moves the engine expects after a root
// move, how the line ends, and the score it shows. For the iterations
// (control/search.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include "control/root.h"
#include "rules/rules.h"

namespace control {

struct PV {
  std::vector<rules::Move> moves;
  // The side to move after the last move is checkmated, and full chess
  // forces it: however the mated side replies along the way (castling, en
  // passant and under-promotion among its replies), it is mated within as
  // many moves.
  bool mate = false;
};

// The line the engine expects after the root move first at depth d. In full
// chess (shared.function): each further move the legal reply it prefers at
// the depth left, until d moves, a position without a legal move or one
// the line repeats, a draw. In the material function: each
// further move is the legal reply the engine prefers at the depth left (the
// first of the highest score: the shortest mate, and for a side whose every
// reply loses its king the longest defence, so that a mate shown is forced
// in as many moves as the line has), until d moves, a position without a legal
// move or one of shared.repetitions reached again; then, when the last move's
// score counts a capture by the other side and that capture is legal, the
// capture. A line that ends in checkmate within d moves is a mate only as
// far as a proof in full chess, bounded by its distance, finds it forced (the
// search that chose it tries only the engine's moves). Meaningless once
// engine::search_stopped.
PV principal_variation(const rules::Game& root, const rules::Move& first, int d, Shared& shared);

// The line of the root move first alone, as a search cut short keeps it:
// the move, and whether the game ends there.
PV lone_pv(const rules::Game& root, const rules::Move& first);

// A score as the GUI is shown it: centipawns, or the moves to a mate,
// negative when the side to move is mated.
struct Score {
  enum class Unit { centipawns, mate };
  Unit unit = Unit::centipawns;
  int value = 0;
  bool lowerbound = false;  // the depth was cut: the score is at least this
};

// A mate in N for a mate score whose line ends in checkmate at the score's
// distance, forced in full chess (PV::mate): N counts the moves to it,
// negative when the side to move is mated. Else the score in centipawns
// (function's score, or the material function's pawns times 100); a
// king's worth for a mate score whose line does not (a reply the engine
// does not make, a castling, an en passant or an under-promotion, escapes
// it).
Score shown_score(int score, const PV& line, Function function = Function::material);

}  // namespace control
