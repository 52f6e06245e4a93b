// The table of bounds: buckets of four entries, one cache line each, read
// and written by every searching thread at once without a lock.
//
// An entry is two 64-bit words: its data (score, bound, depth, move,
// generation) and its key exclusive-or its data. A reader takes an entry
// only when the two words it loads give back the key it looks for, so an
// entry that another thread is writing at that moment (one word old, one
// new) is passed over rather than misread. The words are read and written
// through relaxed atomic references: the table orders nothing, and every
// entry it gives is exact for its key however it got there.
#include "alphabeta/table.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "engine/engine.h"

namespace alphabeta::table {
namespace {

constexpr int entries_per_bucket = 4;

struct alignas(64) Bucket {
  std::uint64_t words[2 * entries_per_bucket];  // per entry: key ^ data, then data
};

// The bucket a search falls back on when no memory could be had at all.
Bucket fallback[1];

// The table. Changed only while no search runs (resize, clear, the first
// use); read by every search.
Bucket* buckets = fallback;
std::uint64_t bucket_count = 1;
void* memory = nullptr;  // what buckets lies in, when allocated
std::size_t table_mib = default_mib;
unsigned generation = 0;  // of the entries stored now, 0..255

std::mutex allocation;
std::atomic<bool> allocated{false};

// The data word of an entry.
//   bits  0..15  score (two's complement)
//        16..17  bound
//        18..31  depth
//        32..39  from
//        40..47  to
//        48..55  generation
constexpr std::uint64_t pack(int score, Bound bound, int depth, int from, int to, unsigned gen) {
  return static_cast<std::uint16_t>(score) | static_cast<std::uint64_t>(bound) << 16 |
         static_cast<std::uint64_t>(depth) << 18 | static_cast<std::uint64_t>(from & 0xff) << 32 |
         static_cast<std::uint64_t>(to & 0xff) << 40 | static_cast<std::uint64_t>(gen & 0xff) << 48;
}

constexpr int score_of(std::uint64_t data) { return static_cast<std::int16_t>(data & 0xffff); }
constexpr Bound bound_of(std::uint64_t data) { return static_cast<Bound>(data >> 16 & 3); }
constexpr int depth_of(std::uint64_t data) { return static_cast<int>(data >> 18 & 0x3fff); }
constexpr int from_of(std::uint64_t data) { return static_cast<int>(data >> 32 & 0xff); }
constexpr int to_of(std::uint64_t data) { return static_cast<int>(data >> 40 & 0xff); }
constexpr unsigned generation_of(std::uint64_t data) {
  return static_cast<unsigned>(data >> 48 & 0xff);
}

static_assert(score_of(pack(-799, Bound::exact, 7, 3, 4, 9)) == -799);
static_assert(depth_of(pack(817, Bound::lower, largest_depth, 119, 0, 255)) == largest_depth);
static_assert(from_of(pack(0, Bound::upper, 1, 119, 7, 0)) == 119);

std::uint64_t load(std::uint64_t& word) {
  return std::atomic_ref<std::uint64_t>(word).load(std::memory_order_relaxed);
}

void save(std::uint64_t& word, std::uint64_t value) {
  std::atomic_ref<std::uint64_t>(word).store(value, std::memory_order_relaxed);
}

Bucket& bucket_for(std::uint64_t key) {
  // The high half of the key, scaled to the number of buckets (at most
  // 2^30), picks the bucket; the whole key checks the entry.
  return buckets[((key >> 32) * bucket_count) >> 32];
}

// Takes a table of mib MiB, all empty, in place of the one held; false when
// the memory cannot be had, with nothing changed. Caller holds allocation.
bool allocate(std::size_t mib) {
  const std::size_t size = mib << 20;
  // A large calloc comes as fresh pages, zero without being touched, so a
  // table costs no time before it is used; the extra line lets the buckets
  // start on a cache line.
  void* const raw = std::calloc(size + sizeof(Bucket), 1);
  if (raw == nullptr) {
    return false;
  }
  std::free(memory);
  memory = raw;
  const auto address = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (address + sizeof(Bucket) - 1) & ~(sizeof(Bucket) - 1);
  buckets = reinterpret_cast<Bucket*>(aligned);
  bucket_count = size / sizeof(Bucket);
  table_mib = mib;
  return true;
}

}  // namespace

bool resize(std::size_t mib) {
  if (mib < 1 || mib > largest_mib) {
    return false;
  }
  const std::lock_guard lock(allocation);
  if (!allocate(mib)) {
    return false;
  }
  allocated.store(true, std::memory_order_release);
  return true;
}

void ensure_allocated() {
  if (allocated.load(std::memory_order_acquire)) {
    return;
  }
  const std::lock_guard lock(allocation);
  if (!allocated.load(std::memory_order_relaxed)) {
    // Without the memory the search still runs, on the one fallback bucket.
    allocate(table_mib);
    allocated.store(true, std::memory_order_release);
  }
}

void clear() {
  const std::lock_guard lock(allocation);
  // Fresh memory is zero without being touched, which a large table wants;
  // without it, the table held is zeroed.
  if (memory == nullptr || !allocate(table_mib)) {
    std::memset(buckets, 0, bucket_count * sizeof(Bucket));
  }
}

void new_search() { generation = (generation + 1) & 0xff; }

int hashfull() {
  const std::uint64_t sampled_buckets = std::min<std::uint64_t>(bucket_count, 250);
  int used = 0;
  for (std::uint64_t b = 0; b < sampled_buckets; ++b) {
    for (int e = 0; e < entries_per_bucket; ++e) {
      const std::uint64_t data = load(buckets[b].words[2 * e + 1]);
      used += bound_of(data) != Bound::none && generation_of(data) == generation;
    }
  }
  return static_cast<int>(used * 1000 / (sampled_buckets * entries_per_bucket));
}

std::size_t bytes() { return table_mib << 20; }

Probe probe(std::uint64_t key, int depth) {
  Bucket& bucket = bucket_for(key);
  Probe found;
  int hint_from = 0;  // the move of an entry for the key at another depth
  int hint_to = 0;
  for (int e = 0; e < entries_per_bucket; ++e) {
    const std::uint64_t data = load(bucket.words[2 * e + 1]);
    if ((load(bucket.words[2 * e]) ^ data) != key || bound_of(data) == Bound::none) {
      continue;
    }
    if (depth_of(data) == depth) {
      found.bound = bound_of(data);
      found.score = score_of(data);
      found.from = from_of(data);
      found.to = to_of(data);
    } else if (from_of(data) != to_of(data)) {
      hint_from = from_of(data);
      hint_to = to_of(data);
    }
  }
  if (found.from == found.to) {
    found.from = hint_from;
    found.to = hint_to;
  }
  return found;
}

void store(std::uint64_t key, int depth, Bound bound, int score, int from, int to) {
  if (depth > largest_depth) {
    return;
  }
  Bucket& bucket = bucket_for(key);
  int slot = 0;
  int lowest = std::numeric_limits<int>::max();
  for (int e = 0; e < entries_per_bucket; ++e) {
    const std::uint64_t data = load(bucket.words[2 * e + 1]);
    const bool used = bound_of(data) != Bound::none;
    if (used && (load(bucket.words[2 * e]) ^ data) == key && depth_of(data) == depth) {
      slot = e;
      if (from == to) {
        // A bound without a move keeps the move found before.
        from = from_of(data);
        to = to_of(data);
      }
      break;
    }
    // Otherwise the entry replaced is the one that saves least work: an
    // empty one, else a shallow one from long ago.
    const int age = static_cast<int>((generation - generation_of(data)) & 0xff);
    const int worth = used ? depth_of(data) - 8 * age : std::numeric_limits<int>::min();
    if (worth < lowest) {
      slot = e;
      lowest = worth;
    }
  }
  const std::uint64_t data = pack(score, bound, depth, from, to, generation);
  save(bucket.words[2 * slot], key ^ data);
  save(bucket.words[2 * slot + 1], data);
}

namespace keys {

std::uint64_t of(const std::int8_t (&board)[128], int side) {
  std::uint64_t key = side == engine::black ? black_to_move : 0;
  for (int square = 0; square < 128; ++square) {
    if (engine::on_board(square)) {
      key ^= cell(square, board[square]);
    }
  }
  return key;
}

}  // namespace keys

}  // namespace alphabeta::table
