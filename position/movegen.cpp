// The move generator of position/movegen.h: pawns by whole sets at once,
// the pieces from their attack sets, castling by Chess960's rules, and the
// legal moves as the pseudo-legal ones that Position::legal keeps (tested
// only for pinned pieces, king moves and en passant).
#include "position/movegen.h"

#include <algorithm>
#include <utility>

namespace position {

namespace {

// The promotions of a pawn arriving on to by direction: to a queen among
// the captures, to the other pieces among the captures when it takes and
// among the quiets when it does not; all four for evasions and non_evasions.
template <GenType type, int direction, bool capturing>
Move* make_promotions(Move* list, Square to) {
  constexpr bool all = type == evasions || type == non_evasions;
  if constexpr (type == captures || all) {
    *list++ = Move(to - direction, to, promotion, queen);
  }
  if constexpr ((type == captures && capturing) || (type == quiets && !capturing) || all) {
    *list++ = Move(to - direction, to, promotion, rook);
    *list++ = Move(to - direction, to, promotion, bishop);
    *list++ = Move(to - direction, to, promotion, knight);
  }
  return list;
}

// Every move to a square of destinations, from the square direction behind.
template <int direction>
Move* pawn_moves_to(Move* list, Bitboard destinations, MoveType move_type = normal) {
  while (destinations != 0) {
    const Square to = pop_lsb(destinations);
    *list++ = Move(to - direction, to, move_type);
  }
  return list;
}

// The pawn moves of us of type; for evasions, blocks is where a pawn may
// land to block the check or take the checker.
template <Color us, GenType type>
Move* pawn_moves(const Position& pos, Move* list, Bitboard blocks) {
  constexpr Color them = ~us;
  constexpr int up = pawn_push(us);
  constexpr int up_right = us == white ? north + east : south + west;
  constexpr int up_left = us == white ? north + west : south + east;
  constexpr Bitboard rank_7 = rank_bb(us == white ? 6 : 1);
  constexpr Bitboard rank_3 = rank_bb(us == white ? 2 : 5);

  const Bitboard empty = ~pos.pieces();
  const Bitboard enemies = type == evasions ? pos.checkers() : pos.pieces(them);
  const Bitboard on_7 = pos.pieces(us, pawn) & rank_7;
  const Bitboard not_on_7 = pos.pieces(us, pawn) & ~rank_7;

  if constexpr (type != captures) {
    Bitboard single = shift<up>(not_on_7) & empty;
    Bitboard twice = shift<up>(single & rank_3) & empty;
    if constexpr (type == evasions) {
      single &= blocks;
      twice &= blocks;
    }
    list = pawn_moves_to<up>(list, single);
    list = pawn_moves_to<up + up>(list, twice);
  }

  if (on_7 != 0) {
    Bitboard right = shift<up_right>(on_7) & enemies;
    Bitboard left = shift<up_left>(on_7) & enemies;
    Bitboard ahead = shift<up>(on_7) & empty;
    if constexpr (type == evasions) {
      ahead &= blocks;
    }
    while (right != 0) {
      list = make_promotions<type, up_right, true>(list, pop_lsb(right));
    }
    while (left != 0) {
      list = make_promotions<type, up_left, true>(list, pop_lsb(left));
    }
    while (ahead != 0) {
      list = make_promotions<type, up, false>(list, pop_lsb(ahead));
    }
  }

  if constexpr (type == captures || type == evasions || type == non_evasions) {
    list = pawn_moves_to<up_right>(list, shift<up_right>(not_on_7) & enemies);
    list = pawn_moves_to<up_left>(list, shift<up_left>(not_on_7) & enemies);
    if (const Square ep = pos.en_passant_square(); ep != no_square) {
      // In check, en passant answers only by taking the checker or landing
      // between it and the king.
      if (type == evasions && !(blocks & (square_bb(ep) | square_bb(ep - up)))) {
        return list;
      }
      for (Bitboard takers = not_on_7 & pawn_attacks(them, ep); takers != 0;) {
        *list++ = Move(pop_lsb(takers), ep, en_passant);
      }
    }
  }
  return list;
}

// The moves of us's pieces of type onto target.
template <Color us, PieceType type>
Move* piece_moves(const Position& pos, Move* list, Bitboard target) {
  for (Bitboard from_set = pos.pieces(us, type); from_set != 0;) {
    const Square from = pop_lsb(from_set);
    for (Bitboard to_set = attacks(type, from, pos.pieces()) & target; to_set != 0;) {
      *list++ = Move(from, pop_lsb(to_set));
    }
  }
  return list;
}

template <Color us, GenType type>
Move* all_moves(const Position& pos, Move* list) {
  const Square ksq = pos.king_square(us);
  Bitboard target = 0;
  // In double check only the king moves.
  if (type != evasions || !more_than_one(pos.checkers())) {
    if constexpr (type == evasions) {
      target = between_bb(ksq, lsb(pos.checkers()));
    } else if constexpr (type == non_evasions) {
      target = ~pos.pieces(us);
    } else if constexpr (type == captures) {
      target = pos.pieces(~us);
    } else {
      target = ~pos.pieces();
    }
    list = pawn_moves<us, type>(pos, list, target);
    list = piece_moves<us, knight>(pos, list, target);
    list = piece_moves<us, bishop>(pos, list, target);
    list = piece_moves<us, rook>(pos, list, target);
    list = piece_moves<us, queen>(pos, list, target);
  }
  for (Bitboard to_set = king_attacks(ksq) & (type == evasions ? ~pos.pieces(us) : target);
       to_set != 0;) {
    *list++ = Move(ksq, pop_lsb(to_set));
  }
  if constexpr (type == quiets || type == non_evasions) {
    for (const int index : {castling_index(us, true), castling_index(us, false)}) {
      if (pos.can_castle(index) && !pos.castling_impeded(index)) {
        *list++ = Move(ksq, pos.castling_rook_square(index), castling);
      }
    }
  }
  return list;
}

}  // namespace

template <GenType type>
Move* generate(const Position& pos, Move* list) {
  if constexpr (type == legal) {
    const Color us = pos.side_to_move();
    const Bitboard pinned = pos.blockers_for_king(us) & pos.pieces(us);
    const Square ksq = pos.king_square(us);
    Move* end = pos.in_check() ? generate<evasions>(pos, list) : generate<non_evasions>(pos, list);
    while (list != end) {
      const bool needs_test =
          (pinned & square_bb(list->from())) || list->from() == ksq || list->type() == en_passant;
      if (needs_test && !pos.legal(*list)) {
        *list = *--end;
      } else {
        ++list;
      }
    }
    return end;
  } else {
    return pos.side_to_move() == white ? all_moves<white, type>(pos, list)
                                       : all_moves<black, type>(pos, list);
  }
}

template Move* generate<captures>(const Position&, Move*);
template Move* generate<quiets>(const Position&, Move*);
template Move* generate<evasions>(const Position&, Move*);
template Move* generate<non_evasions>(const Position&, Move*);
template Move* generate<legal>(const Position&, Move*);

int capture_order(const Position& pos, Move move) {
  int victim = 0;
  if (move.type() == en_passant) {
    victim = see_value[pawn];
  } else if (move.type() != castling) {
    victim = see_value[type_of(pos.piece_on(move.to()))];
  }
  if (move.type() == promotion) {
    victim += see_value[move.promoted()];
  }
  return victim * 8 - static_cast<int>(type_of(pos.moved_piece(move)));
}

Move* quiescence_moves(const Position& pos, Move* list) {
  const bool in_check = pos.in_check();
  std::array<Move, max_moves> moves;
  Move* const end =
      in_check ? generate<evasions>(pos, moves.data()) : generate<captures>(pos, moves.data());
  std::array<std::pair<int, Move>, max_moves> ordered;
  int count = 0;
  for (const Move* m = moves.data(); m != end; ++m) {
    if (in_check || pos.see_ge(*m, 0)) {
      ordered[count++] = {capture_order(pos, *m), *m};
    }
  }
  std::stable_sort(ordered.begin(), ordered.begin() + count,
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (int i = 0; i < count; ++i) {
    *list++ = ordered[i].second;
  }
  return list;
}

std::uint64_t perft(Position& pos, int depth) {
  if (depth <= 0) {
    return 1;
  }
  const MoveList<legal> moves(pos);
  if (depth == 1) {
    return moves.size();
  }
  std::uint64_t count = 0;
  for (const Move move : moves) {
    pos.do_move(move);
    count += perft(pos, depth - 1);
    pos.undo_move(move);
  }
  return count;
}

}  // namespace position
