// The memory left: /proc/meminfo, /proc/self/cgroup and the groups' files
// under /sys/fs/cgroup.
#include "platform/memory.h"

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

namespace platform {
namespace {

// The number a file starts with, or nothing (a missing file, "max").
std::optional<std::uint64_t> number_in(const std::string& path) {
  std::ifstream file(path);
  std::string word;
  // A successful read means word has at least one character, so word[0] exists. "max" fails the
  // digit test, and the caller then takes the group as having no limit.
  if (!(file >> word) || !std::isdigit(static_cast<unsigned char>(word[0]))) {
    return std::nullopt;
  }
  return std::stoull(word);
}

// The value of key in a file of "key value" lines (memory.stat), or 0.
std::uint64_t value_in(const std::string& path, const std::string& key) {
  std::ifstream file(path);
  std::uint64_t value = 0;
  for (std::string name; file >> name >> value;) {
    if (name == key) {
      return value;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t memory_left() {
  // Stays at this value when no source can be read; each cgroup limit below can only lower it.
  std::uint64_t left = std::numeric_limits<std::uint64_t>::max();
  std::ifstream meminfo("/proc/meminfo");
  for (std::string name, unit; meminfo >> name;) {
    std::uint64_t kib = 0;
    meminfo >> kib >> unit;
    if (name == "MemAvailable:") {
      // The value is in KiB: 2048 becomes 2097152 bytes.
      left = kib << 10;
    }
  }
  // Lines of /proc/self/cgroup: "0::/path" (version 2), "N:memory:/path"
  // (version 1, where other controllers may share the field).
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      continue;
    }
    // The added commas make the search match whole names only: "4:cpu,memory:/a" gives
    // ",cpu,memory,", while the empty field of "0::/a" gives ",,".
    const std::string controllers = ',' + line.substr(first + 1, second - first - 1) + ',';
    const bool v2 = controllers == ",,";
    if (!v2 && controllers.find(",memory,") == std::string::npos) {
      continue;
    }
    std::string path = line.substr(second + 1);
    const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    const std::string limit_file = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const std::string usage_file = v2 ? "/memory.current" : "/memory.usage_in_bytes";
    const std::string droppable = v2 ? "inactive_file" : "total_inactive_file";
    // A parent's limit binds its children too, so "/a/b" is followed by "/a" and then by the root,
    // each taking part in the minimum.
    for (;;) {
      const std::string group = root + path;
      const auto limit = number_in(group + limit_file);
      const auto usage = number_in(group + usage_file);
      if (limit && usage) {
        // With a limit of 100, usage of 80 and 30 droppable, used is 50 and the room 50. The files
        // are read one after another and may disagree, so both subtractions are kept from wrapping
        // below zero.
        const std::uint64_t used =
            *usage - std::min(*usage, value_in(group + "/memory.stat", droppable));
        left = std::min(left, *limit > used ? *limit - used : 0);
      }
      if (path.empty() || path == "/") {
        break;
      }
      path.erase(path.rfind('/'));
    }
  }
  return left;
}

void fit_allocation_to_limits() {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
  rlimit limit{};
  // The soft limit is the one enforced; without one the allocator keeps its default pools.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    mallopt(M_ARENA_MAX, 1);
  }
#endif
}

void give_back_memory() {
#if defined(__GLIBC__)
  // The 0 asks for no spare room to be kept at the top of the heap.
  malloc_trim(0);
#endif
}

}  // namespace platform
