// Ranking the root moves of a depth. The first move is searched with the
// full window; every other one only with the window that decides whether it
// joins the best k so far. A node's score depends on nothing but its board,
// side, depth and the game's positions it may repeat, so whatever the order
// and whatever the table holds, the ranking is the same.
#include "control/root.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "alphabeta/search.h"
#include "control/signals.h"
#include "engine/engine.h"

namespace control {
namespace {

using rules::Move;

// What root move wins at once in game, as the engine's search counts it:
// what it takes, en passant included, and what a promoted piece is worth (a
// queen's worth for a queen); nothing for a castling.
int root_move_gain(const rules::Game& game, const Move& move) {
  const std::int8_t(&board)[128] = game.board;
  if (move.rook >= 0) {
    return 0;  // a castling, though it may go to its own rook's square
  }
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

// The shallowest ranking shared among threads: one shallower costs less
// than waking them.
constexpr int shallowest_shared = 6;

// The root moves after the first searched at once, each by one thread or
// more: the more at once, the more often another's score raises the alpha
// a move was begun with, and the work done with the lower one is lost.
// Threads beyond them join those being searched. (At depth 9 over the 42
// positions of search_bench, three at once search 0.92 of the nodes that a
// move for each thread does with 8 threads, 0.97 with 4, in less time.)
constexpr std::size_t most_at_once = 3;

// One thread's part in a ranking, as its poll sees it: its search calls
// added up as it goes, and its search of a root move cut once another
// thread has completed that move, or the move is owed a higher alpha.
struct Part {
  std::atomic<std::uint64_t>& nodes;  // the search's, all threads together
  std::uint64_t counted_up_to = engine::search_calls;
  const std::atomic<bool>* completed_elsewhere = nullptr;  // of the move searched
  const std::atomic<bool>* given_up = nullptr;             // the ranking's
  const std::atomic<int>* wanted_alpha = nullptr;          // of the move searched
  int alpha = 0;                                           // it is searched with
  bool cut = false;  // the poll lowered the node limit during the move's search

  void add_up_nodes() {
    nodes += engine::search_calls - counted_up_to;
    counted_up_to = engine::search_calls;
  }
  // Whether the move's search is now owed a higher alpha than it has.
  bool stale() const {
    return wanted_alpha != nullptr && wanted_alpha->load(std::memory_order_relaxed) > alpha;
  }
  void operator()() {
    add_up_nodes();
    if ((completed_elsewhere != nullptr && completed_elsewhere->load(std::memory_order_relaxed)) ||
        given_up->load(std::memory_order_relaxed) || stale()) {
      engine::node_limit.store(0);
      cut = true;
    }
  }
};

}  // namespace

// One ranking in progress, which every thread of the search may take part
// in: each root move goes to one thread, in order, each searched against the
// best k so far (and begun again with a higher alpha when another move's
// score has raised it meanwhile); a thread with no move left to take, or
// none it may take while most_at_once are searched, joins the search of a
// move another thread has not completed yet, and whichever completes it
// first gives its score. The first move is searched by every thread at
// once, as nothing bounds the others before it has a score. It holds its
// own copies of what it ranks, since a thread may still be ending its part
// after the ranking is over.
struct Ranker {
  Ranker(const std::vector<Move>& m, int depth, std::size_t count,
         const std::vector<std::size_t>& o, const rules::Game& p, const Shared& s)
      : moves(m),
        d(depth),
        k(count),
        order(o),
        position(p),
        shared(s),
        completed(m.size()),
        wanted_alpha(m.size()),
        searchers(m.size(), 0) {
    for (std::atomic<int>& wanted : wanted_alpha) {
      wanted.store(-alphabeta::infinity, std::memory_order_relaxed);
    }
    found.score.assign(moves.size(), 0);
    found.searched.assign(moves.size(), false);
  }
  const std::vector<Move> moves;
  const int d;
  const std::size_t k;
  const std::vector<std::size_t> order;
  const rules::Game position;
  const Shared shared;
  std::mutex mutex;
  // Guarded by mutex.
  Ranking found;
  bool over = false;      // the ranking was taken: nothing more goes into it
  std::size_t taken = 0;  // moves of order handed out
  std::vector<std::atomic<bool>> completed;
  // By move: the alpha that a search of it now started would get, raised
  // for the moves being searched as better scores come in.
  std::vector<std::atomic<int>> wanted_alpha;
  std::vector<int> searchers;         // by move
  std::atomic<bool> given_up{false};  // abandoned before the calling thread took part

  // The lowest score that would rank move i among the best k so far, less
  // one: the alpha it is searched with. With mutex held.
  int alpha_for(std::size_t i) const {
    if (found.best.size() < k) {
      return -alphabeta::infinity;
    }
    const std::size_t last = found.best.back();
    return found.score[last] - (i < last ? 1 : 0);
  }

  // The move for the calling thread to search next, if any. With mutex held.
  std::optional<std::size_t> next_move() {
    if (over) {
      return std::nullopt;
    }
    const std::size_t first = order.front();
    if (!completed[first].load(std::memory_order_relaxed) && taken > 0) {
      return first;
    }
    std::size_t at_once = 0;  // moves after the first being searched
    for (std::size_t t = 1; t < taken; ++t) {
      at_once += completed[order[t]].load(std::memory_order_relaxed) ? 0 : 1;
    }
    if (taken < order.size() && at_once < most_at_once) {
      return order[taken++];
    }
    std::optional<std::size_t> least;  // the move fewest threads search
    for (std::size_t t = 0; t < taken; ++t) {
      const std::size_t i = order[t];
      if (!completed[i].load(std::memory_order_relaxed) &&
          (!least || searchers[i] < searchers[*least])) {
        least = i;
      }
    }
    return least;
  }

  // Ranks move i, scoring score searched with the window alpha_for gave
  // then. With mutex held.
  void record(std::size_t i, int score) {
    found.searched[i] = true;
    found.score[i] = score;
    completed[i].store(true, std::memory_order_relaxed);
    // A score at most the alpha it was searched with ranks below the k-th
    // then, and so below the k-th now; any other is exact.
    if (found.best.size() < k ||
        ranks_above(score, i, found.score[found.best.back()], found.best.back())) {
      const auto at = std::find_if(found.best.begin(), found.best.end(), [&](std::size_t j) {
        return ranks_above(score, i, found.score[j], j);
      });
      found.best.insert(at, i);
      if (found.best.size() > k) {
        found.best.pop_back();
      }
      if (found.best.size() == k) {
        for (std::size_t j = 0; j < moves.size(); ++j) {
          if (searchers[j] > 0 && !completed[j].load(std::memory_order_relaxed)) {
            wanted_alpha[j].store(alpha_for(j), std::memory_order_relaxed);
          }
        }
      }
    }
  }

  // The calling thread's part: root moves of position until none is left,
  // or a stop.
  void take_part() {
    Part part{shared.nodes};
    part.given_up = &given_up;
    const OnPoll polled([&part] { part(); });
    std::optional<alphabeta::SharedHistory> ordered_by;
    if (shared.history) {
      ordered_by.emplace(*shared.history);
    }
    std::unique_lock lock(mutex);
    while (!engine::search_stopped) {
      const std::optional<std::size_t> move = next_move();
      if (!move) {
        break;
      }
      const std::size_t i = *move;
      int alpha = alpha_for(i);
      // Said with mutex held, so that nothing is said once it is over.
      const bool first_searcher = ++searchers[i] == 1;
      if (shared.on_move && first_searcher) {
        shared.on_move(i);
      }
      lock.unlock();
      part.completed_elsewhere = &completed[i];
      part.wanted_alpha = &wanted_alpha[i];
      int score;
      bool cut_short;  // the search of the move came to its node limit: score means nothing
      for (;;) {
        part.alpha = alpha;
        part.cut = false;
        score = score_of_move(position, moves[i], d, alpha, alphabeta::infinity, shared);
        cut_short = engine::search_stopped;
        // The poll cuts the search through the thread's node limit, and the
        // cut may come at the search's last call, which then ends without
        // coming to the limit: either way the thread lifts the limit again
        // (unless the search is being stopped, which leaves it at 0), or its
        // next search would stop at once, and the ranking with it.
        if (part.cut) {
          if (shared.resume) {
            shared.resume();
          }
          engine::search_stopped = engine::node_limit.load() == 0;
        }
        // A search whose alpha another move's score has passed meanwhile is
        // cut and begun again with the higher one: it was proving more than
        // the ranking now needs.
        if (!cut_short || engine::search_stopped || !part.stale() ||
            completed[i].load(std::memory_order_relaxed) || given_up.load()) {
          break;
        }
        lock.lock();
        alpha = alpha_for(i);
        lock.unlock();
      }
      part.completed_elsewhere = nullptr;
      part.wanted_alpha = nullptr;
      part.add_up_nodes();
      lock.lock();
      --searchers[i];
      if (!over && !cut_short && !engine::search_stopped && !found.searched[i]) {
        record(i, score);
      }
    }
  }
};

std::vector<Move> engine_made(const rules::Game& game, std::vector<Move> moves) {
  std::erase_if(moves, [&](const Move& move) { return !rules::engine_makes(game, move); });
  return moves;
}

int score_root_move(const rules::Game& root, const Move& move, int d, int alpha, int beta,
                    const alphabeta::Repetitions* repetitions) {
  if (rules::engine_makes(root, move)) {
    rules::enter_engine(root);
    return alphabeta::score_move(root.side, move.from, move.to, d, alpha, beta, repetitions);
  }
  // Castling loses a right, and the others take or move a pawn: none leads
  // back to the game's positions.
  const int gain = root_move_gain(root, move);
  rules::Game after = root;
  rules::make_move(after, move);
  rules::enter_engine(after);
  const int score = alphabeta::score_made_move(after.side, gain, d, alpha, beta);
  rules::enter_engine(root);
  return score;
}

int score_of_move(const rules::Game& root, const Move& move, int d, int alpha, int beta,
                  const Shared& shared) {
  if (shared.function == Function::material) {
    return score_root_move(root, move, d, alpha, beta, shared.repetitions);
  }
  position::Position pos(root);
  static const alphabeta::chess::Draws none;
  return alphabeta::chess::score_move(pos, pos.from_rules(move), d, alpha, beta,
                                      shared.draws ? *shared.draws : none,
                                      shared.function == Function::chess_exact);
}

Begun begin_ranking(const rules::Game& root, const std::vector<Move>& moves, int d, std::size_t k,
                    const std::vector<std::size_t>& order, const Shared& shared) {
  return {std::make_shared<Ranker>(moves, d, std::max<std::size_t>(k, 1), order, root, shared)};
}

bool begin_on_others(Begun& begun) {
  const Ranker& ranker = *begun.ranker;
  if (!ranker.shared.on_other_threads || ranker.d < shallowest_shared) {
    return false;
  }
  ranker.shared.on_other_threads([ranker = begun.ranker] { ranker->take_part(); });
  return true;
}

void abandon(Begun& begun) {
  const std::lock_guard lock(begun.ranker->mutex);
  begun.ranker->over = true;
  begun.ranker->given_up = true;
}

Ranking rank(const rules::Game& root, const std::vector<Move>& moves, int d, std::size_t k,
             const std::vector<std::size_t>& order, Shared& shared) {
  Begun begun = begin_ranking(root, moves, d, k, order, shared);
  return finish(begun);
}

Ranking finish(Begun& begun) {
  const std::shared_ptr<Ranker>& ranker = begun.ranker;
  const auto take_part = [ranker] { ranker->take_part(); };
  if (ranker->shared.on_every_thread && ranker->d >= shallowest_shared) {
    ranker->shared.on_every_thread(take_part);
  } else {
    take_part();
  }
  Ranking found;
  {
    const std::lock_guard lock(ranker->mutex);
    ranker->over = true;
    found = std::move(ranker->found);
  }
  found.complete = std::all_of(found.searched.begin(), found.searched.end(),
                               [](bool searched) { return searched; });
  return found;
}

}  // namespace control
