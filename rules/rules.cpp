// The rules of full chess on the engine's move generator: its moves less
// those that leave the king capturable, with castling, en passant and
// under-promotion added; moves in UCI text, and making them.
#include "rules/rules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/engine.h"

namespace rules {
namespace {

using engine::board;

// Promotion letters by piece type; a space for every type that is none, so
// that a letter that finds a space finds the first, type 0.
constexpr std::string_view promotion_letters = "   n brq";

// The order in which a promotion's pieces are listed.
constexpr int promotion_order[] = {engine::queen, engine::rook, engine::bishop, engine::knight};

// The piece type a promotion letter names, in either case, or 0.
int promotion_type(char letter) {
  const auto type = promotion_letters.find(static_cast<char>(letter | 0x20));
  return type == std::string_view::npos ? 0 : static_cast<int>(type);
}

// A step forward for a pawn of the side to move.
int forward() { return engine::side == engine::white ? -16 : 16; }

// The cell code of side s's pawn.
int pawn_of(int s) { return s + (s == engine::white ? engine::white_pawn : engine::black_pawn); }

// Calls visit(square) for the square of every piece that could take side
// s's king now, by a move the engine generates for the other side.
template <typename Visit>
bool for_each_checker(int s, Visit visit) {
  return engine::for_each_move(engine::opponent(s), [&](int from, int, int, int target) {
    return (target & 7) == engine::king && visit(from);
  });
}

// Whether the piece on from, moved to to, would leave its king capturable;
// the board is put back.
bool unsafe_with(int from, int to) {
  const std::int8_t mover = board[from];
  const std::int8_t target = board[to];
  board[from] = 0;
  board[to] = mover;
  const bool unsafe = king_attacked(engine::side);
  board[to] = target;
  board[from] = mover;
  return unsafe;
}

// Whether a move of the position held takes en passant: a pawn's diagonal
// step onto an empty square.
bool takes_en_passant(const Move& move) {
  return engine::is_pawn(board[move.from] & 7) && (move.to & 7) != (move.from & 7) &&
         board[move.to] == 0;
}

// The cell of file a on side s's first rank.
int first_rank(int s) { return s == engine::white ? 112 : 0; }

// Where the king of a castling ends (on the g or c file).
int king_destination(const Move& castling) {
  return (castling.from & ~7) + (castling.rook > castling.from ? 6 : 2);
}

}  // namespace

int rook_square(const Castling& castling, const GameState& game) {
  return first_rank(castling.side) + game.castling_rook_files[&castling - castlings];
}

namespace {

// Whether the king on king_from may make castling with game's rights: the
// right is held, its rook is in place, every square that king or rook
// crosses or lands on is empty but for the two, and the king is not in
// check, does not cross an attacked square and does not land on one.
bool may_castle(const Castling& castling, const GameState& game, int king_from) {
  const int rook_from = rook_square(castling, game);
  if ((game.castling & castling.right) == 0 || castling.side != engine::side ||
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
  if (in_check()) {
    return false;
  }
  const int step = castling.king_to > king_from ? 1 : -1;
  for (int square = king_from + step; square != castling.king_to + step; square += step) {
    if (square != castling.king_to && unsafe_with(king_from, square)) {
      return false;
    }
  }
  // Where it lands, with the rook moved: a rook that shielded the king on
  // the rank shields it no longer.
  const std::int8_t king = board[king_from];
  const std::int8_t rook = board[rook_from];
  board[king_from] = 0;
  board[rook_from] = 0;
  board[castling.king_to] = king;
  board[castling.rook_to] = rook;
  const bool lands_attacked = king_attacked(engine::side);
  board[castling.king_to] = 0;
  board[castling.rook_to] = 0;
  board[king_from] = king;
  board[rook_from] = rook;
  return !lands_attacked;
}

// Whether a pawn of the side to move on from may take en passant on square,
// the one a double step has just passed over: from must be one of its
// en_passant_origins.
bool may_take_en_passant(int from, int square) {
  const int taken = square - forward();  // beside from
  const std::array<int, 2> origins = en_passant_origins(square);
  if ((from != origins[0] && from != origins[1]) || !engine::on_board(from) ||
      board[from] != pawn_of(engine::side) || board[square] != 0 ||
      board[taken] != pawn_of(engine::opponent(engine::side))) {
    return false;
  }
  const std::int8_t victim = board[taken];
  board[taken] = 0;
  const bool unsafe = unsafe_with(from, square);
  board[taken] = victim;
  return !unsafe;
}

// A move counter one move on. A FEN may start it anywhere, so it stops at
// the largest int rather than overflow.
int counted_on(int counter) {
  return counter < std::numeric_limits<int>::max() ? counter + 1 : counter;
}

}  // namespace

int king_square(int s) {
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

int square_index(std::string_view name) {
  if (name.size() != 2 || name[0] < 'a' || name[0] > 'h' || name[1] < '1' || name[1] > '8') {
    return -1;
  }
  return (name[0] - 'a') + 16 * ('8' - name[1]);
}

std::string square_name(int index) {
  return {static_cast<char>('a' + (index & 7)), static_cast<char>('8' - (index >> 4))};
}

std::array<int, 2> en_passant_origins(int square) {
  const int behind = -forward();
  return {square + behind - 1, square + behind + 1};
}

namespace {

// Adds the move from -> to that the engine generates for the side to move,
// unless it leaves the mover's king capturable; a promotion as each piece.
void add_if_legal(int from, int to, std::vector<Move>& moves) {
  if (unsafe_with(from, to)) {
    return;
  }
  if (engine::promotes(board[from] & 7, to)) {
    for (const int promotion : promotion_order) {
      moves.push_back({from, to, promotion});
    }
  } else {
    moves.push_back({from, to});
  }
}

// Adds the castlings of the king on king_from, in castlings[] order.
void add_castlings(int king_from, const GameState& game, std::vector<Move>& moves) {
  for (const Castling& castling : castlings) {
    if (may_castle(castling, game, king_from)) {
      const int rook = rook_square(castling, game);
      moves.push_back({king_from, game.chess960 ? rook : castling.king_to, 0, rook});
    }
  }
}

// Adds the en passant of the pawn on from, if it may take one.
void add_en_passant(int from, const GameState& game, std::vector<Move>& moves) {
  if (game.en_passant >= 0 && may_take_en_passant(from, game.en_passant)) {
    moves.push_back({from, game.en_passant});
  }
}

}  // namespace

std::vector<Move> legal_moves(const GameState& game) {
  std::vector<Move> moves;
  engine::for_each_move(engine::side, [&](int from, int to, int, int) {
    add_if_legal(from, to, moves);
    return false;
  });
  if (const int king = king_square(engine::side); king >= 0) {
    add_castlings(king, game, moves);
  }
  for (const int origin : en_passant_origins(game.en_passant)) {
    add_en_passant(origin, game, moves);
  }
  return moves;
}

bool engine_makes(const Move& move) {
  return move.rook < 0 && !takes_en_passant(move) &&
         (move.promotion == 0 || move.promotion == engine::queen);
}

std::optional<Move> parse_move(std::string_view text, const GameState& game) {
  if (text.size() != 4 && text.size() != 5) {
    return std::nullopt;
  }
  const int from = square_index(text.substr(0, 2));
  const int to = square_index(text.substr(2, 2));
  const int promotion = text.size() == 5 ? promotion_type(text[4]) : 0;
  if (from < 0 || to < 0 || (text.size() == 5 && promotion == 0)) {
    return std::nullopt;
  }
  // Only the piece on from can make it: its legal moves are enough.
  std::vector<Move> moves;
  if (engine::on_board(from) && (board[from] & engine::side) != 0) {
    engine::for_each_move_from(from, board[from], engine::side, [&](int, int square, int, int) {
      add_if_legal(from, square, moves);
      return false;
    });
    add_castlings(from, game, moves);
    add_en_passant(from, game, moves);
  }
  for (const Move& move : moves) {
    if (move.from == from && move.to == to &&
        (move.promotion == promotion || (promotion == 0 && move.promotion == engine::queen))) {
      return move;
    }
  }
  // A castling in the other notation.
  for (const Move& move : moves) {
    if (move.rook >= 0 && promotion == 0 && (to == move.rook || to == king_destination(move))) {
      return move;
    }
  }
  return std::nullopt;
}

void make_move(const Move& move, GameState& game) {
  const std::int8_t mover = board[move.from];
  const int type = mover & 7;
  const bool capture = board[move.to] != 0 && move.rook < 0;
  for (const Castling& castling : castlings) {
    const int rook = rook_square(castling, game);
    if ((type == engine::king && castling.side == engine::side) || move.from == rook ||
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
    if (takes_en_passant(move)) {
      board[move.to - forward()] = 0;
    }
    board[move.from] = 0;
    board[move.to] =
        static_cast<std::int8_t>(move.promotion != 0 ? engine::side + move.promotion : mover);
  }
  const bool double_step =
      engine::is_pawn(type) && (move.to - move.from == 32 || move.from - move.to == 32);
  game.en_passant = double_step ? (move.from + move.to) / 2 : -1;
  game.halfmove_clock = engine::is_pawn(type) || capture ? 0 : counted_on(game.halfmove_clock);
  if (engine::side == engine::black) {
    game.fullmove_number = counted_on(game.fullmove_number);
  }
  engine::side = engine::opponent(engine::side);
}

bool apply_move(std::string_view text, GameState& game) {
  const std::optional<Move> move = parse_move(text, game);
  if (move) {
    make_move(*move, game);
  }
  return move.has_value();
}

std::string move_text(const Move& move) {
  std::string text = square_name(move.from) + square_name(move.to);
  if (move.promotion != 0) {
    text += promotion_letters[move.promotion];
  }
  return text;
}

bool king_attacked(int s) {
  return for_each_checker(s, [](int) { return true; });
}

bool in_check() { return king_attacked(engine::side); }

std::vector<int> checkers() {
  std::vector<int> squares;
  for_each_checker(engine::side, [&](int square) {
    squares.push_back(square);
    return false;
  });
  return squares;
}

std::uint64_t perft(int depth, const GameState& game,
                    const std::function<bool(const Move&, std::uint64_t)>& counted) {
  if (depth <= 0) {
    return 1;
  }
  const std::vector<Move> moves = legal_moves(game);
  if (depth == 1 && !counted) {
    return moves.size();
  }
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  const int saved_side = engine::side;
  std::uint64_t count = 0;
  for (const Move& move : moves) {
    GameState after = game;
    make_move(move, after);
    const std::uint64_t counted_here = perft(depth - 1, after);
    std::memcpy(board, saved, sizeof saved);
    engine::side = saved_side;
    count += counted_here;
    if (counted && !counted(move, counted_here)) {
      break;
    }
  }
  return count;
}

}  // namespace rules
