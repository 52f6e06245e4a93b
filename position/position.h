// The full-chess position that chess-uci's search is to play on: the pieces
// as bitboards by colour and type with a mailbox beside them, the side to
// move, castling rights (Chess960's rooks on any file among them), the
// en-passant square, the move counters, Zobrist keys of the whole position
// and of its pawns kept incrementally, and so the sums of the pieces that the
// evaluation's default weights count (material, piece squares, the game's
// phase); moves made and taken back on a stack
// of states (a null move too), the check and pin information of each state,
// whether a move is one the generator gives and whether it is legal, whether
// a move gives check, and a static exchange evaluation. Made from a
// rules::Game and turned back into one. The moves themselves are generated
// by position/movegen.h.
//
// A Position belongs to one thread; copying one gives another an
// independent position. Nothing here reads the engine's globals.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "evaluation/weights.h"
#include "position/bitboard.h"
#include "rules/rules.h"

namespace position {

using Key = std::uint64_t;

// The castling rights, as rules::Game::castling holds them: bit i is
// rules::castlings[i] (white's h-side, white's a-side, black's h-side,
// black's a-side).
inline constexpr int castling_right_count = 4;
constexpr int castling_index(Color c, bool h_side) { return 2 * c + (h_side ? 0 : 1); }

enum MoveType : int { normal = 0, promotion = 1 << 14, en_passant = 2 << 14, castling = 3 << 14 };

// A move in 16 bits: from (bits 0-5), to (6-11), the promotion's piece less
// a knight (12-13) and its type (14-15). A castling goes from the king to
// its rook's square, in Chess960 and full chess alike.
class Move {
 public:
  constexpr Move() = default;
  constexpr Move(Square from, Square to, MoveType type = normal, PieceType promoted = knight)
      : data_(static_cast<std::uint16_t>(from | to << 6 | (promoted - knight) << 12 | type)) {}
  // The move of raw(), as a table keeps it.
  explicit constexpr Move(std::uint16_t raw) : data_(raw) {}

  constexpr Square from() const { return data_ & 63; }
  constexpr Square to() const { return (data_ >> 6) & 63; }
  constexpr MoveType type() const { return MoveType(data_ & (3 << 14)); }
  constexpr PieceType promoted() const { return PieceType(((data_ >> 12) & 3) + knight); }
  constexpr std::uint16_t raw() const { return data_; }
  friend constexpr bool operator==(Move, Move) = default;

 private:
  std::uint16_t data_ = 0;
};

// What a move changes that its take-back cannot recompute, and what each
// position along the line knows of itself.
struct State {
  // Copied from the state before, then brought up to date.
  Key pawn_key;
  int castling_rights;  // rules::Game::castling's bits
  int halfmove_clock;
  int fullmove_number;
  Square en_passant;  // set only where a pawn of the side to move attacks it
  // Computed for the position reached.
  Key key;
  Piece captured;
  Bitboard checkers;          // the pieces giving check to the side to move
  Bitboard blockers[2];       // by colour: the pieces that alone shield its king from a slider
  Bitboard pinners[2];        // by colour: the sliders of the other colour that pin them
  Bitboard check_squares[7];  // by type: where a piece of the side to move would give check
};

// The values the static exchange evaluation counts by: a pawn is 100.
inline constexpr std::array<int, 7> see_value = {0, 100, 300, 300, 500, 900, 0};

// Each piece type's share of the game's phase: 1 a knight or a bishop, 2 a
// rook, 4 a queen.
inline constexpr std::array<int, 7> phase_weight = {0, 0, 1, 1, 2, 4, 0};

// c's piece of type on s in a table of weights' piece-square tables (those
// of white, the same for either side of the board).
constexpr evaluation::Score piece_square(const evaluation::Weights& weights, Color c,
                                         PieceType type, Square s) {
  const Square white_square = relative_square(c, s);
  const int file = file_of(white_square);
  return weights.piece_square[type][4 * rank_of(white_square) + std::min(file, 7 - file)];
}

// What a table of weights counts for the pieces alone, where they stand.
struct PieceSums {
  std::array<evaluation::Score, 2> material{};       // by colour: the pieces' values
  std::array<evaluation::Score, 2> piece_squares{};  // by colour
  int phase = 0;  // phase_weight over the pieces of both colours, uncapped
  friend bool operator==(const PieceSums&, const PieceSums&) = default;
};

class Position {
 public:
  Position() : Position(rules::start_game()) {}
  explicit Position(const rules::Game& game) { set(game); }

  // Sets the position of game: a position that notation::read_fen takes
  // or one reached from it by legal moves. The stack of states begins anew.
  void set(const rules::Game& game);
  // The game of this position, as rules::make_move would leave it: equal to
  // the game it was set from after the same legal moves, but for an
  // en-passant square that no pawn can take on.
  rules::Game game() const;

  // A legal move of this position as the rules write it (castling in the
  // notation the game was set with), and a legal move of the rules as the
  // generator gives it.
  rules::Move rules_move(Move move) const;
  Move from_rules(const rules::Move& move) const;

  Bitboard pieces() const { return by_type_[0]; }
  Bitboard pieces(Color c) const { return by_color_[c]; }
  Bitboard pieces(PieceType type) const { return by_type_[type]; }
  Bitboard pieces(PieceType a, PieceType b) const { return by_type_[a] | by_type_[b]; }
  Bitboard pieces(Color c, PieceType type) const { return by_color_[c] & by_type_[type]; }
  Bitboard pieces(Color c, PieceType a, PieceType b) const { return by_color_[c] & pieces(a, b); }
  Piece piece_on(Square s) const { return board_[s]; }
  bool empty(Square s) const { return board_[s] == no_piece; }
  Square king_square(Color c) const { return lsb(pieces(c, king)); }

  Color side_to_move() const { return side_; }
  int castling_rights() const { return state().castling_rights; }
  bool can_castle(int index) const { return (state().castling_rights >> index & 1) != 0; }
  // Whether anything stands between castling index's king and rook, or
  // where they go (the king and the rook excepted).
  bool castling_impeded(int index) const { return (pieces() & castling_path_[index]) != 0; }
  Square castling_rook_square(int index) const { return castling_rook_[index]; }
  Square en_passant_square() const { return state().en_passant; }
  int halfmove_clock() const { return state().halfmove_clock; }
  int fullmove_number() const { return state().fullmove_number; }
  bool chess960() const { return chess960_; }

  Key key() const { return state().key; }
  Key pawn_key() const { return state().pawn_key; }
  // The keys of this position computed from its pieces and state alone,
  // which the incremental ones must equal.
  Key computed_key() const;
  Key computed_pawn_key() const;
  // The piece sums of evaluation::default_weights, kept as pieces come and
  // go: equal to piece_sums(*this, evaluation::default_weights).
  const PieceSums& piece_sums() const { return piece_sums_; }

  Bitboard checkers() const { return state().checkers; }
  bool in_check() const { return state().checkers != 0; }
  Bitboard blockers_for_king(Color c) const { return state().blockers[c]; }
  Bitboard check_squares(PieceType type) const { return state().check_squares[type]; }
  // The pieces of both colours attacking s, through occupied.
  Bitboard attackers_to(Square s, Bitboard occupied) const;
  Bitboard attackers_to(Square s) const { return attackers_to(s, pieces()); }

  Piece moved_piece(Move move) const { return board_[move.from()]; }
  bool capture(Move move) const {
    return (!empty(move.to()) && move.type() != castling) || move.type() == en_passant;
  }
  // Whether a move the generator gives (a pseudo-legal one) leaves the
  // mover's king safe, castling's path included.
  bool legal(Move move) const;
  // Whether any move, from a table or another position say, is one the
  // generator gives here (captures or quiets, or evasions in check), so
  // that legal may then be asked.
  bool pseudo_legal(Move move) const;
  // Whether a legal move checks the other king.
  bool gives_check(Move move) const;
  // Whether the static exchange on a legal move's square, each side taking
  // with its least valuable attacker or standing pat, wins at least
  // threshold for the mover (by see_value).
  bool see_ge(Move move, int threshold = 0) const;

  // Makes a legal move, and takes back the last one made.
  void do_move(Move move);
  void undo_move(Move move);
  // Passes the turn, not in check; and takes that back.
  void do_null_move();
  void undo_null_move();

  // The moves made (null moves too) since set(): 0 at the root.
  int ply() const { return static_cast<int>(states_.size()) - 1; }
  const State& state() const { return states_.back(); }

 private:
  void put_piece(Piece piece, Square s);
  void remove_piece(Square s);
  void move_piece(Square from, Square to);
  void set_check_info();
  void add_castling_right(Color c, int index, Square rook_from);
  // Where castling index's king and rook go.
  static Square castling_king_to(int index) {
    return relative_square(Color(index / 2), index % 2 == 0 ? 6 : 2);
  }
  static Square castling_rook_to(int index) {
    return relative_square(Color(index / 2), index % 2 == 0 ? 5 : 3);
  }
  // Moves castling index's king and rook (do) or puts them back.
  template <bool do_it>
  void castle(int index, Square king_from);

  std::array<Piece, 64> board_{};
  std::array<Bitboard, 7> by_type_{};  // [0]: every piece
  std::array<Bitboard, 2> by_color_{};
  Color side_ = white;
  std::array<int, 64> castling_rights_mask_{};  // the rights a move from or to a square ends
  std::array<Square, 4> castling_rook_{};
  std::array<Bitboard, 4> castling_path_{};
  std::array<int, 4> castling_rook_files_{};  // as the game gave them, to give them back
  bool chess960_ = false;
  PieceSums piece_sums_;
  std::vector<State> states_;
};

// pos's piece sums with weights, computed from its pieces.
PieceSums piece_sums(const Position& pos, const evaluation::Weights& weights);

}  // namespace position
