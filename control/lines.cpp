// The principal variations and the scores they show.
#include "control/lines.h"

#include <algorithm>
#include <numeric>

#include "engine/engine.h"

namespace control {
namespace {

using rules::Move;

// The first of legal that takes a piece worth value: the capture a depth-0
// node counts.
std::optional<Move> counted_capture(const std::vector<Move>& legal, int value) {
  for (const Move& move : legal) {
    if (move.rook < 0 && engine::piece_value[engine::board[move.to] & 7] == value) {
      return move;
    }
  }
  return std::nullopt;
}

// The move the engine prefers among moves (not empty) of the position held
// at depth d: the first of the highest score.
std::size_t preferred(const std::vector<Move>& moves, int d, Shared& shared) {
  std::vector<std::size_t> order(moves.size());
  std::iota(order.begin(), order.end(), 0);
  const Ranking ranking = rank(current_position(), moves, d, 1, order, shared);
  return ranking.best.empty() ? 0 : ranking.best.front();
}

// Marks how the line ends, when the side to move in the position held, with
// game's rights, has no legal move: mated or stalemated.
void mark_end(Line& line, const std::vector<Move>& legal) {
  if (legal.empty()) {
    line.mate = rules::in_check();
    line.stalemate = !line.mate;
  }
}

}  // namespace

Line lone_line(const Position& root, const rules::GameState& game, const Move& first) {
  install(root);
  rules::GameState state = game;
  rules::make_move(first, state);
  Line line{{first}};
  mark_end(line, rules::legal_moves(state));
  install(root);
  return line;
}

Line principal_variation(const Position& root, const rules::GameState& game, const Move& first,
                         int d, Shared& shared) {
  install(root);
  rules::GameState state = game;
  Line line{{first}};
  rules::make_move(first, state);
  for (int left = d - 1; left >= 1 && !engine::search_stopped; --left) {
    const std::vector<Move> replies = engine_made(rules::legal_moves(state));
    if (replies.empty()) {
      break;
    }
    const Move& reply = replies[preferred(replies, left, shared)];
    line.moves.push_back(reply);
    rules::make_move(reply, state);
  }
  std::vector<Move> legal = rules::legal_moves(state);
  if (!legal.empty() && static_cast<int>(line.moves.size()) == d) {
    const int taken = engine::search(engine::side, 0);
    if (taken > 0) {
      if (const std::optional<Move> capture = counted_capture(legal, taken)) {
        line.moves.push_back(*capture);
        rules::make_move(*capture, state);
        legal = rules::legal_moves(state);
      }
    }
  }
  mark_end(line, legal);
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
