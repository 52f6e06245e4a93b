// The signals between a running search and the threads that may stop it.
#include "control/signals.h"

#include <algorithm>

#include "control/search.h"
#include "engine/engine.h"

namespace control {
namespace {

// With signals.mutex held: from now on every searching thread's node limit
// stays at 0.
void stop_threads(Signals& signals) {
  // Set before the limits are lowered, while allow stores its limit before reading this flag:
  // whichever order the two threads run in, a limit granted during a stop still ends at 0.
  signals.stopping.store(true);
  for (std::atomic<std::uint64_t>* limit : signals.node_limits) {
    limit->store(0);
  }
}

// With signals.mutex held.
void stop_running(Signals& signals) {
  if (signals.running) {
    signals.stop = true;
    // Before arm the stop is only recorded, which lets depth 1 finish; arm then acts on it.
    if (signals.armed) {
      stop_threads(signals);
    }
  }
}

Clock::rep ticks_of(Clock::time_point time) { return time.time_since_epoch().count(); }

}  // namespace

void begin(Signals& signals, const Request& request) {
  const std::lock_guard lock(signals.mutex);
  signals.running = true;
  signals.armed = false;
  signals.stop = request.stopped;
  signals.stopping.store(false);
  signals.depth = 0;
  signals.max_depth = request.max_depth;
  const Clock::rep deadline = request.deadline ? ticks_of(*request.deadline) : Signals::no_deadline;
  signals.deadline.store(deadline);
  // The target never exceeds the deadline. With no target given the two are equal, which
  // time_allows takes as leave to search until the deadline.
  signals.target.store(request.target ? std::min(ticks_of(*request.target), deadline) : deadline);
}

void request_stop(Signals& signals) {
  const std::lock_guard lock(signals.mutex);
  stop_running(signals);
}

void set_deadline(Signals& signals, Clock::time_point deadline, Clock::time_point target) {
  const std::lock_guard lock(signals.mutex);
  signals.deadline.store(ticks_of(deadline));
  signals.target.store(ticks_of(std::min(target, deadline)));
}

void limit_depth(Signals& signals, int max_depth) {
  const std::lock_guard lock(signals.mutex);
  signals.max_depth = max_depth;
  // With max_depth 6, a search in depth 7 is stopped, while one in depth 6 finishes it and
  // may_start then refuses 7.
  if (signals.depth > max_depth) {
    stop_running(signals);
  }
}

bool may_start(Signals& signals, int d) {
  const std::lock_guard lock(signals.mutex);
  // Past the deadline, whether or not a poll has seen it yet.
  const bool late = ticks_of(Clock::now()) >= signals.deadline.load();
  if (((signals.stop || late) && d > 1) || d > signals.max_depth) {
    return false;
  }
  signals.depth = d;
  return true;
}

void arm(Signals& signals) {
  const std::lock_guard lock(signals.mutex);
  signals.armed = true;
  if (signals.stop) {
    stop_threads(signals);
  }
}

void end(Signals& signals) {
  const std::lock_guard lock(signals.mutex);
  // Later stop requests now do nothing, but stopping keeps its value until the next begin, so
  // helpers still finishing stay stopped.
  signals.running = false;
}

void allow(Signals& signals, std::uint64_t budget) {
  const std::uint64_t calls = engine::search_calls;
  // The limit is an absolute count of calls: after 5000 calls, a budget of 1000 gives 6000.
  // Comparing by subtraction keeps the sum from overflowing.
  engine::node_limit.store(budget < engine::no_node_limit - calls ? calls + budget
                                                                  : engine::no_node_limit);
  if (signals.stopping.load()) {
    engine::node_limit.store(0);
  }
  engine::search_stopped = false;
}

void Searching::Deadline::operator()() const {
  if (ticks_of(Clock::now()) >= signals.deadline.load(std::memory_order_relaxed)) {
    request_stop(signals);
  }
}

Searching::Searching(Signals& s) : signals_(s), deadline_(Deadline{s}) {
  const std::lock_guard lock(signals_.mutex);
  signals_.node_limits.push_back(&engine::node_limit);
}

Searching::~Searching() {
  const std::lock_guard lock(signals_.mutex);
  // Removed under the mutex, so that stop_threads cannot write through the pointer once this
  // thread has gone. The limit is reset afterwards, when no stop can lower it again.
  std::erase(signals_.node_limits, &engine::node_limit);
  engine::node_limit.store(engine::no_node_limit);
}

}  // namespace control
