// The tuner's own quiescence search, which finds the quiet position a
// position's score stands on: stand pat on the evaluation; captures and
// promotions to a queen, the most valuable victim first (the least valuable
// attacker first among equal victims), those the static exchange shows to
// lose skipped; in check, every evasion. Fail-soft alpha-beta, with the
// principal variation kept. Its moves are position::quiescence_moves, as
// chess-uci's quiescence search tries them; the search keeps its own.
#pragma once

#include <optional>
#include <vector>

#include "evaluation/weights.h"
#include "position/position.h"

namespace tune {

// A checkmated side's score, less the plies to the mate.
inline constexpr int mate_score = 32000;

// The longest line the search looks at; past it a position stands pat.
inline constexpr int max_quiet_plies = 32;

// The quiescence score of pos for its side to move within (alpha, beta),
// and into pv the line that gives it (empty when pos stands pat). pos is as
// it was when this returns.
int quiescence(position::Position& pos, int alpha, int beta, const evaluation::Weights& weights,
               std::vector<position::Move>& pv, int ply = 0);

// The quiet position at the end of pos's principal variation, as a fresh
// position (one state); none when the line ends in a mate or in check.
std::optional<position::Position> quiet_leaf(const position::Position& pos,
                                             const evaluation::Weights& weights);

}  // namespace tune
