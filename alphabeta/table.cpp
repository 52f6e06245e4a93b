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

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "platform/memory.h"

namespace alphabeta::table {
namespace {

constexpr int entries_per_bucket = 4;

struct alignas(64) Bucket {
  std::uint64_t words[2 * entries_per_bucket];  // per entry: key ^ data, then data
};

// The bucket a search falls back on when no memory could be had at all.
Bucket fallback[1];

}  // namespace

// Pages of a table written ahead of the search, by threads of their own:
// each takes the next part not yet taken, until all are done or it is told
// to stop. Writing a page this way (MADV_POPULATE_WRITE) leaves what it
// holds as it was, so the search may store in the table meanwhile.
struct Filler {
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> next{0};     // the first part not yet taken
  std::atomic<std::uint64_t> written{0};  // the parts written
  std::uint64_t parts = 0;                // in all
};

// A table and what it lies in.
struct Storage {
  Bucket* buckets = fallback;
  std::uint64_t bucket_count = 1;
  void* memory = nullptr;  // the mapping buckets lies in, when there is one
  std::size_t mapped = 0;  // its length
  std::size_t mib = default_mib;
  unsigned generation = 0;  // of the entries stored now, 0..255
  // Something may have been stored since the table was last empty.
  std::atomic<bool> written{false};
  Filler filler;

  Storage() = default;
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  ~Storage();
};

namespace {

// The session's table, and the one the search uses: the session's, or a
// scratch table while one lives. Changed only while no search runs
// (resize, clear, the first use, a scratch table); read by every search.
Storage session;
Storage* active = &session;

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
  return active->buckets[((key >> 32) * active->bucket_count) >> 32];
}

constexpr std::size_t huge_page = std::size_t{2} << 20;
// What a filling thread writes at a time: it looks whether to stop between
// two parts.
constexpr std::size_t fill_part = 8 * huge_page;

void stop_filling(Storage& table) {
  Filler& filler = table.filler;
  filler.stop.store(true, std::memory_order_relaxed);
  for (std::thread& thread : filler.threads) {
    thread.join();
  }
  filler.threads.clear();
  filler.stop.store(false, std::memory_order_relaxed);
}

// Starts writing table's pages ahead of the search with threads threads
// of their own, so that the search finds them in place. Where no thread
// can be had, or the system cannot write pages so, the search's first
// store in each page brings it in. No thread of table's may be running.
void start_filling(Storage& table, unsigned threads) {
  Filler& filler = table.filler;
  filler.parts = (table.mapped + fill_part - 1) / fill_part;
  filler.next.store(0, std::memory_order_relaxed);
  filler.written.store(0, std::memory_order_relaxed);
  const auto fill = [&table] {
    Filler& filler = table.filler;
    while (!filler.stop.load(std::memory_order_relaxed)) {
      const std::uint64_t part = filler.next.fetch_add(1, std::memory_order_relaxed);
      if (part >= filler.parts) {
        return;
      }
      const std::size_t from = part * fill_part;
#ifdef MADV_POPULATE_WRITE
      if (madvise(static_cast<char*>(table.memory) + from, std::min(fill_part, table.mapped - from),
                  MADV_POPULATE_WRITE) != 0) {
        return;
      }
      filler.written.fetch_add(1, std::memory_order_release);
#else
      return;
#endif
    }
  };
  threads = static_cast<unsigned>(std::clamp<std::uint64_t>(threads, 1, filler.parts));
  for (unsigned t = 0; t < threads; ++t) {
    try {
      filler.threads.emplace_back(fill);
    } catch (const std::system_error&) {
      break;
    }
  }
}

// Whether every page of table has been written ahead.
bool filled(Storage& table) {
  if (table.filler.written.load(std::memory_order_acquire) < table.filler.parts) {
    return false;
  }
  stop_filling(table);  // each has ended, or is about to
  return true;
}

// Empties table, writing zeros over every entry, split among threads
// threads. Every page is brought in.
void wipe(Storage& table, unsigned threads) {
  const std::uint64_t count = table.bucket_count;
  const auto wipe_part = [&table, count, threads](unsigned part) {
    const std::uint64_t from = count * part / threads;
    const std::uint64_t to = count * (part + 1) / threads;
    std::memset(static_cast<void*>(table.buckets + from), 0, (to - from) * sizeof(Bucket));
  };
  threads = static_cast<unsigned>(std::clamp<std::uint64_t>(threads, 1, count));
  std::vector<std::thread> others;
  for (unsigned part = 1; part < threads; ++part) {
    try {
      others.emplace_back(wipe_part, part);
    } catch (const std::system_error&) {
      wipe_part(part);  // no thread to be had: this one does the part
    }
  }
  wipe_part(0);
  for (std::thread& other : others) {
    other.join();
  }
}

void release(Storage& table) {
  stop_filling(table);
  if (table.memory != nullptr) {
    munmap(table.memory, table.mapped);
  }
  table.memory = nullptr;
  table.mapped = 0;
  table.buckets = fallback;
  table.bucket_count = 1;
  table.written.store(false, std::memory_order_relaxed);
}

// Gives table mib MiB, all empty, in place of what it held, which goes
// first, and has its pages written ahead by threads threads; false when the
// memory cannot be had, or would leave less than keep_free bytes to the
// rest of the process, with table then on the fallback bucket. Caller
// holds allocation.
//
// The memory is a new mapping: the system gives its pages as zeros, each
// as it is first written, so the table is empty at once, however large,
// and a search may begin while its pages are still being written.
bool allocate(Storage& table, std::size_t mib, unsigned threads, std::uint64_t keep_free) {
  const std::size_t size = mib << 20;
  release(table);
  table.mib = mib;
  // The default size is taken as granted, without a look at the system;
  // the room is looked at once the old table has gone.
  if (mib > default_mib) {
    const std::uint64_t left = platform::memory_left();
    if (keep_free > left || size > left - keep_free) {
      return false;
    }
  }
  // On huge pages where the system has them: far fewer misses of the TLB
  // for a table probed all over. A huge page more leaves room to align it.
  const std::size_t mapped = size + huge_page;
  void* const raw =
      mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    return false;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(raw);
  void* const aligned = reinterpret_cast<void*>((address + huge_page - 1) / huge_page * huge_page);
#ifdef MADV_HUGEPAGE
  madvise(aligned, size, MADV_HUGEPAGE);
#endif
  table.memory = raw;
  table.mapped = mapped;
  table.buckets = static_cast<Bucket*>(aligned);
  table.bucket_count = size / sizeof(Bucket);
  start_filling(table, threads);
  return true;
}

}  // namespace

Storage::~Storage() { stop_filling(*this); }

bool resize(std::size_t mib, unsigned threads, std::uint64_t keep_free) {
  if (mib < 1 || mib > largest_mib) {
    return false;
  }
  const std::lock_guard lock(allocation);
  if (session.memory != nullptr && session.mib == mib) {
    return true;
  }
  const std::size_t kept = session.mib;
  const bool done = allocate(session, mib, threads, keep_free);
  if (!done && !allocate(session, kept, threads, 0)) {
    // Not even the old size again: the first use tries once more.
    allocated.store(false, std::memory_order_release);
    return false;
  }
  allocated.store(true, std::memory_order_release);
  return done;
}

void ensure_allocated(unsigned threads) {
  if (allocated.load(std::memory_order_acquire)) {
    return;
  }
  const std::lock_guard lock(allocation);
  if (!allocated.load(std::memory_order_relaxed)) {
    // Without the memory the search still runs, on the one fallback bucket.
    allocate(session, session.mib, threads, 0);
    allocated.store(true, std::memory_order_release);
  }
}

void clear(unsigned threads) {
  const std::lock_guard lock(allocation);
  if (session.memory == nullptr) {
    allocate(session, session.mib, threads, 0);
    allocated.store(true, std::memory_order_release);
  } else if (session.written.load(std::memory_order_relaxed)) {
    if (filled(session)) {
      wipe(session, threads);  // in place already: zeros written over it
    } else {
      // Pages not yet in place are given back, to come again as zeros,
      // rather than brought in one by one to be written over.
      stop_filling(session);
      madvise(session.memory, session.mapped, MADV_DONTNEED);
      start_filling(session, threads);
    }
    session.written.store(false, std::memory_order_relaxed);
  }
  session.generation = 0;
}

Scratch::Scratch() : saved_(active), own_(std::make_unique<Storage>()) {
  const std::lock_guard lock(allocation);
  allocate(*own_, default_mib, 1, 0);
  active = own_.get();
}

Scratch::~Scratch() {
  const std::lock_guard lock(allocation);
  release(*own_);
  active = saved_;
}

void new_search() { active->generation = (active->generation + 1) & 0xff; }

int hashfull() {
  const Storage& table = *active;
  const std::uint64_t sampled_buckets = std::min<std::uint64_t>(table.bucket_count, 250);
  int used = 0;
  for (std::uint64_t b = 0; b < sampled_buckets; ++b) {
    for (int e = 0; e < entries_per_bucket; ++e) {
      const std::uint64_t data = load(table.buckets[b].words[2 * e + 1]);
      used += bound_of(data) != Bound::none && generation_of(data) == table.generation;
    }
  }
  return static_cast<int>(used * 1000 / (sampled_buckets * entries_per_bucket));
}

std::size_t bytes() { return session.mib << 20; }

std::size_t mib() { return session.mib; }

Probe probe(std::uint64_t key, int depth, Depths depths) {
  Bucket& bucket = bucket_for(key);
  Probe found;
  int found_depth = -1;
  int hint_from = 0;  // the move of an entry for the key at another depth
  int hint_to = 0;
  for (int e = 0; e < entries_per_bucket; ++e) {
    const std::uint64_t data = load(bucket.words[2 * e + 1]);
    if ((load(bucket.words[2 * e]) ^ data) != key || bound_of(data) == Bound::none) {
      continue;
    }
    const int at = depth_of(data);
    if (depths == Depths::exactly ? at == depth : at >= depth && at > found_depth) {
      found_depth = at;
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
    const int age = static_cast<int>((active->generation - generation_of(data)) & 0xff);
    const int worth = used ? depth_of(data) - 8 * age : std::numeric_limits<int>::min();
    if (worth < lowest) {
      slot = e;
      lowest = worth;
    }
  }
  const std::uint64_t data = pack(score, bound, depth, from, to, active->generation);
  if (!active->written.load(std::memory_order_relaxed)) {
    active->written.store(true, std::memory_order_relaxed);
  }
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
