// The move ordering of chess-uci's search, which changes how soon its scores
// come and never a score: the quiet moves listed by the killer moves of
// their ply, then by the history heuristic, both rewarded at a cut, and the
// pick of the next move to try. Part of the Searcher (alphabeta/searcher.h),
// used by the node search and the frontier.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "alphabeta/moves.h"
#include "alphabeta/searcher.h"
#include "engine/engine.h"

namespace alphabeta::internal {

namespace {

// The order of the moves that take nothing: the killers, then the others
// by their history, which stays below the killers.
constexpr int killer_order = 19000;
static_assert(History::most < killer_order - 1);

constexpr std::uint16_t packed(int from, int to) {
  return static_cast<std::uint16_t>(from | to << 8);
}

}  // namespace

// Puts the move of highest order among list[i..count) at list[i]: by
// picking it for the first few, which most often decide the node, then
// by sorting the rest once.
void bring_best_forward(Move* list, int i, int count) {
  constexpr int picked = 3;
  if (i < picked) {
    int pick = i;
    for (int j = i + 1; j < count; ++j) {
      if (list[j].order > list[pick].order) {
        pick = j;
      }
    }
    std::swap(list[i], list[pick]);
  } else if (i == picked) {
    std::sort(list + i, list + count,
              [](const Move& a, const Move& b) { return a.order > b.order; });
  }
}

int Searcher::list_quiet_moves(int s, int ply, Move* list, bool use_killers) const {
  int count = 0;
  const auto& history = history_->cuts[s == engine::black];
  const auto& killers = killers_[ply];
  moves::for_each_quiet_move(pieces_, s, [&](int from, int to) {
    int order = history[history_index(from, to)].load(std::memory_order_relaxed);
    if (use_killers && packed(from, to) == killers[0]) {
      order = killer_order;
    } else if (use_killers && packed(from, to) == killers[1]) {
      order = killer_order - 1;
    }
    list[count++] = {static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to),
                     static_cast<std::int16_t>(order)};
  });
  return count;
}

void Searcher::reward(int s, int d, int ply, int from, int to) {
  auto& killers = killers_[ply];
  const std::uint16_t killer = packed(from, to);
  if (killers[0] != killer) {
    killers[1] = killers[0];
    killers[0] = killer;
  }
  history_->reward(s == engine::black, history_index(from, to), d);
}

}  // namespace alphabeta::internal

namespace alphabeta {

void History::reward(int side, int index, int d) {
  // Threads that share the table may lose each other's updates, which
  // changes only the order; but a halving lost so may leave an entry a
  // reward above most_history, and with many threads rewarding it at once,
  // more. So a reward stops at most, which one thread's rewards never pass:
  // at any thread count an entry stays below the killers and within the
  // int16_t.
  auto& table = cuts[side];
  std::atomic<std::int16_t>& entry = table[index];
  const int rewarded =
      std::min(entry.load(std::memory_order_relaxed) + std::min(d * d, most_reward), most);
  entry.store(static_cast<std::int16_t>(rewarded), std::memory_order_relaxed);
  if (rewarded > most_history) {
    for (std::atomic<std::int16_t>& h : table) {
      h.store(static_cast<std::int16_t>(h.load(std::memory_order_relaxed) / 2),
              std::memory_order_relaxed);
    }
  }
}

}  // namespace alphabeta
