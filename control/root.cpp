// Ranking the root moves of a depth. The first move is searched with the
// full window; every other one only with the window that decides whether it
// joins the best k so far. A node's score depends on nothing but its board,
// side, depth and the game's positions it may repeat, so whatever the order
// and whatever the table holds, the ranking is the same.
#include "control/root.h"

#include <algorithm>
#include <cstring>

#include "alphabeta/search.h"
#include "engine/engine.h"

namespace control {
namespace {

using engine::board;
using rules::Move;

// What move takes on the board held, as the engine's search counts it,
// with what a promoted piece is worth (a queen's worth for a queen).
int gain_of(const Move& move) {
  int gain = engine::piece_value[board[move.to] & 7];
  if (gain == 0 && engine::is_pawn(board[move.from] & 7) && (move.to - move.from) % 16 != 0) {
    gain = engine::piece_value[engine::white_pawn];  // en passant
  }
  if (move.promotion == engine::queen) {
    gain += engine::queen_value;
  } else if (move.promotion != 0) {
    gain += engine::piece_value[move.promotion];
  }
  return gain;
}

// One ranking in progress.
struct Ranker {
  Ranker(const std::vector<Move>& m, int depth, std::size_t count) : moves(m), d(depth), k(count) {
    found.score.assign(moves.size(), 0);
    found.searched.assign(moves.size(), false);
  }
  const std::vector<Move>& moves;
  const int d;
  const std::size_t k;
  Ranking found;

  // The lowest score that would rank move i among the best k so far, less
  // one: the alpha it is searched with.
  int alpha_for(std::size_t i) const {
    if (found.best.size() < k) {
      return -alphabeta::infinity;
    }
    const std::size_t last = found.best.back();
    return found.score[last] - (i < last ? 1 : 0);
  }

  // Searches move i of the position held, and ranks it.
  void search(std::size_t i, std::atomic<std::uint64_t>& nodes, const alphabeta::History* history) {
    const int alpha = alpha_for(i);
    const std::uint64_t before = engine::search_calls;
    const int score = score_root_move(moves[i], d, alpha, alphabeta::infinity, history);
    nodes += engine::search_calls - before;
    if (engine::search_stopped) {
      return;
    }
    found.searched[i] = true;
    found.score[i] = score;
    if (score > alpha) {
      const auto at = std::find_if(found.best.begin(), found.best.end(), [&](std::size_t j) {
        return ranks_above(score, i, found.score[j], j);
      });
      found.best.insert(at, i);
      if (found.best.size() > k) {
        found.best.pop_back();
      }
    }
  }
};

}  // namespace

Position current_position() {
  Position position;
  std::memcpy(position.board, board, sizeof position.board);
  position.side = engine::side;
  return position;
}

void install(const Position& position) {
  std::memcpy(board, position.board, sizeof board);
  engine::side = position.side;
}

std::vector<Move> engine_made(std::vector<Move> moves) {
  std::erase_if(moves, [](const Move& move) { return !rules::engine_makes(move); });
  return moves;
}

int score_root_move(const Move& move, int d, int alpha, int beta,
                    const alphabeta::History* history) {
  if (rules::engine_makes(move)) {
    return alphabeta::score_move(engine::side, move.from, move.to, d, alpha, beta, history);
  }
  // Castling loses a right, and the others take or move a pawn: none leads
  // back to the game's positions.
  const Position before = current_position();
  const int gain = gain_of(move);
  rules::GameState scratch = rules::start_state;
  rules::make_move(move, scratch);
  const int score = gain - alphabeta::search(engine::side, d - 1, gain - beta, gain - alpha);
  install(before);
  return score;
}

Ranking rank(const Position& position, const std::vector<Move>& moves, int d, std::size_t k,
             const std::vector<std::size_t>& order, Shared& shared) {
  Ranker ranker(moves, d, std::max<std::size_t>(k, 1));
  install(position);
  for (const std::size_t i : order) {
    if (engine::search_stopped) {
      break;
    }
    if (shared.on_move) {
      shared.on_move(i);
    }
    ranker.search(i, shared.nodes, shared.history);
  }
  install(position);
  Ranking& found = ranker.found;
  found.complete =
      !engine::search_stopped && std::all_of(found.searched.begin(), found.searched.end(),
                                             [](bool searched) { return searched; });
  return std::move(found);
}

}  // namespace control
