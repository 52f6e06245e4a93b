// The principal variations and the scores they show.
#include "control/lines.h"

#include <algorithm>
#include <numeric>

#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "engine/engine.h"

namespace control {
namespace {

using rules::Move;

// The first of legal (the legal moves of game) that takes a piece worth
// value: the capture a depth-0 node counts.
std::optional<Move> counted_capture(const rules::Game& game, const std::vector<Move>& legal,
                                    int value) {
  for (const Move& move : legal) {
    if (move.rook < 0 && engine::piece_value[game.board[move.to] & 7] == value) {
      return move;
    }
  }
  return std::nullopt;
}

// The move the engine prefers among moves (not empty) of game at depth d:
// the first of the highest score. Mate scores count plies, so that is the
// shortest mate, and for a side whose every move loses its king the longest
// defence: the line's mate is forced.
std::size_t preferred(const rules::Game& game, const std::vector<Move>& moves, int d,
                      Shared& shared) {
  std::vector<std::size_t> order(moves.size());
  std::iota(order.begin(), order.end(), 0);
  const Ranking ranking = rank(game, moves, d, 1, order, shared);
  return ranking.best.empty() ? 0 : ranking.best.front();
}

// Marks whether the line ends in checkmate: the side to move in game, with
// legal its legal moves, has none and is in check.
void mark_end(Line& line, const rules::Game& game, const std::vector<Move>& legal) {
  line.mate = legal.empty() && rules::in_check(game);
}

}  // namespace

Line lone_line(const rules::Game& root, const Move& first) {
  rules::Game game = root;
  rules::make_move(game, first);
  Line line{{first}};
  mark_end(line, game, rules::legal_moves(game));
  return line;
}

Line principal_variation(const rules::Game& root, const Move& first, int d, Shared& shared) {
  rules::Game game = root;
  Line line;
  // The positions along the line that may still repeat the game's.
  Shared along = shared;
  bool repeated = false;
  const auto play = [&](const Move& move) {
    if (along.history != nullptr &&
        !(rules::engine_makes(game, move) &&
          along.history->keeps_repeatable(move.from, move.to, game.board[move.from],
                                          game.board[move.to]))) {
      along.history = nullptr;
    }
    line.moves.push_back(move);
    rules::make_move(game, move);
    repeated = along.history != nullptr &&
               along.history->holds(alphabeta::table::keys::of(game.board, game.side));
  };
  play(first);
  for (int left = d - 1; left >= 1 && !engine::search_stopped && !repeated; --left) {
    const std::vector<Move> replies = engine_made(game, rules::legal_moves(game));
    if (replies.empty()) {
      break;
    }
    play(replies[preferred(game, replies, left, along)]);
  }
  std::vector<Move> legal = rules::legal_moves(game);
  if (!legal.empty() && static_cast<int>(line.moves.size()) == d) {
    rules::enter_engine(game);
    const int taken = engine::search(game.side, 0);
    if (taken > 0) {
      if (const std::optional<Move> capture = counted_capture(game, legal, taken)) {
        line.moves.push_back(*capture);
        rules::make_move(game, *capture);
        legal = rules::legal_moves(game);
      }
    }
  }
  mark_end(line, game, legal);
  return line;
}

std::string score_text(int score, const Line& line) {
  if (!alphabeta::is_mate(score)) {
    return "cp " + std::to_string(score * 100);
  }
  // The king is taken on the ply after the mate: an even number of plies
  // for the side to move's mate, an odd one for its own.
  const int plies = alphabeta::mate_distance(score);
  if (!line.mate || static_cast<int>(line.moves.size()) != plies - 1) {
    // The king's loss rests on a reply the engine's moves lack (en passant,
    // under-promotion): no mate is claimed, only a king's worth.
    const int king = engine::piece_value[engine::king] * 100;
    return "cp " + std::to_string(score > 0 ? king : -king);
  }
  return "mate " + std::to_string(score > 0 ? plies / 2 : -(plies - 1) / 2);
}

}  // namespace control
