// chess-uci's node search: fail-soft negamax alpha-beta over the moves
// engine::search generates, scored as it scores them but for stalemate,
// repetition and mate scores by distance, at the nodes of depth 2 or more
// (a node's move loop, principal-variation search, the transposition
// table's bounds and move, and ABDADA's marks of the nodes being searched,
// all of which change only how soon the same scores come); and the
// definitions of alphabeta::poll and alphabeta::sharing. The Searcher's
// other parts are named in alphabeta/searcher.h.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "alphabeta/moves.h"
#include "alphabeta/searcher.h"
#include "alphabeta/table.h"
#include "engine/engine.h"

namespace alphabeta {

constinit thread_local Poll* poll = nullptr;
constinit thread_local bool sharing = false;

namespace internal {

namespace {

using engine::board;
using table::Bound;

// The shallowest nodes that keep their bounds in the table: a node at
// depth 1, whose replies are leaves, costs less to search again than to
// look up, a miss in the cache most of the time. (Keeping those of depth 2
// too takes a tenth fewer nodes and some 5 % less time on one thread, and
// more with threads, which then find more of each other's work.)
constexpr int shallowest_kept = 2;

// The shallowest nodes whose moves threads that share the tree divide among
// them: their replies are kept in the table, where a thread that put one
// off finds it once another has searched it.
constexpr int shallowest_shared = shallowest_kept + 1;

}  // namespace

bool Searcher::try_move(const Node& node, int from, int to, Found& found) {
  const int mover = board[from];
  const int target = board[to];
  int placed;
  const int gain = gain_and_placed(from, to, placed);
  const bool next_repeatable = child_repeatable(node.repeatable, from, to, mover, target);
  make(from, to, mover, placed);
  const std::uint64_t child = node.key ^ table::keys::move_change(from, to, mover, target, placed);
  const int opponent = engine::opponent(node.s);
  const int d = node.d;
  const int alpha = found.alpha;
  std::optional<Busy> marked;
  if (sharing && d >= shallowest_shared) {
    marked.emplace(busy_key(child, d - 1));
  }
  // The reply's score at depth d - 1 in the window (low, high) of the move's.
  const auto reply = [&](int low, int high) {
    return across(gain, this->node(opponent, d - 1, across(gain, high), across(gain, low), child,
                                   node.ply + 1, next_repeatable));
  };
  int score;
  if (!found.searched) {
    score = reply(alpha, node.beta);
  } else {
    // A move after the first is most often no better: a null window shows
    // it, and only a move that proves better is searched again (principal
    // variation search).
    score = reply(alpha, alpha + 1);
    if (score > alpha && score < node.beta && !engine::search_stopped) {
      score = reply(score - 1, node.beta);
    }
  }
  take_back(from, to, mover, target, placed);
  if (engine::search_stopped) {
    return true;  // the reply tree was cut short: its score means nothing
  }
  found.searched = true;
  if (score > found.best) {
    found.best = score;
    found.from = from;
    found.to = to;
    if (score > found.alpha) {
      found.alpha = score;
      if (score >= node.beta) {
        if (target == 0 && placed == mover) {
          reward(node.s, d, node.ply, from, to);
        }
        return true;
      }
    }
  }
  return false;
}

int Searcher::finish(const Node& node, std::uint64_t table_key, Found& found) {
  found.best = with_stalemate(node.s, found.best, node.beta, node.ply);
  const Bound bound = found.best >= node.beta   ? Bound::lower
                      : found.best > node.alpha ? Bound::exact
                                                : Bound::upper;
  if (bound == Bound::upper) {
    found.from = found.to = 0;
  }
  if (node.d >= shallowest_kept) {
    table::store(table_key, node.d, bound, to_table(found.best, node.ply), found.from, found.to);
  }
  return found.best;
}

// Threads that share the tree divide a node's moves after the first
// (ABDADA): a move whose reply another thread is searching now waits until
// the others are done, by when its score is most often in the table.
bool Searcher::try_or_put_off(const Node& node, int from, int to, Found& found, PutOff& put_off) {
  if (sharing && node.d >= shallowest_shared && found.searched) {
    const int mover = board[from];
    int placed;
    gain_and_placed(from, to, placed);
    const std::uint64_t child =
        node.key ^ table::keys::move_change(from, to, mover, board[to], placed);
    if (Busy::searched_now(busy_key(child, node.d - 1))) {
      put_off.list[put_off.count++] = {static_cast<std::uint8_t>(from),
                                       static_cast<std::uint8_t>(to), 0};
      return false;
    }
  }
  return try_move(node, from, to, found);
}

bool Searcher::interior_moves(const Node& node, const table::Probe& hit, Found& found) {
  const bool table_move = hit.from != hit.to &&
                          moves::generates(pieces_, node.s, hit.from, hit.to) &&
                          (board[hit.to] & 7) != engine::king;
  const auto is_table_move = [&](int from, int to) {
    return table_move && from == hit.from && to == hit.to;
  };
  if (table_move && try_move(node, hit.from, hit.to, found)) {
    return true;
  }
  PutOff put_off{put_off_[node.ply].get()};
  if (moves::for_each_capture_by_gain(pieces_, node.s, [&](int from, int to) {
        return !is_table_move(from, to) && try_or_put_off(node, from, to, found, put_off);
      })) {
    return true;
  }
  Move* const list = lists_[node.ply].get();
  const int quiet = list_quiet_moves(node.s, node.ply, list, true);
  for (int i = 0; i < quiet; ++i) {
    bring_best_forward(list, i, quiet);
    if (!is_table_move(list[i].from, list[i].to) &&
        try_or_put_off(node, list[i].from, list[i].to, found, put_off)) {
      return true;
    }
  }
  for (int i = 0; i < put_off.count; ++i) {
    if (try_move(node, put_off.list[i].from, put_off.list[i].to, found)) {
      return true;
    }
  }
  return false;
}

int Searcher::node(int s, int d, int alpha, int beta, std::uint64_t key, int ply, bool repeatable) {
  if (d == 0) {
    return leaf(s, ply);
  }
  if (!counted()) {
    return engine::no_move;
  }
  if (repeatable && ply > 0 && game_->holds(key)) {
    return moves::draw_score(pieces_, s);
  }
  if (d == 1) {
    return with_stalemate(s, frontier(s, alpha, beta, ply), beta, ply);
  }
  // A node that may repeat the game's positions has a score of its game's positions.
  const std::uint64_t table_key = repeatable ? key ^ game_->signature() : key;
  const table::Probe hit = d >= shallowest_kept ? table::probe(table_key, d) : table::Probe{};
  const int stored = from_table(hit.score, ply);
  if ((hit.bound == Bound::exact) || (hit.bound == Bound::lower && stored >= beta) ||
      (hit.bound == Bound::upper && stored <= alpha)) {
    return stored;
  }
  if (bitboards::takes_king(pieces_, s)) {
    return mate_at(ply);
  }
  const Node at{s, d, alpha, beta, key, ply, repeatable};
  Found found{.best = -infinity, .alpha = alpha};
  if (interior_moves(at, hit, found) && engine::search_stopped) {
    return found.best;
  }
  return finish(at, table_key, found);
}

}  // namespace internal

}  // namespace alphabeta
