// The pawn structure's entry (evaluation/pawns.h), computed from the pawns
// alone, and the table that keeps entries by pawn key.
#include "evaluation/pawns.h"

#include "evaluation/squares.h"

namespace evaluation {

using namespace position;

namespace {

// their_attacks: the squares the other side's pawns attack.
Score side_structure(const Position& pos, Color us, Bitboard their_attacks, const Weights& w,
                     Bitboard& passed) {
  const Color them = ~us;
  const Bitboard ours = pos.pieces(us, pawn);
  const Bitboard theirs = pos.pieces(them, pawn);
  Score score;
  for (Bitboard b = ours; b != 0;) {
    // pop_lsb takes the pawn off b, which ends the loop; ours stays whole, so the tests below
    // still see every pawn.
    const Square s = pop_lsb(b);
    const int rank = relative_rank(us, s);
    const Bitboard neighbours = ours & adjacent_files(file_of(s));
    // A pawn of ours guards s exactly when it stands where an enemy pawn on s would attack.
    const bool supported = (pawn_attacks(them, s) & ours) != 0;
    const bool phalanx = (neighbours & rank_bb(rank_of(s))) != 0;
    const Square stop = s + pawn_push(us);
    // Only a pawn with another of its own ahead counts as doubled, and it is never passed: with
    // white pawns on e4 and e5, e4 takes the penalty and e5 alone may be passed.
    if ((ours & forward_file(us, s)) != 0) {
      score += w.doubled;
    } else if ((theirs & passed_span(us, s)) == 0) {
      passed |= square_bb(s);
    }
    if (neighbours == 0) {
      // Backward: every neighbour is already ahead, so none can come up to guard it, and an enemy
      // pawn attacks or holds the square in front.
      score += w.isolated;
    } else if ((neighbours & ~forward_ranks(us, s)) == 0 &&
               ((their_attacks | theirs) & square_bb(stop)) != 0) {
      score += w.backward;
    }
    if (supported || phalanx) {
      score += w.connected[rank];
    }
  }
  return score;
}

}  // namespace

PawnEntry pawn_entry(const Position& pos, const Weights& weights) {
  PawnEntry entry;
  entry.key = pos.pawn_key();
  entry.filled = true;
  // Both sides' attacks come before the loop, since each side's structure reads the other's.
  entry.attacks[white] = pawn_attacks_bb<white>(pos.pieces(white, pawn));
  entry.attacks[black] = pawn_attacks_bb<black>(pos.pieces(black, pawn));
  for (const Color c : {white, black}) {
    // side_structure only adds bits to this set, so it must start empty.
    entry.passed[c] = 0;
    entry.score[c] = side_structure(pos, c, entry.attacks[~c], weights, entry.passed[c]);
    const Bitboard pawns = pos.pieces(c, pawn);
    entry.files_without_pawn[c] = 0;
    for (int file = 0; file < 8; ++file) {
      if ((pawns & file_bb(file)) == 0) {
        entry.files_without_pawn[c] |= 1u << file;
      }
    }
  }
  return entry;
}

const PawnEntry& PawnTable::probe(const Position& pos, const Weights& weights) {
  PawnEntry& entry = entries_[pos.pawn_key() % entries_.size()];
  // An unused slot has key 0 too, so filled keeps it from matching a pawn key of 0. Keys that
  // share a slot replace each other, so a returned reference holds its entry only until a later
  // probe overwrites it.
  if (!entry.filled || entry.key != pos.pawn_key()) {
    entry = pawn_entry(pos, weights);
  }
  return entry;
}

}  // namespace evaluation
