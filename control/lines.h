// The lines a search reports: the moves the engine expects after a root
// move, how the line ends, the score it shows, and the order lines are
// shown in. For the iterations (control/search.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "control/root.h"
#include "rules/rules.h"

namespace control {

struct Line {
  std::vector<rules::Move> moves;
  bool mate = false;       // the side to move after the last move is checkmated
  bool stalemate = false;  // ... or stalemated
};

// The line the engine expects after the root move first at depth d: each
// further move is the legal reply the engine prefers at the depth left (the
// first of the highest score), until d moves or a position without a legal
// move; then, when the last move's score counts a capture by the other side
// and that capture is legal, the capture. The position is left as it was.
// Meaningless once engine::search_stopped.
Line principal_variation(const Position& root, const rules::GameState& game,
                         const rules::Move& first, int d, Shared& shared);

// The line of the root move first alone, as a search cut short keeps it:
// the move, and whether the game ends there. The position is left as it
// was.
Line lone_line(const Position& root, const rules::GameState& game, const rules::Move& first);

// "cp S" from the engine's material score, or, for a line that ends in
// checkmate, "mate N" (in moves, negative when the side to move is mated),
// or "cp 0" for one that ends in stalemate.
std::string score_text(int score, const Line& line);

// The order of the score a line shows: a mate above every cp score, mate
// in fewer moves first; being mated below every cp score, in more moves
// first. Higher ranks first.
long long shown_rank(int score, const Line& line);

// Whether the line shows another score than its material one.
constexpr bool shows_its_end(const Line& line) { return line.mate || line.stalemate; }

}  // namespace control
