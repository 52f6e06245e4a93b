// What other threads share with a running search, to stop it or change its
// limits: one Signals for the whole run, used by one search after another.
// The GUI's threads call the functions at the top; the search's own files
// (control/) call those at the bottom. No thread watches the clock: each
// thread of the search looks at the deadline in its poll, every 1,024
// search calls (alphabeta::poll).
//
// Depth 1 always completes: a stop asked before it has ended takes effect
// once it has. Lock order: Signals::mutex before anything a caller holds
// inside it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "alphabeta/search.h"

namespace control {

using Clock = std::chrono::steady_clock;

struct Request;

struct Signals {
  std::mutex mutex;
  // Guarded by mutex.
  bool running = false;  // a search runs
  bool armed = false;    // past depth 1: a stop lowers the engine's node limit at once
  bool stop = false;     // a stop was asked for the running search
  int depth = 0;         // the depth being searched
  int max_depth = 0;     // the deepest depth the running search may start
  // When the running search must stop, and when its depths beyond the
  // engine's own are to end by, in Clock ticks (no_deadline for never).
  // Written under mutex; the search also reads them without, between small
  // pieces of work.
  static constexpr Clock::rep no_deadline = Clock::duration::max().count();
  std::atomic<Clock::rep> deadline{no_deadline};
  std::atomic<Clock::rep> target{no_deadline};
  // The node limits of the threads that search (each thread's own
  // engine::node_limit), all lowered to 0 once a stop takes effect.
  std::vector<std::atomic<std::uint64_t>*> node_limits;
  std::atomic<bool> stopping{false};
};

// Readies signals for a search of request, which must follow at once on
// some thread: from now on the functions below act on it.
void begin(Signals& signals, const Request& request);

// Stops the running search (from any thread): at once, or right after
// depth 1. Does nothing when no search runs.
void request_stop(Signals& signals);

// Sets the time by which the running search must stop, and the target its
// depths are to end by (any thread).
void set_deadline(Signals& signals, Clock::time_point deadline, Clock::time_point target);

// Lowers the deepest depth the running search may start (any thread); a
// search already deeper is stopped.
void limit_depth(Signals& signals, int max_depth);

// For the search itself.

// Whether the search may start depth d: not when it is stopped or past
// its deadline, nor beyond its deepest depth; records it as the depth
// searched. Depth 1 always runs.
bool may_start(Signals& signals, int d);

// Depth 1 is done: from now on a stop takes effect at once.
void arm(Signals& signals);

// The search is over.
void end(Signals& signals);

// Lets the calling thread make at most budget more search calls, unless
// the search is being stopped.
void allow(Signals& signals, std::uint64_t budget);

// While one lives, the calling thread's poll runs check, then the poll it
// was made over: each part of a search adds what it watches, with the
// context it needs, and the parts nest as the calls that make them do.
template <typename Check>
class OnPoll final : public alphabeta::Poll {
 public:
  explicit OnPoll(Check check) : check_(std::move(check)), outer_(alphabeta::poll) {
    alphabeta::poll = this;
  }
  ~OnPoll() { alphabeta::poll = outer_; }
  OnPoll(const OnPoll&) = delete;
  OnPoll& operator=(const OnPoll&) = delete;

  void operator()() override {
    check_();
    if (outer_ != nullptr) {
      (*outer_)();
    }
  }

 private:
  Check check_;
  alphabeta::Poll* outer_;
};

// The calling thread searches for signals' search until the object goes: a
// stop reaches its node limit, and its poll stops the search once the
// deadline has passed.
class Searching {
 public:
  explicit Searching(Signals& s);
  ~Searching();
  Searching(const Searching&) = delete;
  Searching& operator=(const Searching&) = delete;

 private:
  struct Deadline {
    Signals& signals;
    void operator()() const;
  };
  Signals& signals_;
  OnPoll<Deadline> deadline_;
};

}  // namespace control
