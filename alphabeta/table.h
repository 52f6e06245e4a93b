// The table of bounds that chess-uci's search keeps, shared by all its
// threads. An entry is keyed by the board, the side to move and the depth
// left, which alone decide a node's score, so every entry is exact for its
// key whoever stored it and whenever.
#pragma once

#include <cstddef>
#include <cstdint>

namespace alphabeta::table {

inline constexpr std::size_t default_mib = 16;
inline constexpr std::size_t largest_mib = 65536;

// Gives the table mib MiB (1 <= mib <= largest_mib), empty. Returns false,
// keeping the table as it was, when the memory cannot be had. No search may
// run meanwhile.
bool resize(std::size_t mib);

// A new search begins: what earlier ones stored may give way first.
void new_search();

// Empties the table. No search may run meanwhile.
void clear();

// How full the table is, in permille, from a sample of its entries, as the
// UCI "hashfull" reports it.
int hashfull();

}  // namespace alphabeta::table
