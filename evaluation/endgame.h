// The evaluation's endgame knowledge, for evaluation/evaluate.cpp alone:
// endings drawn for want of mating material, a lone king driven to mate
// (to the edge, or with bishop and knight to the bishop's corner), and the
// scale of the endgame part in drawish endings (opposite-coloured bishops,
// no more than a minor piece up without pawns, king and pawn against king
// by a rule).
#pragma once

#include "evaluation/weights.h"
#include "position/position.h"

namespace evaluation {

// Where one side has a lone king and the other no pawn but the material to
// mate it: sets value (centipawns for white) and ending (its name).
bool mating_ending(const position::Position& pos, const Weights& weights, int& value,
                   const char*& ending);

// The endgame part's scale for strong, the side it favours (of
// scale_normal), and the ending that set it (else left as it is).
int endgame_scale(const position::Position& pos, const Weights& weights, position::Color strong,
                  const char*& ending);

}  // namespace evaluation
