// The moves of chess-uci's search: exactly the moves engine::search
// generates for a side (no castling, no en passant, a pawn's double step
// from its starting row, promotion to a queen, king captures and moves that
// leave the king capturable included), found on the sets of squares of
// alphabeta/bitboards.h, the best capture that scores a node at depth 0,
// and what the search's bounds rest on: the threats a quiet move leaves,
// the pieces that surely keep a move, stalemate and a draw's score.
// Internal to alphabeta/.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>

#include "alphabeta/bitboards.h"
#include "engine/engine.h"

namespace alphabeta::moves {

using namespace bitboards;  // the moves are found on the board's sets

// Whether side s has any move but a capture, a promotion counting as one.
inline bool has_quiet_move(const Pieces& pieces, int s) {
  const Bitboard occupied = pieces.occupied();
  if (single_steps(pieces.of(s, pawn_of(s)), s, ~occupied) != 0) {
    return true;
  }
  for (int type = engine::knight; type <= engine::queen; ++type) {
    for (Bitboard set = pieces.of(s, type); set != 0; set &= set - 1) {
      if ((attacks(type, std::countr_zero(set), occupied) & ~occupied) != 0) {
        return true;
      }
    }
  }
  return false;
}

// The score of side s at depth 0: the most it can capture (a king
// counting as 94, a promotion as nothing), 0 when it can only move, and
// engine::no_move when it cannot move at all.
inline int best_capture(const Pieces& pieces, int s) {
  const int o = engine::opponent(s);
  const Bitboard targets = attacked_by(pieces, s) & pieces.own(o);
  if (targets != 0) {
    for (const int type : {engine::king, engine::queen, engine::rook}) {
      if ((targets & pieces.of_type[type]) != 0) {
        return engine::piece_value[type];
      }
    }
    if ((targets & (pieces.of_type[engine::bishop] | pieces.of_type[engine::knight])) != 0) {
      return engine::piece_value[engine::knight];
    }
    return engine::piece_value[engine::white_pawn];
  }
  return has_quiet_move(pieces, s) ? 0 : engine::no_move;
}

// The pieces of side s worth need or more that its opponent can capture,
// each with the squares on which a piece of s would cut every attack on it.
// A move of s that takes nothing only opens lines, except on the square it
// lands on, so it leaves every other such piece capturable unless it lands
// on one of those squares.
class Threats {
 public:
  Threats(const Pieces& pieces, int s, int need) {
    const int o = engine::opponent(s);
    const Bitboard attacked = attacked_by(pieces, o);
    for (Bitboard set = attacked & pieces.own(s); set != 0 && count_ < most; set &= set - 1) {
      const int bit = std::countr_zero(set);
      const int value = engine::piece_value[engine::board[square_of(bit)] & 7];
      if (value < need) {
        continue;
      }
      Bitboard cover = ~Bitboard{0};
      for (Bitboard by = attackers_of(pieces, bit, o); by != 0; by &= by - 1) {
        // Nothing cuts a leap, or an attack from the next square.
        cover &= between[std::countr_zero(by)][bit];
      }
      threats_[count_++] = {bit, value, cover};
    }
  }

  // The most that side s's move from -> to, taking nothing, surely leaves
  // its opponent to capture, as far as these threats tell; 0 if nothing.
  int surely_left(int from, int to) const {
    const int moved = bit_of(from);
    const Bitboard landing = one(to);
    int left = 0;
    for (int i = 0; i < count_; ++i) {
      if (threats_[i].bit != moved && (threats_[i].cover & landing) == 0) {
        left = std::max(left, threats_[i].value);
      }
    }
    return left;
  }

 private:
  struct Threat {
    int bit;
    int value;
    Bitboard cover;
  };
  static constexpr int most = 16;  // more would only prove more
  std::array<Threat, most> threats_;
  int count_ = 0;
};

// Whether the piece of side s on from may go to to, as engine::search
// generates its moves: for trying a move remembered from another node.
inline bool generates(const Pieces& pieces, int s, int from, int to) {
  if (!engine::on_board(from) || !engine::on_board(to)) {
    return false;
  }
  const Bitboard source = one(from);
  const Bitboard target = one(to);
  if ((pieces.own(s) & source) == 0 || (pieces.own(s) & target) != 0) {
    return false;
  }
  const int type = engine::board[from] & 7;
  const Bitboard occupied = pieces.occupied();
  if (engine::is_pawn(type)) {
    const Bitboard single = single_steps(source, s, ~occupied);
    return ((single | double_steps(single, s, ~occupied)) & target) != 0 ||
           (pawn_attacks(source, s) & target & occupied) != 0;
  }
  return (attacks(type, bit_of(from), occupied) & target) != 0;
}

// Calls add(from, to) for each capture and each promotion of side s but its
// king captures, from the greatest gain down: promotions first (by what
// they take, then those that take nothing), then captures by what they
// take, the cheapest piece taking first. Stops, and returns true, as soon
// as add returns true.
template <typename Add>
bool for_each_capture_by_gain(const Pieces& pieces, int s, Add add) {
  const int o = engine::opponent(s);
  const Bitboard theirs = pieces.own(o);
  const int pawn = pawn_of(s);
  const int step = pawn_step_bits(s);
  // The pawns one step from their last row: all their moves promote.
  const Bitboard promoting = pieces.of(s, pawn) & row_before_last(s);
  const Bitboard by_value[] = {
      pieces.of_type[engine::queen],
      pieces.of_type[engine::rook],
      pieces.of_type[engine::bishop] | pieces.of_type[engine::knight],
      pieces.of_type[engine::white_pawn] | pieces.of_type[engine::black_pawn],
  };
  if (promoting != 0) {
    const Bitboard reached = pawn_attacks(promoting, s);
    for (const Bitboard victims : by_value) {
      for (Bitboard set = reached & victims & theirs; set != 0; set &= set - 1) {
        const int bit = std::countr_zero(set);
        const Bitboard by_pawns = pawn_attacks(Bitboard{1} << bit, o) & promoting;
        for (Bitboard by = by_pawns; by != 0; by &= by - 1) {
          if (add(square_of(std::countr_zero(by)), square_of(bit))) {
            return true;
          }
        }
      }
    }
    for (Bitboard set = single_steps(promoting, s, ~pieces.occupied()); set != 0; set &= set - 1) {
      const int bit = std::countr_zero(set);
      if (add(square_of(bit - step), square_of(bit))) {
        return true;
      }
    }
  }
  const Bitboard attacked = attacked_by(pieces, s) & theirs;
  for (const Bitboard victims : by_value) {
    for (Bitboard set = victims & attacked; set != 0; set &= set - 1) {
      const int bit = std::countr_zero(set);
      Bitboard by = attackers_of(pieces, bit, s);
      if (((Bitboard{1} << bit) & last_row(s)) != 0) {
        by &= ~promoting;  // their captures promote, and came first
      }
      for (const int type :
           {pawn, engine::knight, engine::bishop, engine::rook, engine::queen, engine::king}) {
        for (Bitboard of_type = by & pieces.of_type[type]; of_type != 0; of_type &= of_type - 1) {
          if (add(square_of(std::countr_zero(of_type)), square_of(bit))) {
            return true;
          }
        }
      }
    }
  }
  return false;
}

// Calls add(from, to) for each other move of side s: onto an empty square,
// not promoting.
template <typename Add>
void for_each_quiet_move(const Pieces& pieces, int s, Add add) {
  const Bitboard occupied = pieces.occupied();
  const Bitboard single = single_steps(pieces.of(s, pawn_of(s)), s, ~occupied);
  const int step = pawn_step_bits(s);
  for (Bitboard set = single & ~last_row(s); set != 0; set &= set - 1) {
    const int bit = std::countr_zero(set);
    add(square_of(bit - step), square_of(bit));
  }
  for (Bitboard set = double_steps(single, s, ~occupied); set != 0; set &= set - 1) {
    const int bit = std::countr_zero(set);
    add(square_of(bit - 2 * step), square_of(bit));
  }
  for (int type = engine::knight; type <= engine::queen; ++type) {
    for (Bitboard set = pieces.of(s, type); set != 0; set &= set - 1) {
      const int bit = std::countr_zero(set);
      for (Bitboard to = attacks(type, bit, occupied) & ~occupied; to != 0; to &= to - 1) {
        add(square_of(bit), square_of(std::countr_zero(to)));
      }
    }
  }
}

// Whether side s has a move that leaves its king uncapturable; the first
// one found ends the look. Which piece a pawn becomes does not matter here.
inline bool has_legal_move(const Pieces& pieces, int s) {
  const int o = engine::opponent(s);
  bool found = false;
  const auto legal = [&](int from, int to) {
    if (!found) {
      Pieces after = pieces;
      after.toggle_move(from, to, engine::board[from], engine::board[to], engine::board[from]);
      found = !takes_king(after, o);
    }
    return found;
  };
  return for_each_capture_by_gain(pieces, s, legal) ||
         (for_each_quiet_move(pieces, s, legal), found);
}

// The score of a draw for side s, in the search's terms, which count the
// material won from the searched position on: the material s would give up,
// its lead over the other side (kings aside), negated.
inline int draw_score(const Pieces& pieces, int s) {
  int lead = 0;
  for (const int type : {engine::white_pawn, engine::black_pawn, engine::knight, engine::bishop,
                         engine::rook, engine::queen}) {
    lead += engine::piece_value[type] * (std::popcount(pieces.of(s, type)) -
                                         std::popcount(pieces.of(engine::opponent(s), type)));
  }
  return -lead;
}

// Whether side s has no legal move and is not in check.
inline bool stalemated(const Pieces& pieces, int s) {
  return !takes_king(pieces, engine::opponent(s)) && !has_legal_move(pieces, s);
}

// How many pieces of side s, up to two, surely keep a move after any move
// of the opponent that does not take them, and the square of the last one
// found. A piece other than a pawn keeps every step whose first square its
// own side does not hold, whatever the opponent moves.
struct SureMovers {
  int free_pieces = 0;
  int only_square = -1;

  SureMovers(const Pieces& pieces, int s) {
    const Bitboard occupied = pieces.occupied();
    const Bitboard own = pieces.own(s);
    for (int type = engine::knight; type <= engine::queen && free_pieces < 2; ++type) {
      for (Bitboard set = pieces.of(s, type); set != 0 && free_pieces < 2; set &= set - 1) {
        const int bit = std::countr_zero(set);
        if ((attacks(type, bit, occupied) & ~own) != 0) {
          ++free_pieces;
          only_square = square_of(bit);
        }
      }
    }
  }

  // After a move that lands on to.
  bool sure_after_move_to(int to) const {
    return free_pieces >= 2 || (free_pieces == 1 && to != only_square);
  }
  bool sure_after_any_move() const { return free_pieces >= 2; }
  // After a move that takes nothing.
  bool sure_after_quiet_move() const { return free_pieces >= 1; }
};

}  // namespace alphabeta::moves
