// Test helper: a full-width reference for chess-uci's search, the engine's
// negamax move by move in its generation order with the end-of-game rules
// chess-uci's search adds: at every node with depth left 1 or more, a side
// without a legal move that is not in check scores a draw, and so does a
// position of the game's, since its last capture or pawn move, reached
// again by moves that take nothing, move no pawn and lose no castling right.
// The engine's scores count the material won from the searched position on,
// so a draw scores the side to move's material lead, negated; but a line
// that ends in a king's capture scores by its distance in plies instead
// (alphabeta::mate), and a side in check without a move at all loses its
// king on the next ply.
// Slow and plain on purpose: positions are compared whole, not by key.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "alphabeta/search.h"
#include "engine/engine.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "tests/position.h"

namespace reference {

// A position as the engine holds it.
struct Seen {
  std::array<std::int8_t, 128> board;
  int side;
  friend bool operator==(const Seen&, const Seen&) = default;
};

inline Seen held() {
  Seen seen{};
  std::memcpy(seen.board.data(), engine::board, sizeof engine::board);
  seen.side = engine::side;
  return seen;
}

// What the search of a game's position may repeat.
struct Game {
  std::vector<Seen> positions;      // the game's, the position searched included
  std::vector<int> rights_squares;  // a move from or to one loses a castling right
  rules::Game state;                // the position searched, with its rights
};

inline bool en_passant_to_take(const rules::Game& state) {
  for (const rules::Move& move : rules::legal_moves(state)) {
    if (move.to == state.en_passant && engine::is_pawn(state.board[move.from] & 7)) {
      return true;
    }
  }
  return false;
}

// The game of a FEN and the moves played from it (UCI texts, all legal),
// left on the engine's board: its positions since the last capture or pawn
// move that have the last one's castling rights and no en passant to take.
inline Game game_of(const std::string& fen, std::string_view moves) {
  Game game;
  EXPECT_EQ(notation::read_fen(fen, game.state), "") << fen;
  std::vector<rules::Game> since;
  const auto record = [&] {
    if (game.state.halfmove_clock == 0) {
      since.clear();
    }
    since.push_back(game.state);
  };
  record();
  std::istringstream words{std::string(moves)};
  for (std::string move; words >> move;) {
    EXPECT_TRUE(notation::apply_move(game.state, move)) << move;
    record();
  }
  for (const rules::Game& state : since) {
    if (state.castling == game.state.castling &&
        !(state.en_passant >= 0 && en_passant_to_take(state))) {
      Seen seen{};
      std::memcpy(seen.board.data(), state.board, sizeof state.board);
      seen.side = state.side;
      game.positions.push_back(seen);
    }
  }
  for (const rules::Castling& castling : rules::castlings) {
    if ((game.state.castling & castling.right) != 0) {
      game.rights_squares.push_back(castling.king_from);
      game.rights_squares.push_back(castling.rook_from);
    }
  }
  rules::enter_engine(game.state);
  return game;
}

// The score of a draw for side s in the position held: its material lead
// (kings aside), negated.
inline int draw_score(int s) {
  int lead = 0;
  for (int square = 0; square < 128; ++square) {
    const int cell = engine::on_board(square) ? engine::board[square] : 0;
    if (cell != 0 && (cell & 7) != engine::king) {
      lead += (cell & s) != 0 ? engine::piece_value[cell & 7] : -engine::piece_value[cell & 7];
    }
  }
  return -lead;
}

inline bool king_capturable_by(int s) { return engine::search(s, 0) >= engine::king_capture; }

int score(int s, int d, const Game* game = nullptr, int ply = 0);

// The score of side s's move at depth d >= 1 at a node ply moves below the
// search's position: a king capture by its distance, any other move made as
// the engine makes it, by what it gains less the reply's score, or a mate
// score from the reply's. legal tells whether the move leaves s's king
// uncapturable.
inline int move_score(int s, const rules::Move& move, int d, const Game* game, int ply,
                      bool& legal) {
  const std::int8_t mover = engine::board[move.from];
  const std::int8_t target = engine::board[move.to];
  int gain = engine::piece_value[target & 7];
  legal = true;
  if (gain >= engine::king_capture) {
    return alphabeta::mate - ply;
  }
  bool keeps = game != nullptr && target == 0 && !engine::is_pawn(mover & 7);
  for (const int square : game != nullptr ? game->rights_squares : std::vector<int>{}) {
    keeps = keeps && move.from != square && move.to != square;
  }
  engine::board[move.from] = 0;
  engine::board[move.to] = mover;
  if (engine::promotes(mover & 7, move.to)) {
    engine::board[move.to] = static_cast<std::int8_t>(mover | engine::queen);
    gain += engine::queen_value;
  }
  const int o = engine::opponent(s);
  legal = !king_capturable_by(o);
  const int reply = score(o, d - 1, keeps ? game : nullptr, ply + 1);
  engine::board[move.from] = mover;
  engine::board[move.to] = target;
  return alphabeta::is_mate(reply) ? -reply : gain - reply;
}

// The score of side s's move at depth d >= 1 from the search's position.
inline int move_score(int s, const rules::Move& move, int d, const Game* game = nullptr) {
  bool legal;
  return move_score(s, move, d, game, 0, legal);
}

// The score of side s at depth d in the position held. game: the game whose
// positions the node may repeat, or none; ply: moves below the search's
// position, which itself is never a repetition.
inline int score(int s, int d, const Game* game, int ply) {
  if (d == 0) {
    const int taken = engine::search(s, 0);
    return taken >= engine::king_capture ? alphabeta::mate - ply : taken;
  }
  if (game != nullptr && ply > 0) {
    const Seen now{held().board, s};
    for (const Seen& seen : game->positions) {
      if (seen == now) {
        return draw_score(s);
      }
    }
  }
  const std::vector<rules::Move> moves = test_position::engine_moves_of(s);
  int best = -alphabeta::infinity;
  bool any_legal = false;
  for (const rules::Move& move : moves) {
    bool legal;
    best = std::max(best, move_score(s, move, d, game, ply, legal));
    any_legal = any_legal || legal;
  }
  if (!any_legal && !king_capturable_by(engine::opponent(s))) {
    return draw_score(s);  // stalemate
  }
  return moves.empty() ? ply + 1 - alphabeta::mate : best;
}

}  // namespace reference
