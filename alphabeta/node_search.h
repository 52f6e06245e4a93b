// The node search that both of chess-uci's functions share, internal to
// alphabeta/: fail-soft negamax alpha-beta at a node of depth 1 or more,
// with the transposition table's bounds and move, principal-variation
// search (a null window after the first move), ABDADA's division of a
// node's moves among the threads that share the tree, the history's reward
// at a cut and the bound kept in the table. What differs between the
// functions is the Function it is a template on, chosen once per search:
// the material function (alphabeta/searcher.h's Searcher: the engine's
// moves and scores on its board) or full chess (alphabeta/chess_search.cpp:
// every legal move of a position::Position, the evaluation through a
// quiescence search). A Function gives:
//
//   Node, with d, alpha, beta and ply; Move;
//   shallowest_kept: the shallowest depth whose bounds the table keeps;
//   has_frontier: whether depth 1 is a search of its own (frontier);
//   leaf(node): the score at depth 0;
//   counted(): counts a search call, false once the node limit is reached;
//   ended(node): the score of a node that its rules end before its moves;
//   table_key(node), before_moves(node): the key it is kept by, and a
//   score it has once the table has no bound for it;
//   for_each_move(node, hit, try_move): its moves in order, the table's
//   move first, each given to try_move until that says the node is done;
//   child_id(node, move): what marks the move's reply as being searched;
//   make(node, move), take_back(made), reply(node, made, low, high,
//   reduce): the move made, the move's score from the reply's search with
//   the move's window (low, high), reduce plies less deep, the move taken
//   back; reduction(node, made, count): how many plies less a move after
//   count others is searched at first (0 in an exact function);
//   probe_depths: the table's entries whose bounds the node takes;
//   quiet(made), reward(node, move): a move that takes nothing, rewarded at
//   a cut;
//   settle(node, best, searched): the node's score once its moves are
//   done, where none was legal among them (mate, stalemate) or the
//   function's rules have more to say;
//   table_move(move): the move as the table keeps it (from, to).
#pragma once

#include <array>
#include <optional>

#include "alphabeta/search.h"
#include "alphabeta/searcher.h"
#include "alphabeta/table.h"
#include "engine/engine.h"

namespace alphabeta::internal {

template <class Function>
int node(Function& f, const typename Function::Node& n);

// What a node has found so far: its best score, the move that gave it, and
// alpha, raised as moves score above it.
template <class Move>
struct Best {
  int best = -infinity;
  int alpha;
  Move move{};
  bool searched = false;  // whether any move has been searched yet
  int count = 0;          // the moves searched
};

// Searches the node's move with the window of found; true when the node
// needs no more moves (a cut, or a stop).
template <class Function>
bool try_move(Function& f, const typename Function::Node& n, const typename Function::Move& move,
              Best<typename Function::Move>& found) {
  std::optional<Busy> marked;
  if (sharing && n.d >= shallowest_shared_depth) {
    marked.emplace(busy_key(f.child_id(n, move), n.d - 1));
  }
  const auto made = f.make(n, move);
  const int alpha = found.alpha;
  // A selective function searches some moves less deep at first: one that
  // then proves better is searched again to its full depth.
  const int reduction = found.searched ? f.reduction(n, made, found.count) : 0;
  int score;
  if (!found.searched) {
    score = f.reply(n, made, alpha, n.beta, 0);
  } else {
    // A move after the first is most often no better: a null window shows
    // it, and only a move that proves better is searched again.
    score = f.reply(n, made, alpha, alpha + 1, reduction);
    if (reduction > 0 && score > alpha && !engine::search_stopped) {
      score = f.reply(n, made, alpha, alpha + 1, 0);
    }
    if (score > alpha && score < n.beta && !engine::search_stopped) {
      score = f.reply(n, made, score - 1, n.beta, 0);
    }
  }
  f.take_back(made);
  if (engine::search_stopped) {
    return true;  // the reply tree was cut short: its score means nothing
  }
  found.searched = true;
  ++found.count;
  if (score > found.best) {
    found.best = score;
    found.move = move;
    if (score > found.alpha) {
      found.alpha = score;
      if (score >= n.beta) {
        if (f.quiet(made)) {
          f.reward(n, move);
        }
        return true;
      }
    }
  }
  return false;
}

template <class Function>
int node(Function& f, const typename Function::Node& n) {
  using Move = typename Function::Move;
  if (n.d == 0) {
    return f.leaf(n);
  }
  if (!f.counted()) {
    return engine::no_move;
  }
  if (const std::optional<int> ended = f.ended(n)) {
    return *ended;
  }
  if constexpr (Function::has_frontier) {
    if (n.d == 1) {
      return f.frontier(n);
    }
  }
  const std::uint64_t key = f.table_key(n);
  const table::Probe hit = n.d >= Function::shallowest_kept
                               ? table::probe(key, n.d, Function::probe_depths)
                               : table::Probe{};
  const int stored = from_table(hit.score, n.ply);
  if ((hit.bound == table::Bound::exact) ||
      (hit.bound == table::Bound::lower && stored >= n.beta) ||
      (hit.bound == table::Bound::upper && stored <= n.alpha)) {
    return stored;
  }
  if (const std::optional<int> early = f.before_moves(n)) {
    return *early;
  }
  Best<Move> found{.alpha = n.alpha};
  // Threads that share the tree divide a node's moves after the first
  // (ABDADA): a move whose reply another thread is searching now waits
  // until the others are done, by when its score is most often in the table.
  Move* const put_off = f.put_off_list(n);
  int put_off_count = 0;
  const bool divides = sharing && n.d >= shallowest_shared_depth;
  bool done = f.for_each_move(n, hit, [&](const Move& move) {
    if (divides && found.searched && Busy::searched_now(busy_key(f.child_id(n, move), n.d - 1))) {
      put_off[put_off_count++] = move;
      return false;
    }
    return try_move(f, n, move, found);
  });
  for (int i = 0; !done && i < put_off_count; ++i) {
    done = try_move(f, n, put_off[i], found);
  }
  if (done && engine::search_stopped) {
    return found.best;
  }
  found.best = f.settle(n, found.best, found.searched);
  const table::Bound bound = found.best >= n.beta   ? table::Bound::lower
                             : found.best > n.alpha ? table::Bound::exact
                                                    : table::Bound::upper;
  if (n.d >= Function::shallowest_kept) {
    const auto [from, to] =
        bound == table::Bound::upper ? std::pair{0, 0} : f.table_move(found.move);
    table::store(key, n.d, bound, to_table(found.best, n.ply), from, to);
  }
  return found.best;
}

}  // namespace alphabeta::internal
