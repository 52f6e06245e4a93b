// The transposition table of chess-uci's search: bounds on node scores,
// shared by all its threads, and the Zobrist keys that index it. An entry is
// keyed by the board, the side to move and the depth left, which alone
// decide a node's score, and for a node that may repeat a game's positions
// by that game's Repetitions too (alphabeta/search.h); the search stores a mate
// score counted from the entry's node, not from its own root. So every
// entry is exact for its key whoever stored it and whenever.
// Written by the alphabeta module; the UCI front end (uci/) sizes and clears
// it, and control/ starts a new generation for each search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "alphabeta/split_mix.h"
#include "alphabeta/square_bits.h"

namespace alphabeta::table {

inline constexpr std::size_t default_mib = 16;
inline constexpr std::size_t largest_mib = 65536;

// Gives the table mib MiB (1 <= mib <= largest_mib), empty at once, its
// pages then written in the background by threads threads of their own, so
// that the search finds them in place (a search may begin meanwhile); the
// table held goes first. A size the table has already is no change. Returns
// false, keeping the size held (emptied), when the memory cannot be had, or
// would leave less than keep_free bytes to the rest of the process under
// what the system and the process's memory cgroups have left once the old
// table has gone (platform/memory.h), or mib is out of that range. No
// search may run meanwhile.
bool resize(std::size_t mib, unsigned threads = 1, std::uint64_t keep_free = 0);

// Empties the table, split among threads threads: nothing to do where
// nothing was stored since it was last empty. No search may run meanwhile.
void clear(unsigned threads = 1);

// Starts a new generation, and hashfull counts only the entries stored
// since. A bound whose key and depth its bucket does not hold replaces the
// entry there that saves the least work: an empty one, else the one whose
// depth less 8 for each generation since it was stored is lowest. Meant for the
// start of each search; no search may run meanwhile.
void new_search();

// How full the table is, in permille, from a sample of its entries, as the
// UCI "hashfull" reports it: the entries of the current generation among the
// first thousand.
int hashfull();

// The table's size in bytes, and in MiB (its default until first used or
// resized).
std::size_t bytes();
std::size_t mib();

// Makes sure the table has its memory, its pages written by threads
// threads as resize writes them: the default size on first use. Any thread may call it, before it
// probes or stores.
void ensure_allocated(unsigned threads = 1);

struct Storage;

// While one lives, the search uses an empty table of the default size made
// for it, and the table held before is left as it was, for a search that
// must not depend on the searches before it nor change what they leave. No
// search may run while one is made or goes.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

 private:
  Storage* saved_;
  std::unique_ptr<Storage> own_;
};

// What an entry says about its node's score.
enum class Bound : std::uint8_t {
  none,   // no entry
  upper,  // the score is at most this
  lower,  // the score is at least this
  exact,
};

// What the table holds for a key and a depth.
struct Probe {
  Bound bound = Bound::none;  // for the key at this depth (Depths)
  int score = 0;
  // The best move an entry for the key holds, at this depth if it has one,
  // else at another; from == to when there is none.
  int from = 0;
  int to = 0;
};

// Which entries a probe gives the bound of: the one at exactly its depth
// (an exact search, whose scores differ from depth to depth), or the
// deepest at its depth or more (a selective one, for which a deeper bound
// serves as well).
enum class Depths { exactly, at_least };

Probe probe(std::uint64_t key, int depth, Depths depths = Depths::exactly);

// Stores a bound for (key, depth), with the move that gave it (from == to
// for none). Depths beyond largest_depth are not stored.
void store(std::uint64_t key, int depth, Bound bound, int score, int from, int to);
inline constexpr int largest_depth = 0x3fff;

// Zobrist keys: a position's key is the exclusive or of the key of each
// occupied cell (by square and cell code) and, when black is to move, of
// black_to_move.
namespace keys {

// A cell code's index among the keys: white's pieces are 9..15, black's
// 1..7, an empty cell 0.
constexpr int code_index(int cell) { return cell & 15; }

// The key of each cell code on each square; an empty cell's is 0, so that
// a move changes a key by the keys of what leaves and enters its squares.
inline constexpr auto cell_keys = [] {
  std::array<std::array<std::uint64_t, 16>, 64> keys{};
  std::uint64_t state = 0x2545f4914f6cdd1du;
  for (auto& square : keys) {
    for (std::size_t code = 1; code < square.size(); ++code) {
      square[code] = split_mix(state);
    }
  }
  return keys;
}();

inline constexpr std::uint64_t black_to_move = 0xd1b54a32d192ed03u;

constexpr std::uint64_t cell(int square, int code) {
  return cell_keys[bitboards::bit_of(square)][code_index(code)];
}

// What a move changes a key by: the mover leaves from, the target leaves
// to and placed (the mover, or the queen it promotes to) enters it, and the
// other side is to move.
constexpr std::uint64_t move_change(int from, int to, int mover, int target, int placed) {
  return black_to_move ^ cell(from, mover) ^ cell(to, target) ^ cell(to, placed);
}

// The key of a whole position, side being the side to move.
std::uint64_t of(const std::int8_t (&board)[128], int side);

}  // namespace keys

}  // namespace alphabeta::table
