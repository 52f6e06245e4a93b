// The helper threads: each waits for the next task, runs it, and ends when
// it is no longer wanted.
#include "control/threads.h"

#include <system_error>

namespace control {
namespace {

// Helper number index: does each task from the one after generation seen
// on, until the helpers kept are fewer than index + 1.
void help(Helpers& helpers, std::size_t index, unsigned seen) {
  std::unique_lock lock(helpers.mutex);
  for (;;) {
    helpers.changed.wait(lock,
                         [&] { return index >= helpers.wanted || helpers.generation != seen; });
    if (index >= helpers.wanted) {
      return;
    }
    seen = helpers.generation;
    if (!helpers.open) {
      continue;  // woken too late: the work is done
    }
    ++helpers.joined;
    const std::function<void()>& task = *helpers.task;
    lock.unlock();
    task();
    lock.lock();
    ++helpers.finished;
    helpers.changed.notify_all();
  }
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

void share(Helpers& helpers, const std::function<void()>& task) {
  if (helpers.threads.empty()) {
    task();
    return;
  }
  {
    const std::lock_guard lock(helpers.mutex);
    helpers.task = &task;
    ++helpers.generation;
    helpers.open = true;
    helpers.joined = 0;
    helpers.finished = 0;
  }
  helpers.changed.notify_all();
  task();
  std::unique_lock lock(helpers.mutex);
  helpers.open = false;
  helpers.changed.wait(lock, [&] { return helpers.finished == helpers.joined; });
  helpers.task = nullptr;
}

}  // namespace control
