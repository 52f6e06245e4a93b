// The pawn structure of a position, which depends on the pawns alone: each
// side's isolated, doubled, backward and connected pawns scored, its passed
// pawns, the squares its pawns attack and the files it has no pawn on; and
// PawnTable, a small hash table of those entries keyed by the position's
// pawn key, which one thread owns. Read by evaluation/evaluate.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluation/weights.h"
#include "position/position.h"

namespace evaluation {

struct PawnEntry {
  position::Key key = 0;
  bool filled = false;
  Score score[2];                  // by colour: the structure's terms, passed pawns apart
  position::Bitboard passed[2];    // by colour
  position::Bitboard attacks[2];   // by colour
  unsigned files_without_pawn[2];  // by colour: bit f for each file f it has no pawn on
};

// The entry of pos's pawns, computed afresh.
PawnEntry pawn_entry(const position::Position& pos, const Weights& weights);

// Entries kept by pawn key, for one thread and one table of weights.
class PawnTable {
 public:
  explicit PawnTable(std::size_t entries = 1 << 14) : entries_(entries) {}
  // pos's entry: the one kept, or one computed and kept.
  const PawnEntry& probe(const position::Position& pos, const Weights& weights);

 private:
  std::vector<PawnEntry> entries_;
};

}  // namespace evaluation
