// The Repetitions: a game's positions (alphabeta/search.h): the
// positions a search may reach again, each a draw there, and the signature
// that keeps the table's entries of one game from any other's. Read by the
// node search.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "alphabeta/bitboards.h"
#include "alphabeta/search.h"
#include "alphabeta/split_mix.h"
#include "engine/engine.h"

namespace alphabeta {

Repetitions::Repetitions(std::vector<std::uint64_t> positions, std::uint64_t rights_squares)
    : positions_(std::move(positions)), rights_squares_(rights_squares) {
  std::sort(positions_.begin(), positions_.end());
  positions_.erase(std::unique(positions_.begin(), positions_.end()), positions_.end());
  // A hash of the set, never 0 for one that holds a position.
  std::uint64_t state = rights_squares_;
  signature_ = split_mix(state);
  for (const std::uint64_t position : positions_) {
    state ^= position;
    signature_ = signature_ * 0x100000001b3u ^ split_mix(state);
  }
  signature_ |= 1;
}

bool Repetitions::holds(std::uint64_t key) const {
  return std::binary_search(positions_.begin(), positions_.end(), key);
}

bool Repetitions::keeps_repeatable(int from, int to, int mover, int target) const {
  return target == 0 && !engine::is_pawn(mover & 7) &&
         ((bitboards::one(from) | bitboards::one(to)) & rights_squares_) == 0;
}

}  // namespace alphabeta
