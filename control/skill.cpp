// The levels' depth caps, their draw among the best root moves, and the
// ratings of UCI_Elo.
#include "control/skill.h"

#include <algorithm>

#include "alphabeta/split_mix.h"

namespace control {
namespace {

// A well-mixed 64-bit number from x: seeds that differ in one bit, as one
// move's does from the next, give draws that do not follow each other.
std::uint64_t mixed(std::uint64_t x) { return alphabeta::split_mix(x); }

}  // namespace

Level level_of(int level) { return levels[std::clamp(level, weakest_level, strongest_level)]; }

std::size_t pick(std::span<const int> ranked, int level, std::uint64_t seed) {
  const int margin = level_of(level).margin;
  if (margin == 0 || ranked.empty()) {
    return 0;
  }
  const int lowest = ranked[0] - margin;
  const auto candidates = static_cast<std::size_t>(
      std::find_if(ranked.begin(), ranked.end(), [lowest](int score) { return score < lowest; }) -
      ranked.begin());
  return static_cast<std::size_t>(mixed(seed ^ mixed(static_cast<std::uint64_t>(level))) %
                                  candidates);
}

int level_for_elo(int elo) {
  elo = std::clamp(elo, lowest_elo, highest_elo);
  const auto above =
      std::upper_bound(std::begin(elo_levels), std::end(elo_levels), elo,
                       [](int rating, const EloLevel& at) { return rating < at.elo; });
  if (above == std::end(elo_levels)) {
    return elo_levels[std::size(elo_levels) - 1].level;
  }
  const EloLevel& below = *(above - 1);
  return below.level + (above->level - below.level) * (elo - below.elo) / (above->elo - below.elo);
}

}  // namespace control
