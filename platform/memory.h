// How much memory the process may still take: what the system has
// available, and the room left under each memory cgroup limit it lies in.
#pragma once

#include <cstdint>

namespace platform {

// The bytes that the process may still take before the system refuses
// them, or kills it for them: the least of what the kernel counts as
// available (/proc/meminfo's MemAvailable) and the room under each memory
// cgroup limit from the process's own group up (version 1 and version 2),
// where a group's page cache that it may drop (its inactive files) counts
// as room. An allocation beyond this could succeed and then cost the
// process its life as it first writes the memory. The largest number where
// neither tells a limit.
std::uint64_t memory_left();

// Where the process's address space is limited (RLIMIT_AS), makes all its
// threads allocate from one pool: the C library's allocator would
// otherwise reserve 64 MiB of it for each thread's own pool, and, once no
// more fits, ask the system for each allocation and give it back at once,
// which makes a long line take seconds. Called before any other thread
// starts.
void fit_allocation_to_limits();

// Gives the system back the memory that the allocator holds free, as it
// would keep it for later: after a long line, so that the process holds
// what it uses. Takes about a millisecond.
void give_back_memory();

}  // namespace platform
