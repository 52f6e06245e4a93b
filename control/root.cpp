// Ranking the root moves of a depth. The first move is searched with the
// full window; every other one only with the window that decides whether it
// joins the best k, which the threads share as they go. A node's score
// depends on nothing but its board, side and depth, so whichever thread
// searches a move and whatever the table holds, the ranking is the same.
#include "control/root.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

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

// A helper thread searches for the search's signals meanwhile; it watches
// the deadline itself in case no clock thread does.
thread_local Signals* watched = nullptr;
void watch_deadline() {
  if (watched != nullptr) {
    check_deadline(*watched);
  }
}

// One ranking in progress, as the threads share it.
struct Ranker {
  Ranker(const Position& p, const std::vector<Move>& m, int depth, std::size_t count,
         const std::vector<std::size_t>& o, Shared& s)
      : position(p), moves(m), d(depth), k(count), order(o), shared(s) {
    found.score.assign(moves.size(), 0);
    found.exact.assign(moves.size(), false);
    found.searched.assign(moves.size(), false);
  }
  const Position& position;
  const std::vector<Move>& moves;
  const int d;
  const std::size_t k;
  const std::vector<std::size_t>& order;
  Shared& shared;
  std::mutex mutex;
  // Guarded by mutex.
  Ranking found;
  bool stopped = false;
  std::atomic<std::size_t> next{1};  // the next place in order to take

  // The lowest score that would rank move i among the best k so far, less
  // one: the alpha it is searched with.
  int alpha_for(std::size_t i) {
    const std::lock_guard lock(mutex);
    if (found.best.size() < k) {
      return -alphabeta::infinity;
    }
    const std::size_t last = found.best.back();
    return found.score[last] - (i < last ? 1 : 0);
  }

  void record(std::size_t i, int score, int alpha) {
    const std::lock_guard lock(mutex);
    if (engine::search_stopped) {
      stopped = true;
      return;
    }
    found.searched[i] = true;
    found.score[i] = score;
    if (score > alpha) {
      found.exact[i] = true;
      auto at = std::find_if(found.best.begin(), found.best.end(), [&](std::size_t j) {
        return ranks_above(score, i, found.score[j], j);
      });
      found.best.insert(at, i);
      if (found.best.size() > k) {
        found.best.pop_back();
      }
    }
  }

  // Searches the move at place p of order on the calling thread, which
  // holds the position.
  void search_place(std::size_t p) {
    const std::size_t i = order[p];
    const int alpha = alpha_for(i);
    const std::uint64_t before = engine::search_calls;
    const int score = score_root_move(moves[i], d, alpha, alphabeta::infinity);
    shared.nodes += engine::search_calls - before;
    record(i, score, alpha);
  }

  // Takes the moves left, one after another, until none is left or the
  // search stops.
  void take_moves(bool calling_thread) {
    for (std::size_t p = next++; p < order.size(); p = next++) {
      if (engine::search_stopped) {
        return;
      }
      if (calling_thread && shared.on_move) {
        shared.on_move(order[p]);
      }
      search_place(p);
    }
  }
};

// The first move's score, its replies shared out among the threads: what
// it takes less the best of them. Nothing when a stop cut it.
std::optional<int> split_first(Ranker& ranker, std::size_t i) {
  const Move& move = ranker.moves[i];
  const int gain = gain_of(move);
  if (!rules::engine_makes(move) || gain >= engine::king_capture) {
    return std::nullopt;
  }
  install(ranker.position);
  rules::GameState scratch = rules::start_state;
  rules::make_move(move, scratch);
  const std::vector<Move> replies = rules::engine_moves_of(engine::side);
  if (replies.empty()) {
    install(ranker.position);
    return std::nullopt;
  }
  const Position after = current_position();
  std::vector<std::size_t> order(replies.size());
  for (std::size_t j = 0; j < order.size(); ++j) {
    order[j] = j;
  }
  Shared inner{
      ranker.shared.signals, ranker.shared.helpers, ranker.shared.nodes, ranker.shared.budget, {}};
  const Ranking replied = rank(after, replies, ranker.d - 1, 1, order, inner);
  install(ranker.position);
  if (!replied.complete) {
    engine::search_stopped = true;
    return std::nullopt;
  }
  return gain - replied.score[replied.best.front()];
}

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

int score_root_move(const Move& move, int d, int alpha, int beta) {
  if (rules::engine_makes(move)) {
    return alphabeta::score_move(engine::side, move.from, move.to, d, alpha, beta);
  }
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
  Ranker ranker(position, moves, d, std::max<std::size_t>(k, 1), order, shared);
  if (moves.empty()) {
    return ranker.found;
  }
  const bool threads = shared.helpers != nullptr && !shared.helpers->threads.empty();
  if (shared.on_move) {
    shared.on_move(order[0]);
  }
  // The first move alone, for a window the others can use.
  std::optional<int> first;
  if (threads && d >= 3) {
    first = split_first(ranker, order[0]);
  }
  install(position);
  if (first) {
    ranker.record(order[0], *first, -alphabeta::infinity);
  } else if (!engine::search_stopped) {
    ranker.search_place(0);
  }
  if (threads && !engine::search_stopped) {
    const std::thread::id caller = std::this_thread::get_id();
    share(*shared.helpers, [&] {
      if (std::this_thread::get_id() != caller) {
        // A helper thread's own engine.
        const Searching searching(shared.signals);
        allow(shared.signals, engine::no_node_limit);
        install(position);
        watched = &shared.signals;
        alphabeta::poll = watch_deadline;
        ranker.take_moves(false);
        watched = nullptr;
        alphabeta::poll = nullptr;
      } else {
        install(position);
        ranker.take_moves(true);
      }
    });
  } else {
    ranker.take_moves(true);
  }
  install(position);
  const std::lock_guard lock(ranker.mutex);
  Ranking found = std::move(ranker.found);
  found.complete = !ranker.stopped && !engine::search_stopped &&
                   std::all_of(found.searched.begin(), found.searched.end(),
                               [](bool searched) { return searched; });
  return found;
}

}  // namespace control
