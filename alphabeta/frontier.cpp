// The frontier of chess-uci's search: a node at depth 1, whose replies are
// leaves, and its rules, by which it leaves a move unsearched where a bound
// on the move's score (what it gains, what it leaves capturable, whether
// the reply side surely keeps a move) shows that it cannot raise the
// window. Part of the Searcher (alphabeta/searcher.h), called by the node
// search alone.
#include <algorithm>
#include <optional>

#include "alphabeta/moves.h"
#include "alphabeta/searcher.h"
#include "engine/engine.h"

namespace alphabeta::internal {

using engine::board;

// The reply side's best capture is 0 or more while it has a move, so a move
// scores at most its gain: one that gains no more than the window's lower
// end cannot raise it, if the reply side surely keeps a move after a move
// to to (-1: any quiet move, asked for after).
bool Searcher::cannot_raise(int s, Frontier& found, int gain, int to) {
  if (gain > found.alpha) {
    return false;
  }
  if (!found.movers) {
    found.movers.emplace(pieces_, engine::opponent(s));
  }
  return found.movers->sure_after_move_to(to);
}

// Side s's captures at the frontier, by gain; true when the node is done
// (a cut, or a stop).
bool Searcher::frontier_captures(int s, int beta, int ply, Frontier& found) {
  bool done = false;
  moves::for_each_capture_by_gain(pieces_, s, [&](int from, int to) {
    const int mover = board[from];
    const int target = board[to];
    int placed;
    const int gain = gain_and_placed(from, to, placed);
    if (cannot_raise(s, found, gain, to)) {
      found.best = std::max(found.best, gain);
      // The captures still to come gain no more than this one.
      return found.movers->sure_after_any_move();
    }
    make(from, to, mover, placed);
    const int score = across(gain, leaf(engine::opponent(s), ply + 1));
    take_back(from, to, mover, target, placed);
    found.best = std::max(found.best, score);
    found.alpha = std::max(found.alpha, score);
    done = engine::search_stopped || found.alpha >= beta;
    return done;
  });
  return done;
}

// Lists side s's quiet moves at the frontier by history, but a move that
// leaves something worth more than the window's lower end capturable: it
// cannot raise it, scoring at most what it leaves, negated.
int Searcher::list_unthreatened_quiet_moves(int s, int ply, Frontier& found) {
  const moves::Threats threats(pieces_, s, std::max(1, -found.alpha));
  Move* const list = lists_[ply].get();
  int count = 0;
  const auto& history = history_->cuts[s == engine::black];
  moves::for_each_quiet_move(pieces_, s, [&](int from, int to) {
    if (const int left = threats.surely_left(from, to); left > 0) {
      found.best = std::max(found.best, -left);
      return;
    }
    list[count++] = {static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to),
                     history[history_index(from, to)].load(std::memory_order_relaxed)};
  });
  return count;
}

// Searches the count quiet moves listed at the frontier, best first, until
// a cut.
void Searcher::frontier_quiet_moves(int s, int beta, int ply, int count, Frontier& found) {
  Move* const list = lists_[ply].get();
  for (int i = 0; i < count; ++i) {
    bring_best_forward(list, i, count);
    const int from = list[i].from;
    const int to = list[i].to;
    const int mover = board[from];
    make(from, to, mover, mover);
    const int score = across(0, leaf(engine::opponent(s), ply + 1));
    take_back(from, to, mover, 0, mover);
    if (engine::search_stopped) {
      return;
    }
    found.best = std::max(found.best, score);
    if (score > found.alpha) {
      found.alpha = score;
      if (found.alpha >= beta) {
        reward(s, 1, ply, from, to);
        return;
      }
    }
  }
}

int Searcher::frontier(int s, int alpha, int beta, int ply) {
  if (bitboards::takes_king(pieces_, s)) {
    return mate_at(ply);
  }
  Frontier found{.best = -infinity, .alpha = alpha, .movers = std::nullopt};
  if (frontier_captures(s, beta, ply, found)) {
    return found.best;
  }
  // The other moves take nothing, so they score at most 0.
  if (cannot_raise(s, found, 0, -1) && found.movers->sure_after_quiet_move()) {
    return std::max(found.best, 0);
  }
  frontier_quiet_moves(s, beta, ply, list_unthreatened_quiet_moves(s, ply, found), found);
  return found.best;
}

}  // namespace alphabeta::internal
