// The rules of full chess on the engine's move generator: its moves less
// those that leave the king capturable, with castling, en passant and
// under-promotion added, and making them on a Game.
//
// The generator and the check test read the calling thread's engine: a
// call that needs them enters its game there once (enter_engine), and the
// trial moves that test legality are made on that working board and taken
// back (attacked_after). Everything else reads the Game.
#include "rules/rules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace rules {
namespace {

// The order in which a promotion's pieces are listed.
constexpr int promotion_order[] = {engine::queen, engine::rook, engine::bishop, engine::knight};

// A step forward for a pawn of side s.
int forward(int s) { return s == engine::white ? -16 : 16; }

// The cell code of side s's pawn.
int pawn_cell(int s) { return s + (s == engine::white ? engine::white_pawn : engine::black_pawn); }

// Calls visit(square) for the square of every piece that could take side
// s's king on the working board now, by a move the engine generates for the
// other side.
template <typename Visit>
bool for_each_checker(int s, Visit visit) {
  return engine::for_each_move(engine::opponent(s), [&](int from, int, int, int target) {
    return (target & 7) == engine::king && visit(from);
  });
}

// The square of side s's king on the working board, or -1.
int working_king_square(int s) {
  int square = -1;
  engine::for_each_piece(s, [&](int from, int cell) {
    if ((cell & 7) != engine::king) {
      return false;
    }
    square = from;
    return true;
  });
  return square;
}

// Whether side s's king could be taken on the working board now.
bool attacked_now(int s) {
  return for_each_checker(s, [](int) { return true; });
}

// A cell of the working board as a trial move leaves it.
struct Change {
  int square;
  std::int8_t cell;
};

// Whether side s's king could be taken once changes are made on the working
// board, in order; the board is put back.
template <std::size_t n>
bool attacked_after(int s, const Change (&changes)[n]) {
  std::int8_t before[n];
  for (std::size_t i = 0; i < n; ++i) {
    before[i] = engine::board[changes[i].square];
    engine::board[changes[i].square] = changes[i].cell;
  }
  const bool attacked = attacked_now(s);
  for (std::size_t i = n; i-- > 0;) {
    engine::board[changes[i].square] = before[i];
  }
  return attacked;
}

// Whether mover, a piece of side s on from, moved to to, would leave its
// king capturable, tried on the working board.
bool unsafe_with(int s, int from, int to, std::int8_t mover) {
  return attacked_after(s, {{from, 0}, {to, mover}});
}

// Whether a move of board takes en passant: a pawn's diagonal step onto an
// empty square.
bool takes_en_passant(const std::int8_t (&board)[128], const Move& move) {
  return engine::is_pawn(board[move.from] & 7) && (move.to & 7) != (move.from & 7) &&
         board[move.to] == 0;
}

// The cell of file a on side s's first rank.
int first_rank(int s) { return s == engine::white ? 112 : 0; }

}  // namespace

Game start_game() {
  Game game;
  std::memcpy(game.board, engine::start_board.data(), sizeof game.board);
  game.castling = 15;
  return game;
}

void enter_engine(const Game& game) {
  std::memcpy(engine::board, game.board, sizeof engine::board);
  engine::side = game.side;
}

int rook_square(const Castling& castling, const Game& game) {
  return first_rank(castling.side) + game.castling_rook_files[&castling - castlings];
}

namespace {

// Whether the king on king_from may make castling in game, entered on the
// working board: the right is held, its rook is in place, every square that
// king or rook crosses or lands on is empty but for the two, and the king
// is not in check, does not cross an attacked square and does not land on
// one.
bool may_castle(const Castling& castling, const Game& game, int king_from) {
  const std::int8_t(&board)[128] = game.board;
  const int rook_from = rook_square(castling, game);
  if ((game.castling & castling.right) == 0 || castling.side != game.side ||
      board[king_from] != castling.side + engine::king ||
      (king_from & ~7) != first_rank(castling.side) ||
      board[rook_from] != castling.side + engine::rook ||
      (rook_from > king_from) != kingside(castling)) {
    return false;
  }
  const int low = std::min({king_from, rook_from, castling.king_to, castling.rook_to});
  const int high = std::max({king_from, rook_from, castling.king_to, castling.rook_to});
  for (int square = low; square <= high; ++square) {
    if (square != king_from && square != rook_from && board[square] != 0) {
      return false;
    }
  }
  if (attacked_now(game.side)) {
    return false;
  }
  const std::int8_t king = board[king_from];
  const int step = castling.king_to > king_from ? 1 : -1;
  for (int square = king_from + step; square != castling.king_to + step; square += step) {
    if (square != castling.king_to && unsafe_with(game.side, king_from, square, king)) {
      return false;
    }
  }
  // Where it lands, with the rook moved: a rook that shielded the king on
  // the rank shields it no longer.
  return !attacked_after(game.side, {{king_from, 0},
                                     {rook_from, 0},
                                     {castling.king_to, king},
                                     {castling.rook_to, board[rook_from]}});
}

// Whether a pawn of game's side to move on from may take en passant on
// game.en_passant, game being entered on the working board: from must be
// one of its en_passant_origins.
bool may_take_en_passant(const Game& game, int from) {
  const int square = game.en_passant;
  const int taken = square - forward(game.side);  // beside from
  const std::array<int, 2> origins = en_passant_origins(game);
  if ((from != origins[0] && from != origins[1]) || !engine::on_board(from) ||
      game.board[from] != pawn_cell(game.side) || game.board[square] != 0 ||
      game.board[taken] != pawn_cell(engine::opponent(game.side))) {
    return false;
  }
  return !attacked_after(game.side, {{taken, 0}, {from, 0}, {square, game.board[from]}});
}

// A move counter one move on. A FEN may start it anywhere, so it stops at
// the largest int rather than overflow.
int counted_on(int counter) {
  return counter < std::numeric_limits<int>::max() ? counter + 1 : counter;
}

}  // namespace

int king_square(const Game& game, int s) {
  enter_engine(game);
  return working_king_square(s);
}

std::array<int, 2> en_passant_origins(const Game& game) {
  const int behind = -forward(game.side);
  return {game.en_passant + behind - 1, game.en_passant + behind + 1};
}

namespace {

// Adds the move from -> to of mover that the engine generates for side s,
// unless it leaves the mover's king capturable; a promotion as each piece.
void add_if_legal(int s, int from, int to, std::int8_t mover, std::vector<Move>& moves) {
  if (unsafe_with(s, from, to, mover)) {
    return;
  }
  if (engine::promotes(mover & 7, to)) {
    for (const int promotion : promotion_order) {
      moves.push_back({from, to, promotion});
    }
  } else {
    moves.push_back({from, to});
  }
}

// Adds the castlings of the king on king_from, in castlings[] order.
void add_castlings(const Game& game, int king_from, std::vector<Move>& moves) {
  for (const Castling& castling : castlings) {
    if (may_castle(castling, game, king_from)) {
      const int rook = rook_square(castling, game);
      moves.push_back({king_from, game.chess960 ? rook : castling.king_to, 0, rook});
    }
  }
}

// Adds the en passant of the pawn on from, if it may take one.
void add_en_passant(const Game& game, int from, std::vector<Move>& moves) {
  if (game.en_passant >= 0 && may_take_en_passant(game, from)) {
    moves.push_back({from, game.en_passant});
  }
}

}  // namespace

std::vector<Move> legal_moves(const Game& game) {
  std::vector<Move> moves;
  enter_engine(game);
  engine::for_each_move(game.side, [&](int from, int to, int mover, int) {
    add_if_legal(game.side, from, to, static_cast<std::int8_t>(mover), moves);
    return false;
  });
  if (const int king = working_king_square(game.side); king >= 0) {
    add_castlings(game, king, moves);
  }
  for (const int origin : en_passant_origins(game)) {
    add_en_passant(game, origin, moves);
  }
  return moves;
}

bool engine_makes(const Game& game, const Move& move) {
  return move.rook < 0 && !takes_en_passant(game.board, move) &&
         (move.promotion == 0 || move.promotion == engine::queen);
}

std::vector<Move> legal_moves_from(const Game& game, int from) {
  // Only the piece on from can make them.
  std::vector<Move> moves;
  if (const std::int8_t mover = game.board[from]; (mover & game.side) != 0) {
    enter_engine(game);
    engine::for_each_move_from(from, mover, game.side, [&](int, int square, int, int) {
      add_if_legal(game.side, from, square, mover, moves);
      return false;
    });
    add_castlings(game, from, moves);
    add_en_passant(game, from, moves);
  }
  return moves;
}

int king_destination(const Move& castling) {
  return (castling.from & ~7) + (castling.rook > castling.from ? 6 : 2);
}

void make_move(Game& game, const Move& move) {
  std::int8_t(&board)[128] = game.board;
  const std::int8_t mover = board[move.from];
  const int type = mover & 7;
  const bool capture = board[move.to] != 0 && move.rook < 0;
  for (const Castling& castling : castlings) {
    const int rook = rook_square(castling, game);
    if ((type == engine::king && castling.side == game.side) || move.from == rook ||
        move.to == rook) {
      game.castling &= ~castling.right;
    }
  }
  if (move.rook >= 0) {
    // King and rook may each land where the other stood.
    const std::int8_t rook = board[move.rook];
    const int king_to = king_destination(move);
    board[move.from] = 0;
    board[move.rook] = 0;
    board[king_to] = mover;
    board[king_to + (move.rook > move.from ? -1 : 1)] = rook;
  } else {
    if (takes_en_passant(board, move)) {
      board[move.to - forward(game.side)] = 0;
    }
    board[move.from] = 0;
    board[move.to] =
        static_cast<std::int8_t>(move.promotion != 0 ? game.side + move.promotion : mover);
  }
  const bool double_step =
      engine::is_pawn(type) && (move.to - move.from == 32 || move.from - move.to == 32);
  game.en_passant = double_step ? (move.from + move.to) / 2 : -1;
  game.halfmove_clock = engine::is_pawn(type) || capture ? 0 : counted_on(game.halfmove_clock);
  if (game.side == engine::black) {
    game.fullmove_number = counted_on(game.fullmove_number);
  }
  game.side = engine::opponent(game.side);
}

bool king_attacked(const Game& game, int s) {
  enter_engine(game);
  return attacked_now(s);
}

bool in_check(const Game& game) { return king_attacked(game, game.side); }

std::vector<int> checkers(const Game& game) {
  std::vector<int> squares;
  enter_engine(game);
  for_each_checker(game.side, [&](int square) {
    squares.push_back(square);
    return false;
  });
  return squares;
}

std::uint64_t perft(const Game& game, int depth,
                    const std::function<bool(const Move&, std::uint64_t)>& counted) {
  if (depth <= 0) {
    return 1;
  }
  const std::vector<Move> moves = legal_moves(game);
  if (depth == 1 && !counted) {
    return moves.size();
  }
  std::uint64_t count = 0;
  for (const Move& move : moves) {
    Game after = game;
    make_move(after, move);
    const std::uint64_t counted_here = perft(after, depth - 1);
    count += counted_here;
    if (counted && !counted(move, counted_here)) {
      break;
    }
  }
  return count;
}

}  // namespace rules
