// The Position of position/position.h: set from a game and turned back into
// one, its Zobrist keys and piece sums, moves made and taken back, legality,
// checks and the static exchange evaluation.
#include "position/position.h"

#include <limits>

#include "position/movegen.h"

namespace position {

namespace {

// xorshift64*, the generator of the Zobrist keys: a fixed seed gives the
// same keys on every machine.
struct Random {
  // Must never be zero: shifts and exclusive ors of zero give zero, so every later key would be
  // zero too.
  std::uint64_t state;
  constexpr std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717u;
  }
};

// The Zobrist keys: one for each piece on each square, for each set of
// castling rights, for each file of an en-passant square, and for black to
// move. Made at compile time from a fixed seed.
struct Zobrist {
  // Indexed by the Piece value, colour times 8 plus type, so white's pieces use rows 1 to 6 and
  // black's 9 to 14.
  Key piece_square[16][64];
  // Indexed by the whole set of rights as a four-bit mask, not by one right: a change takes the
  // old set's key out and puts the new set's in.
  Key castling[16];
  Key en_passant_file[8];
  Key black_to_move;
};
// The order of the draws fixes the keys: a loop moved, or a member filled in between, changes
// every key drawn after it.
constexpr Zobrist make_zobrist() {
  Zobrist keys{};
  Random random{0x9d39247e33776d41u};
  for (auto& squares : keys.piece_square) {
    for (Key& key : squares) {
      key = random.next();
    }
  }
  for (Key& key : keys.castling) {
    key = random.next();
  }
  for (Key& key : keys.en_passant_file) {
    key = random.next();
  }
  keys.black_to_move = random.next();
  return keys;
}
constexpr Zobrist zobrist = make_zobrist();

// The default weights' value of each piece and its piece-square entry on
// each square, by which a move brings the state's piece sums up to date.
struct DefaultSums {
  // Black's entries are as positive as white's, because the sums are kept per colour and not as a
  // difference.
  evaluation::Score material[16];
  evaluation::Score piece_square[16][64];
};
constexpr DefaultSums make_default_sums() {
  DefaultSums sums{};
  for (const Color c : {white, black}) {
    for (int type = pawn; type <= king; ++type) {
      const Piece piece = make_piece(c, PieceType(type));
      sums.material[piece] = evaluation::default_weights.piece_value[type];
      for (Square s = 0; s < 64; ++s) {
        // The same function that piece_sums calls, so sums updated move by move match sums counted
        // afresh with the default weights.
        sums.piece_square[piece][s] =
            piece_square(evaluation::default_weights, c, PieceType(type), s);
      }
    }
  }
  return sums;
}
constexpr DefaultSums default_sums = make_default_sums();

// A square of a rules::Game's board (the engine's 0x88 cells, rank 8 first)
// and back.
constexpr Square square_of_cell(int cell) { return make_square(cell & 7, 7 - (cell >> 4)); }
// For example, e4 is square 28, rank 3 and file 4, so its cell is 16 * (7 - 3) + 4 = 68;
// square_of_cell takes 68 back to file 4 and rank 7 - 4 = 3.
constexpr int cell_of_square(Square s) { return 16 * (7 - rank_of(s)) + file_of(s); }

// The engine's cell codes, and the piece type each holds.
constexpr std::array<PieceType, 8> type_of_cell = {no_piece_type, pawn,   pawn, knight,
                                                   king,          bishop, rook, queen};
constexpr std::array<int, 7> cell_of_type = {0,
                                             0,  // a pawn's cell type depends on its colour
                                             engine::knight,
                                             engine::bishop,
                                             engine::rook,
                                             engine::queen,
                                             engine::king};
// The piece must be a real one: no_piece would come out as white's colour code with type 0, so
// game() skips empty squares first.
constexpr int cell_of_piece(Piece piece) {
  const Color c = color_of(piece);
  const int type = type_of(piece) == pawn ? (c == white ? engine::white_pawn : engine::black_pawn)
                                          : cell_of_type[type_of(piece)];
  return (c == white ? engine::white : engine::black) + type;
}

// A counter one move on, stopping at the largest int as the rules' do.
constexpr int counted_on(int counter) {
  // The limit is tested before adding, since overflow of a signed int is undefined.
  return counter + (counter < std::numeric_limits<int>::max() ? 1 : 0);
}

}  // namespace

// The square must be empty: the bits are only added, so a piece already there would stay in its
// own type and colour sets. Entry 0 of by_type_ is the set of all pieces. Keys and sums are left
// to the caller.
void Position::put_piece(Piece piece, Square s) {
  board_[s] = piece;
  by_type_[0] |= square_bb(s);
  by_type_[type_of(piece)] |= square_bb(s);
  by_color_[color_of(piece)] |= square_bb(s);
}

// The square must be occupied, since the bits are flipped and not cleared: on an empty one, entry
// 0 would flip twice and white's set would gain a square with no piece on it.
void Position::remove_piece(Square s) {
  const Piece piece = board_[s];
  by_type_[0] ^= square_bb(s);
  by_type_[type_of(piece)] ^= square_bb(s);
  by_color_[color_of(piece)] ^= square_bb(s);
  board_[s] = no_piece;
}

// Flipping both squares at once clears from and sets to, which is right only if to is empty;
// do_move therefore removes a captured piece first.
void Position::move_piece(Square from, Square to) {
  const Piece piece = board_[from];
  const Bitboard both = square_bb(from) | square_bb(to);
  by_type_[0] ^= both;
  by_type_[type_of(piece)] ^= both;
  by_color_[color_of(piece)] ^= both;
  board_[from] = no_piece;
  board_[to] = piece;
}

// The order of the steps matters. The rights need the kings on the board, the en-passant test
// needs side_ and the pawns, the keys read the rights and the en-passant square out of the new
// state, and the check information comes last.
void Position::set(const rules::Game& game) {
  board_ = {};
  by_type_ = {};
  by_color_ = {};
  castling_rights_mask_ = {};
  castling_rook_ = {};
  castling_path_ = {};
  for (int cell = 0; cell < 128; ++cell) {
    if (engine::on_board(cell) && game.board[cell] != 0) {
      const Color c = (game.board[cell] & engine::black) != 0 ? black : white;
      put_piece(make_piece(c, type_of_cell[game.board[cell] & 7]), square_of_cell(cell));
    }
  }
  side_ = game.side == engine::black ? black : white;
  castling_rook_files_ = game.castling_rook_files;
  chess960_ = game.chess960;

  states_.clear();
  State& st = states_.emplace_back();
  st.castling_rights = 0;
  for (int index = 0; index < castling_right_count; ++index) {
    if ((game.castling & rules::castlings[index].right) != 0) {
      // Rights are numbered two to a colour, white's first, so index / 2 is the colour. The rook's
      // file doubles as a square on white's first rank: for black, file 7 becomes 7 ^ 56 = 63,
      // which is h8.
      const Color c = Color(index / 2);
      add_castling_right(c, index, relative_square(c, game.castling_rook_files[index]));
    }
  }
  st.en_passant = no_square;
  if (game.en_passant >= 0) {
    const Square ep = square_of_cell(game.en_passant);
    // The square is kept only if a pawn of the side to move could take there. With black to move
    // and e3 the square, white's pawn attacks from e3 give d4 and f4, just where such a black pawn
    // stands. do_move applies the same test, so a position has one key whether it was set or
    // played to.
    if (pawn_attacks(~side_, ep) & pieces(side_, pawn)) {
      st.en_passant = ep;
    }
  }
  st.halfmove_clock = game.halfmove_clock;
  st.fullmove_number = game.fullmove_number;
  st.captured = no_piece;
  st.key = computed_key();
  st.pawn_key = computed_pawn_key();
  st.sums = position::piece_sums(*this, evaluation::default_weights);
  st.checkers = attackers_to(king_square(side_)) & pieces(~side_);
  set_check_info();
}

// Marks the king's and the rook's squares so that do_move drops the right when a move starts or
// ends on either; a capture of the rook is covered that way. The king's square collects the bits
// of both its rights.
void Position::add_castling_right(Color c, int index, Square rook_from) {
  const Square king_from = king_square(c);
  states_.back().castling_rights |= 1 << index;
  castling_rights_mask_[king_from] |= 1 << index;
  castling_rights_mask_[rook_from] |= 1 << index;
  castling_rook_[index] = rook_from;
  // The squares that must be empty apart from king and rook themselves. With king e1 and rook a1
  // the rook's way gives b1, c1 and d1, the king's c1 and d1. A piece already on its destination
  // yields its own square, which the last mask takes off.
  castling_path_[index] = (between_bb(rook_from, castling_rook_to(index)) |
                           between_bb(king_from, castling_king_to(index))) &
                          ~(square_bb(king_from) | square_bb(rook_from));
}

rules::Game Position::game() const {
  rules::Game game;
  for (Square s = 0; s < 64; ++s) {
    if (!empty(s)) {
      game.board[cell_of_square(s)] = static_cast<std::int8_t>(cell_of_piece(board_[s]));
    }
  }
  game.side = side_ == white ? engine::white : engine::black;
  // The mask is passed on unchanged, which requires that rules::castlings[index].right be 1 <<
  // index, the bit that add_castling_right sets.
  game.castling = static_cast<unsigned>(castling_rights());
  // This can be -1 though the game given to set had a square, because set drops one that no pawn
  // can use.
  game.en_passant = en_passant_square() == no_square ? -1 : cell_of_square(en_passant_square());
  game.halfmove_clock = halfmove_clock();
  game.fullmove_number = fullmove_number();
  game.castling_rook_files = castling_rook_files_;
  game.chess960 = chess960_;
  return game;
}

// Reads side_, so it must be called before the move is made. Castling is held here as the king
// moving to its own rook's square: outside Chess960, e1 to h1 goes out as e1 to g1 with h1 as the
// rook.
rules::Move Position::rules_move(Move move) const {
  rules::Move out{cell_of_square(move.from()), cell_of_square(move.to())};
  if (move.type() == promotion) {
    out.promotion = cell_of_type[move.promoted()];
  } else if (move.type() == castling) {
    out.rook = out.to;
    if (!chess960_) {
      out.to = cell_of_square(castling_king_to(castling_index(side_, move.to() > move.from())));
    }
  }
  return out;
}

Move Position::from_rules(const rules::Move& move) const {
  const Square from = square_of_cell(move.from);
  // Castling is recognised by its rook alone and move.to is ignored, so both ways of writing the
  // king's destination give the same Move.
  if (move.rook >= 0) {
    return Move(from, square_of_cell(move.rook), castling);
  }
  const Square to = square_of_cell(move.to);
  if (move.promotion != 0) {
    return Move(from, to, promotion, type_of_cell[move.promotion]);
  }
  // A pawn can reach this square only by taking: the square it would have to be pushed from holds
  // the enemy pawn that has just made its double step.
  if (type_of(piece_on(from)) == pawn && to == en_passant_square()) {
    return Move(from, to, en_passant);
  }
  return Move(from, to);
}

// Counts the key from nothing; do_move must arrive at the same value by its changes, so a term
// added here needs its counterpart there.
Key Position::computed_key() const {
  Key key = side_ == black ? zobrist.black_to_move : 0;
  for (Bitboard b = pieces(); b != 0;) {
    const Square s = pop_lsb(b);
    key ^= zobrist.piece_square[board_[s]][s];
  }
  // Mixed in even when no right is left, as the empty set has a key too.
  key ^= zobrist.castling[castling_rights()];
  if (en_passant_square() != no_square) {
    key ^= zobrist.en_passant_file[file_of(en_passant_square())];
  }
  return key;
}

// Covers pawns of both colours and nothing else: neither the side to move, the castling rights nor
// the en-passant square. Without pawns it is 0.
Key Position::computed_pawn_key() const {
  Key key = 0;
  for (Bitboard b = pieces(pawn); b != 0;) {
    const Square s = pop_lsb(b);
    key ^= zobrist.piece_square[board_[s]][s];
  }
  return key;
}

PieceSums piece_sums(const Position& pos, const evaluation::Weights& weights) {
  PieceSums sums;
  for (Bitboard b = pos.pieces(); b != 0;) {
    const Square s = pop_lsb(b);
    const Color c = color_of(pos.piece_on(s));
    const PieceType type = type_of(pos.piece_on(s));
    sums.material[c] += weights.piece_value[type];
    sums.piece_squares[c] += piece_square(weights, c, type, s);
    // One phase for both colours together, unlike the other two sums.
    sums.phase += phase_weight[type];
  }
  return sums;
}

// Looks outward from s: a white pawn attacks s exactly when it stands where a black pawn on s
// would attack. Both colours are returned, for the caller to filter. The argument occupied only
// decides how far the sliders see; a piece left out of it can still be returned.
Bitboard Position::attackers_to(Square s, Bitboard occupied) const {
  return (pawn_attacks(black, s) & pieces(white, pawn)) |
         (pawn_attacks(white, s) & pieces(black, pawn)) | (knight_attacks(s) & pieces(knight)) |
         (rook_attacks(s, occupied) & pieces(rook, queen)) |
         (bishop_attacks(s, occupied) & pieces(bishop, queen)) | (king_attacks(s) & pieces(king));
}

// Reads side_ and the board as they are after a move, so it has to run once both are up to date.
void Position::set_check_info() {
  State& st = states_.back();
  for (const Color c : {white, black}) {
    const Square ksq = king_square(c);
    st.blockers[c] = 0;
    st.pinners[c] = 0;
    Bitboard snipers = ((rook_attacks(ksq, 0) & pieces(rook, queen)) |
                        (bishop_attacks(ksq, 0) & pieces(bishop, queen))) &
                       pieces(~c);
    // The snipers are left out, so one standing behind another does not count the nearer one as a
    // blocker.
    const Bitboard occupancy = pieces() ^ snipers;
    while (snipers != 0) {
      const Square sniper = pop_lsb(snipers);
      const Bitboard between = between_bb(ksq, sniper) & occupancy;
      // Exactly one piece in between makes a blocker. With a king on e1, an enemy rook on e8 and
      // one piece on e4, e2 to e8 shrinks to e4 alone. An empty set means that nothing but snipers
      // lies on the way.
      if (between != 0 && !more_than_one(between)) {
        st.blockers[c] |= between;
        // A blocker may be of either colour. One of the king's own side is pinned; one of the
        // other side gives a discovered check when it leaves the line.
        if (between & pieces(c)) {
          st.pinners[c] |= square_bb(sniper);
        }
      }
    }
  }
  const Square their_king = king_square(~side_);
  st.check_squares[no_piece_type] = 0;
  // The squares from which a pawn of side_ would attack their king are those that a pawn of theirs
  // on the king's square attacks.
  st.check_squares[pawn] = pawn_attacks(~side_, their_king);
  st.check_squares[knight] = knight_attacks(their_king);
  st.check_squares[bishop] = bishop_attacks(their_king, pieces());
  st.check_squares[rook] = rook_attacks(their_king, pieces());
  st.check_squares[queen] = st.check_squares[bishop] | st.check_squares[rook];
  st.check_squares[king] = 0;
}

// Expects a pseudo-legal move. For an ordinary move of another piece only pins are examined, so in
// check the move must already be one that answers it, as the evasions and pseudo_legal ensure.
bool Position::legal(Move move) const {
  const Color us = side_;
  const Square from = move.from();
  const Square to = move.to();
  const Square ksq = king_square(us);
  if (move.type() == en_passant) {
    // Two pieces leave one rank at once, which the blockers cannot show. With a white king on a5,
    // pawns on d5 and e5 and a black rook on h5, taking from e5 to d6 clears both pawns and opens
    // the rank to the king.
    const Bitboard occupied =
        (pieces() ^ square_bb(from) ^ square_bb(to - pawn_push(us))) | square_bb(to);
    return !(rook_attacks(ksq, occupied) & pieces(~us, rook, queen)) &&
           !(bishop_attacks(ksq, occupied) & pieces(~us, bishop, queen));
  }
  if (move.type() == castling) {
    // The king may not stand in check, cross an attacked square nor land on
    // one, with its rook moved: a rook that shielded it shields it no more.
    const int index = castling_index(us, to > from);
    const Square king_to = castling_king_to(index);
    if (in_check()) {
      return false;
    }
    const int step = king_to > from ? east : west;
    const Bitboard without_king = pieces() ^ square_bb(from);
    // Does not run at all where a Chess960 king already stands on its destination; the last test
    // then decides alone.
    for (Square s = from; s != king_to;) {
      s += step;
      if (s != king_to && (attackers_to(s, without_king) & pieces(~us))) {
        return false;
      }
    }
    // With king c1, rook b1 and an enemy rook on a1, castling leaves the king on c1 and puts the
    // rook on d1. Clearing b1 here lets the enemy rook reach c1, and the move is refused.
    const Bitboard after =
        (without_king ^ square_bb(to)) | square_bb(king_to) | square_bb(castling_rook_to(index));
    return !(attackers_to(king_to, after) & pieces(~us));
  }
  if (from == ksq) {
    // The king is taken off first, or it would hide the square behind it: checked on e4 by a rook
    // on e8, it could otherwise seem safe on e3.
    return !(attackers_to(to, pieces() ^ square_bb(from)) & pieces(~us));
  }
  // A pinned piece may still move along the line through its king, up to taking the pinner.
  return !(blockers_for_king(us) & square_bb(from)) || aligned(from, to, ksq);
}

// Tells whether generate would give this move here. It does not ask whether the king is left safe,
// so legal is still needed afterwards.
bool Position::pseudo_legal(Move move) const {
  const Color us = side_;
  const Square from = move.from();
  const Square to = move.to();
  const Piece mover = piece_on(from);
  // The rarer kinds by the generator itself.
  if (move.type() != normal) {
    return in_check() ? MoveList<evasions>(*this).contains(move)
                      : MoveList<non_evasions>(*this).contains(move);
  }
  // A move that is no promotion keeps the promotion's bits clear.
  if (move.promoted() != knight || mover == no_piece || color_of(mover) != us ||
      (pieces(us) & square_bb(to))) {
    return false;
  }
  if (type_of(mover) == pawn) {
    const int push = pawn_push(us);
    const bool takes = pawn_attacks(us, from) & pieces(~us) & square_bb(to);
    const bool steps = from + push == to && empty(to);
    const bool steps_twice =
        from + 2 * push == to && relative_rank(us, from) == 1 && empty(to) && empty(to - push);
    // A normal pawn move may not end on the last rank, where it has to be a promotion.
    if (((rank_bb(0) | rank_bb(7)) & square_bb(to)) || !(takes || steps || steps_twice)) {
      return false;
    }
  } else if (!(attacks(type_of(mover), from, pieces()) & square_bb(to))) {
    return false;
  }
  // As the evasions have it: in double check only the king moves, and any
  // other piece takes the checker or blocks.
  if (in_check() && type_of(mover) != king) {
    return !more_than_one(checkers()) &&
           (between_bb(king_square(us), lsb(checkers())) & square_bb(to));
  }
  return true;
}

// To be asked before the move is made: it uses the check squares and blockers of the current
// state, and side_ as the mover.
bool Position::gives_check(Move move) const {
  const Color us = side_;
  const Square from = move.from();
  const Square to = move.to();
  const Square their_king = king_square(~us);
  if (move.type() != castling && (check_squares(type_of(piece_on(from))) & square_bb(to))) {
    return true;
  }
  if (move.type() != castling && (blockers_for_king(~us) & square_bb(from)) &&
      !aligned(from, to, their_king)) {
    return true;
  }
  // What the sliders of us reach through the board after the move.
  const auto sliders_check = [&](Bitboard occupied, Bitboard rooks, Bitboard bishops) {
    return (rook_attacks(their_king, occupied) & rooks) ||
           (bishop_attacks(their_king, occupied) & bishops);
  };
  switch (move.type()) {
    case promotion:
      // The pawn's old square is emptied because the new piece may look back through it: after e7
      // to e8, a queen checks a king on e5 through e7 if e6 is empty.
      return attacks(move.promoted(), to, pieces() ^ square_bb(from)) & square_bb(their_king);
    case en_passant: {
      const Bitboard occupied =
          (pieces() ^ square_bb(from) ^ square_bb(to - pawn_push(us))) | square_bb(to);
      return sliders_check(occupied, pieces(us, rook, queen), pieces(us, bishop, queen));
    }
    case castling: {
      const int index = castling_index(us, to > from);
      const Square rook_to = castling_rook_to(index);
      // Both old squares are cleared before the new ones are set, since in Chess960 they can
      // coincide.
      const Bitboard occupied = (pieces() ^ square_bb(from) ^ square_bb(to)) |
                                square_bb(castling_king_to(index)) | square_bb(rook_to);
      return sliders_check(occupied,
                           (pieces(us, rook, queen) & ~square_bb(to)) | square_bb(rook_to),
                           pieces(us, bishop, queen));
    }
    default:
      return false;
  }
}

// Plays out the captures on one square, each side taking with its cheapest piece, and keeps only
// the balance against threshold. If a pawn counted 100 and a rook 500, a rook taking a pawn at
// threshold 0 gives swap 100, then 400; a pawn retaking makes it 100 - 400 = -300, the loop ends
// and the answer is false.
bool Position::see_ge(Move move, int threshold) const {
  if (move.type() == castling) {
    return 0 >= threshold;
  }
  const Square from = move.from();
  const Square to = move.to();
  Bitboard occupied = pieces() ^ square_bb(from);
  int gain = see_value[type_of(piece_on(to))];
  PieceType standing = type_of(piece_on(from));  // what stands on to, to be taken next
  if (move.type() == en_passant) {
    gain = see_value[pawn];
    occupied ^= square_bb(to - pawn_push(side_));
  } else if (move.type() == promotion) {
    gain += see_value[move.promoted()] - see_value[pawn];
    standing = move.promoted();
  }
  occupied &= ~square_bb(to);
  // swap: what the side that has just taken stands to lose, less than
  // which the exchange meets the threshold.
  int swap = gain - threshold;
  // Even with nothing taking back, the gain falls short.
  if (swap < 0) {
    return false;
  }
  swap = see_value[standing] - swap;
  // Even if the piece now on the square is lost for nothing, the threshold is met.
  if (swap <= 0) {
    return true;
  }
  Color stm = side_;
  Bitboard attackers = attackers_to(to, occupied);
  bool result = true;
  while (true) {
    stm = ~stm;
    // Drops the pieces already used up, which the slider lookups below can bring in again.
    attackers &= occupied;
    Bitboard stm_attackers = attackers & pieces(stm);
    if (stm_attackers == 0) {
      break;
    }
    // A pinned piece takes only once its pinners are gone.
    if (state().pinners[stm] & occupied) {
      // All the side's blockers stay out while even one of its pinners remains on the board.
      stm_attackers &= ~blockers_for_king(stm);
      if (stm_attackers == 0) {
        break;
      }
    }
    // Supposes that this side's capture turns the outcome; a side that has no taker leaves the
    // loop before this, and the outcome stands against it.
    result = !result;
    PieceType taker = pawn;
    while (!(stm_attackers & pieces(taker))) {
      taker = PieceType(taker + 1);
    }
    // The outcome has already been turned for this capture, so it is turned back if the other side
    // still attacks the square.
    if (taker == king) {
      // The king takes only where nothing can take it back.
      return (attackers & ~pieces(stm)) ? !result : result;
    }
    swap = see_value[taker] - swap;
    // A tie meets the threshold, so it favours side_: when side_ takes, result is 1 and a swap of
    // 0 is enough to stop; the other side needs a swap below 0.
    if (swap < static_cast<int>(result)) {
      break;
    }
    occupied ^= square_bb(lsb(stm_attackers & pieces(taker)));
    // Removing the taker can uncover a slider behind it. A knight never stands on a line with the
    // square it attacks, so it uncovers none.
    if (taker == pawn || taker == bishop || taker == queen) {
      attackers |= bishop_attacks(to, occupied) & pieces(bishop, queen);
    }
    if (taker == rook || taker == queen) {
      attackers |= rook_attacks(to, occupied) & pieces(rook, queen);
    }
  }
  return result;
}

// Taking back runs the same steps with the squares exchanged. The rook's original square comes
// from castling_rook_, which keeps it after the right itself is lost. Only the board changes here:
// do_move updates key and sums, and undo_move gets the old ones back with the state.
template <bool do_it>
void Position::castle(int index, Square king_from) {
  const Square rook_from = castling_rook_[index];
  const Square king_to = castling_king_to(index);
  const Square rook_to = castling_rook_to(index);
  const Color us = Color(index / 2);
  // King and rook may each land where the other stood: both leave first.
  remove_piece(do_it ? king_from : king_to);
  remove_piece(do_it ? rook_from : rook_to);
  put_piece(make_piece(us, king), do_it ? king_to : king_from);
  put_piece(make_piece(us, rook), do_it ? rook_to : rook_from);
}

// Expects a legal move. The new state starts as a copy of the last, so each field must be changed,
// reset or deliberately carried over, and undo_move can simply drop it.
void Position::do_move(Move move) {
  states_.push_back(states_.back());
  State& st = states_.back();
  const Color us = side_;
  const Color them = ~us;
  const Square from = move.from();
  const Square to = move.to();
  const Piece mover = piece_on(from);
  Key key = st.key ^ zobrist.black_to_move;
  st.halfmove_clock = counted_on(st.halfmove_clock);
  if (us == black) {
    st.fullmove_number = counted_on(st.fullmove_number);
  }
  st.captured = no_piece;
  if (st.en_passant != no_square) {
    key ^= zobrist.en_passant_file[file_of(st.en_passant)];
    st.en_passant = no_square;
  }
  // Limited to rights still held, so later moves over the same squares change nothing. White's
  // rights are bits 0 and 1: with all four held, 15, a move of white's king loses 3 and leaves 12.
  // A rook taking a rook can cost each side one right.
  if (const int lost =
          st.castling_rights & (castling_rights_mask_[from] | castling_rights_mask_[to])) {
    key ^= zobrist.castling[st.castling_rights] ^ zobrist.castling[st.castling_rights ^ lost];
    st.castling_rights ^= lost;
  }

  // Kept apart because the destination holds the mover's own rook, which the other branch would
  // treat as captured.
  if (move.type() == castling) {
    const int index = castling_index(us, to > from);
    const Piece rook_piece = make_piece(us, rook);
    key ^= zobrist.piece_square[mover][from] ^
           zobrist.piece_square[mover][castling_king_to(index)] ^
           zobrist.piece_square[rook_piece][to] ^
           zobrist.piece_square[rook_piece][castling_rook_to(index)];
    st.sums.piece_squares[us] += default_sums.piece_square[mover][castling_king_to(index)] -
                                 default_sums.piece_square[mover][from] +
                                 default_sums.piece_square[rook_piece][castling_rook_to(index)] -
                                 default_sums.piece_square[rook_piece][to];
    castle<true>(index, from);
  } else {
    const Square taken_on = move.type() == en_passant ? to - pawn_push(us) : to;
    if (const Piece taken = piece_on(taken_on); taken != no_piece) {
      if (type_of(taken) == pawn) {
        st.pawn_key ^= zobrist.piece_square[taken][taken_on];
      }
      key ^= zobrist.piece_square[taken][taken_on];
      // Has to happen before move_piece, which needs an empty destination.
      remove_piece(taken_on);
      st.sums.material[them] -= default_sums.material[taken];
      st.sums.piece_squares[them] -= default_sums.piece_square[taken][taken_on];
      st.sums.phase -= phase_weight[type_of(taken)];
      st.captured = taken;
      st.halfmove_clock = 0;
    }
    key ^= zobrist.piece_square[mover][from] ^ zobrist.piece_square[mover][to];
    move_piece(from, to);
    st.sums.piece_squares[us] +=
        default_sums.piece_square[mover][to] - default_sums.piece_square[mover][from];
    if (type_of(mover) == pawn) {
      st.halfmove_clock = 0;
      // A promoting pawn leaves the pawn key here and is not put back; any other pawn enters again
      // on its new square below.
      st.pawn_key ^= zobrist.piece_square[mover][from];
      if (move.type() == promotion) {
        const Piece promoted = make_piece(us, move.promoted());
        // The pawn has already been moved and counted on the last rank, so it is exchanged there,
        // and its entries for that square are taken out again.
        remove_piece(to);
        put_piece(promoted, to);
        st.sums.material[us] += default_sums.material[promoted] - default_sums.material[mover];
        st.sums.piece_squares[us] +=
            default_sums.piece_square[promoted][to] - default_sums.piece_square[mover][to];
        // No pawn's weight is subtracted, so this agrees with piece_sums only while
        // phase_weight[pawn] is 0.
        st.sums.phase += phase_weight[move.promoted()];
        key ^= zobrist.piece_square[mover][to] ^ zobrist.piece_square[promoted][to];
      } else {
        st.pawn_key ^= zobrist.piece_square[mover][to];
        // Squares two ranks apart on one file differ in bit 16 alone for a double step: e2 to e4
        // is 12 ^ 28 = 16, e7 to e5 is 52 ^ 36 = 16, while a single step such as 12 ^ 20 gives 24.
        if ((from ^ to) == 16 && (pawn_attacks(us, to - pawn_push(us)) & pieces(them, pawn))) {
          st.en_passant = to - pawn_push(us);
          key ^= zobrist.en_passant_file[file_of(st.en_passant)];
        }
      }
    }
  }
  st.key = key;
  // The side changes before set_check_info, which works out the check squares for the side about
  // to move.
  side_ = them;
  st.checkers = attackers_to(king_square(them)) & pieces(us);
  set_check_info();
}

// The move must be the last one made, since the captured piece is read from the newest state.
void Position::undo_move(Move move) {
  side_ = ~side_;
  const Color us = side_;
  const Square from = move.from();
  const Square to = move.to();
  if (move.type() == castling) {
    castle<false>(castling_index(us, to > from), from);
  } else {
    if (move.type() == promotion) {
      remove_piece(to);
      put_piece(make_piece(us, pawn), to);
    }
    // The mover leaves before the captured piece returns, as both usually belong on the same
    // square.
    move_piece(to, from);
    if (const Piece taken = state().captured; taken != no_piece) {
      put_piece(taken, move.type() == en_passant ? to - pawn_push(us) : to);
    }
  }
  states_.pop_back();
}

// Not for use in check, where passing would leave the king to be taken.
void Position::do_null_move() {
  states_.push_back(states_.back());
  State& st = states_.back();
  st.key ^= zobrist.black_to_move;
  if (st.en_passant != no_square) {
    st.key ^= zobrist.en_passant_file[file_of(st.en_passant)];
    st.en_passant = no_square;
  }
  st.halfmove_clock = counted_on(st.halfmove_clock);
  st.captured = no_piece;
  side_ = ~side_;
  // The side now to move made the previous move, and a legal move leaves its own king unattacked.
  st.checkers = 0;
  // No piece has moved, but the check squares depend on the side to move.
  set_check_info();
}

// Pairs with do_null_move alone: it restores the side and the state and puts no piece back.
void Position::undo_null_move() {
  side_ = ~side_;
  states_.pop_back();
}

}  // namespace position
