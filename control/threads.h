// The helper threads of a search, kept from one search to the next so that
// a search need not wait for threads to start. One search at a time uses
// them, from the thread that runs it; their members belong to
// control/threads.cpp.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace control {

struct Helpers {
  Helpers() = default;
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers();  // ends them

  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex.
  // The task helpers may join now; each helper in a task holds it too.
  std::shared_ptr<const std::function<void()>> task;
  unsigned generation = 0;          // of task
  std::atomic<unsigned> posted{0};  // generation, also read without mutex
  bool open = false;                // helpers may still join the task
  std::size_t busy = 0;             // helpers in a task
  std::size_t wanted = 0;           // helpers past this many end
  // Whether input has come for the thread that reads the GUI's commands,
  // which waits for a core to read it; set before the first task, if at
  // all. The threads of a search then give their cores away, since with
  // more threads busy than free cores that thread would wait for the
  // system's next tick, milliseconds, before it could read a "stop".
  std::function<bool()> input_waits;
};

// Makes count helpers run, or as many as can be had; ends those beyond it.
void keep(Helpers& helpers, std::size_t count);

// Runs task on the calling thread and on every helper kept, and returns
// once the calling thread's has returned: helpers still in it are not
// waited for (one the system has taken off its core would hold the caller
// up), so task must own, or share the ownership of, what they use of it. A
// helper that wakes after the calling thread's task has returned stays out,
// so task must itself share out the work it stands for.
void share(Helpers& helpers, std::function<void()> task);

// Posts task for the helpers alone and returns at once: each helper kept
// may join it until the next share or settle. For work the calling thread
// joins later, through a share of the same work.
void post(Helpers& helpers, std::function<void()> task);

// Called by each thread of a search from time to time: while input waits,
// up to a millisecond, a helper sleeps in short steps, and the calling
// thread, which is to answer at once, gives its core only to threads that
// wait for it: a sleeping thread can take milliseconds to wake on a virtual
// machine.
enum class Way { sleep, yield };
void give_way(const Helpers& helpers, Way way);

// Closes the task posted or shared last to the helpers that have not
// joined it, and returns once no helper is in a task any more.
void settle(Helpers& helpers);

}  // namespace control
