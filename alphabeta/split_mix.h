// SplitMix64, the generator whose every output is well mixed: for the
// table's Zobrist keys, the signature of a game's positions and the draws of
// the weaker levels.
#pragma once

#include <cstdint>

namespace alphabeta {

// The next number of SplitMix64's sequence from state, which it advances.
// States that differ in one bit, as one seed does from the next, give
// numbers that do not follow each other.
constexpr std::uint64_t split_mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace alphabeta
