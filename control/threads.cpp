// The helper threads: each waits for the next task, runs it, and ends when
// it is no longer wanted.
#include "control/threads.h"

#include <chrono>
#include <system_error>

namespace control {
namespace {

// How long a thread that waits for the others of a search looks again and
// again before it sleeps: waking a sleeping thread can take milliseconds
// (on a virtual machine), longer than the gaps between the pieces of work
// of a search. It gives its core away each time it looks.
constexpr auto spin_time = std::chrono::milliseconds(2);

// The longest a helper gives way in one call.
constexpr auto longest_give_way = std::chrono::milliseconds(1);

bool input_waits(const Helpers& helpers) { return helpers.input_waits && helpers.input_waits(); }

// Whether ready() came true within spin_time.
template <typename Ready>
bool spin_until(Ready ready) {
  const auto started = std::chrono::steady_clock::now();
  while (!ready()) {
    if (std::chrono::steady_clock::now() - started > spin_time) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

// Helper number index: does each task from the one after generation seen
// on, until the helpers kept are fewer than index + 1.
void help(Helpers& helpers, std::size_t index, unsigned seen) {
  std::unique_lock lock(helpers.mutex);
  for (;;) {
    lock.unlock();
    // Input that waits for a core ends the spin: the helper sleeps.
    spin_until([&] { return helpers.posted.load() != seen || input_waits(helpers); });
    lock.lock();
    helpers.changed.wait(lock,
                         [&] { return index >= helpers.wanted || helpers.generation != seen; });
    if (index >= helpers.wanted) {
      return;
    }
    seen = helpers.generation;
    if (!helpers.open) {
      continue;  // woken too late: the work is done
    }
    ++helpers.busy;
    std::shared_ptr<const std::function<void()>> task = helpers.task;
    lock.unlock();
    (*task)();
    task.reset();  // what it owns may go now, on this thread
    lock.lock();
    --helpers.busy;
    helpers.changed.notify_all();
  }
}

// Makes task the one helpers may join.
std::shared_ptr<const std::function<void()>> open_task(Helpers& helpers,
                                                       std::function<void()> task) {
  const auto shared = std::make_shared<const std::function<void()>>(std::move(task));
  {
    const std::lock_guard lock(helpers.mutex);
    helpers.task = shared;
    helpers.posted.store(++helpers.generation);
    helpers.open = true;
  }
  helpers.changed.notify_all();
  return shared;
}

}  // namespace

void keep(Helpers& helpers, std::size_t count) {
  const std::size_t running = helpers.threads.size();
  if (count < running) {
    {
      const std::lock_guard lock(helpers.mutex);
      helpers.wanted = count;
    }
    helpers.changed.notify_all();
    for (std::size_t i = count; i < running; ++i) {
      helpers.threads[i].join();
    }
    helpers.threads.resize(count);
    return;
  }
  std::unique_lock lock(helpers.mutex);
  for (std::size_t i = running; i < count; ++i) {
    helpers.wanted = i + 1;
    try {
      // Only the thread that shares work changes the generation.
      helpers.threads.emplace_back(help, std::ref(helpers), i, helpers.generation);
    } catch (const std::system_error&) {
      helpers.wanted = i;
      break;
    }
  }
}

Helpers::~Helpers() { control::keep(*this, 0); }

void post(Helpers& helpers, std::function<void()> task) {
  if (!helpers.threads.empty()) {
    open_task(helpers, std::move(task));
  }
}

void share(Helpers& helpers, std::function<void()> task) {
  if (helpers.threads.empty()) {
    task();
    return;
  }
  const std::shared_ptr<const std::function<void()>> shared = open_task(helpers, std::move(task));
  (*shared)();
  const std::lock_guard lock(helpers.mutex);
  helpers.open = false;
  helpers.task.reset();
}

void give_way(const Helpers& helpers, Way way) {
  const auto started = std::chrono::steady_clock::now();
  while (input_waits(helpers) && std::chrono::steady_clock::now() - started < longest_give_way) {
    if (way == Way::sleep) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    } else {
      std::this_thread::yield();
    }
  }
}

void settle(Helpers& helpers) {
  std::unique_lock lock(helpers.mutex);
  helpers.open = false;
  helpers.task.reset();
  const auto idle = [&] { return helpers.busy == 0; };
  if (!idle()) {
    lock.unlock();
    spin_until([&] {
      const std::lock_guard look(helpers.mutex);
      return idle();
    });
    lock.lock();
  }
  helpers.changed.wait(lock, idle);
}

}  // namespace control
