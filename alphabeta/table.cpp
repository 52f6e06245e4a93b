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
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace alphabeta::table {
namespace {

constexpr int entries_per_bucket = 4;

struct alignas(64) Bucket {
  std::uint64_t words[2 * entries_per_bucket];  // per entry: key ^ data, then data
};

// The bucket a search falls back on when no memory could be had at all.
Bucket fallback[1];

}  // namespace

// A table and what it lies in.
struct Storage {
  Bucket* buckets = fallback;
  std::uint64_t bucket_count = 1;
  void* memory = nullptr;  // what buckets lies in, when allocated
  std::size_t mib = default_mib;
  unsigned generation = 0;  // of the entries stored now, 0..255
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

// The bytes that the process may still take before the system refuses
// them, or kills it for them: what the kernel counts as available, and the
// room left under each memory cgroup limit from the process's own up. An
// allocation beyond this could succeed and then cost the process its life
// as the search first writes it.
std::uint64_t memory_left() {
  std::uint64_t left = std::numeric_limits<std::uint64_t>::max();
  const auto read_number = [](const std::string& path) -> std::optional<std::uint64_t> {
    std::ifstream file(path);
    std::string word;
    if (!(file >> word) || word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) {
      return std::nullopt;  // missing, or "max"
    }
    return std::stoull(word);
  };
  std::ifstream meminfo("/proc/meminfo");
  for (std::string name, unit; meminfo >> name;) {
    std::uint64_t kib = 0;
    meminfo >> kib >> unit;
    if (name == "MemAvailable:") {
      left = kib << 10;
    }
  }
  // Lines of /proc/self/cgroup: "0::/path" (version 2), "N:memory:/path"
  // (version 1).
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const bool v2 = line.starts_with("0::");
    const auto at = line.find(":memory:");
    if (!v2 && at == std::string::npos) {
      continue;
    }
    std::string path = line.substr(v2 ? 3 : at + 8);
    const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    const std::string limit_file = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const std::string usage_file = v2 ? "/memory.current" : "/memory.usage_in_bytes";
    for (;;) {
      const auto limit = read_number(root + path + limit_file);
      const auto usage = read_number(root + path + usage_file);
      if (limit && usage) {
        left = std::min(left, *limit > *usage ? *limit - *usage : 0);
      }
      if (path.empty() || path == "/") {
        break;
      }
      path.erase(path.rfind('/'));
    }
  }
  return left;
}

// Empties table, touching every page of it so that the search finds them
// all in place, split among threads threads.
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
  std::free(table.memory);
  table.memory = nullptr;
  table.buckets = fallback;
  table.bucket_count = 1;
}

// Gives table mib MiB, all empty and touched by threads threads, in place
// of what it held, which goes first; false when the memory cannot be had,
// with table then on the fallback bucket. Caller holds allocation.
bool allocate(Storage& table, std::size_t mib, unsigned threads) {
  const std::size_t size = mib << 20;
  const std::uint64_t held = table.memory == nullptr ? 0 : table.mib << 20;
  release(table);
  table.mib = mib;
  // The default size is taken as granted, without a look at the system.
  if (mib > default_mib && size > memory_left() + held) {
    return false;
  }
  // On huge pages where the system has them: far fewer misses of the TLB
  // for a table probed all over.
  void* const raw = std::aligned_alloc(huge_page, (size + huge_page - 1) / huge_page * huge_page);
  if (raw == nullptr) {
    return false;
  }
#ifdef MADV_HUGEPAGE
  madvise(raw, size, MADV_HUGEPAGE);
#endif
  table.memory = raw;
  table.buckets = static_cast<Bucket*>(raw);
  table.bucket_count = size / sizeof(Bucket);
  wipe(table, threads);
  return true;
}

}  // namespace

bool resize(std::size_t mib, unsigned threads) {
  if (mib < 1 || mib > largest_mib) {
    return false;
  }
  const std::lock_guard lock(allocation);
  if (session.memory != nullptr && session.mib == mib) {
    return true;
  }
  const std::size_t kept = session.mib;
  const bool done = allocate(session, mib, threads);
  if (!done && !allocate(session, kept, threads)) {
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
    allocate(session, session.mib, threads);
    allocated.store(true, std::memory_order_release);
  }
}

void clear(unsigned threads) {
  const std::lock_guard lock(allocation);
  if (session.memory == nullptr) {
    allocate(session, session.mib, threads);
    allocated.store(true, std::memory_order_release);
  } else {
    wipe(session, threads);
  }
  session.generation = 0;
}

Scratch::Scratch() : saved_(active), own_(std::make_unique<Storage>()) {
  const std::lock_guard lock(allocation);
  allocate(*own_, default_mib, 1);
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
    const int age = static_cast<int>((active->generation - generation_of(data)) & 0xff);
    const int worth = used ? depth_of(data) - 8 * age : std::numeric_limits<int>::min();
    if (worth < lowest) {
      slot = e;
      lowest = worth;
    }
  }
  const std::uint64_t data = pack(score, bound, depth, from, to, active->generation);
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
