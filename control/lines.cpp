// The principal variations and the scores they show.
#include "control/lines.h"

#include <algorithm>

#include "engine/engine.h"

namespace control {
namespace {

using rules::Move;

// The legal moves the engine itself makes in the position held.
std::vector<Move> engine_moves(const rules::GameState& game) {
  std::vector<Move> moves = rules::legal_moves(game);
  std::erase_if(moves, [](const Move& move) { return !rules::engine_makes(move); });
  return moves;
}

// The first legal move of the side to move that takes a piece worth value,
// the capture a depth-0 node counts.
std::optional<Move> counted_capture(const rules::GameState& game, int value) {
  for (const Move& move : rules::legal_moves(game)) {
    if (engine::piece_value[engine::board[move.to] & 7] == value) {
      return move;
    }
  }
  return std::nullopt;
}

}  // namespace

std::size_t preferred(const Position& position, const std::vector<Move>& moves, int d,
                      Shared& shared) {
  std::vector<std::size_t> order(moves.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  Shared quiet{shared.nodes};
  const Ranking ranking = rank(position, moves, d, 1, order, quiet);
  return ranking.best.empty() ? 0 : ranking.best.front();
}

Line principal_variation(const Position& root, const rules::GameState& game, const Move& first,
                         int d, Shared& shared) {
  install(root);
  rules::GameState state = game;
  Line line{{first}};
  rules::make_move(first, state);
  for (int left = d - 1; left >= 1 && !engine::search_stopped; --left) {
    const std::vector<Move> replies = engine_moves(state);
    if (replies.empty()) {
      break;
    }
    const Move& reply = replies[preferred(current_position(), replies, left, shared)];
    line.moves.push_back(reply);
    rules::make_move(reply, state);
  }
  if (!rules::legal_moves(state).empty() && static_cast<int>(line.moves.size()) == d) {
    const int taken = engine::search(engine::side, 0);
    if (taken > 0) {
      if (const std::optional<Move> capture = counted_capture(state, taken)) {
        line.moves.push_back(*capture);
        rules::make_move(*capture, state);
      }
    }
  }
  if (rules::legal_moves(state).empty()) {
    line.mate = rules::in_check();
    line.stalemate = !line.mate;
  }
  install(root);
  return line;
}

std::string score_text(int score, const Line& line) {
  if (line.stalemate) {
    return "cp 0";
  }
  if (!line.mate) {
    return "cp " + std::to_string(score * 100);
  }
  const auto plies = static_cast<int>(line.moves.size());
  return "mate " + std::to_string(plies % 2 == 1 ? (plies + 1) / 2 : -plies / 2);
}

long long shown_rank(int score, const Line& line) {
  constexpr long long mate = 1'000'000;
  if (line.stalemate) {
    return 0;
  }
  if (!line.mate) {
    return score;
  }
  const auto plies = static_cast<long long>(line.moves.size());
  return plies % 2 == 1 ? mate - plies : -mate + plies;
}

}  // namespace control
