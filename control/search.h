// The search one "go" runs: the engine's own search, deepened one ply at a
// time over the legal root moves, with the lines it reports (MultiPV,
// principal variations, progress) and what may stop it (the GUI's "stop",
// the clock, a node limit).
//
// A search runs on the thread that calls it, with helper threads that share
// each depth's work; each of them searches a copy of the position in its
// own engine. Other threads speak to a search only through Signals.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "rules/rules.h"

namespace control {

using Clock = std::chrono::steady_clock;

// The depth of the engine's own move choice: a search without "depth",
// "infinite" or "ponder" goes no deeper.
inline constexpr int engine_depth = 4;
// "infinite" and "ponder" deepen until stopped; this is only a bound.
inline constexpr int deepest = 99;

// What one search is asked for.
struct Request {
  int max_depth = engine_depth;
  int threads = 1;
  int multipv = 1;
  std::vector<rules::Move> search_moves;  // the root moves to search; empty for all
  std::optional<std::uint64_t> nodes;     // at most this many search calls (depth 1 aside)
  Clock::time_point started = Clock::now();
  // The search stops at deadline. A depth beyond the engine's own starts
  // only when it is predicted to end by target (at most the deadline).
  std::optional<Clock::time_point> deadline;
  std::optional<Clock::time_point> target;
  bool stopped = false;  // stopped before it began: it searches depth 1 only
  // The strength asked for (control/skill.h: 20 is full strength): the move
  // played is pick(root scores, skill_level, skill_seed).
  int skill_level = 20;
  std::uint64_t skill_seed = 0;
};

// What other threads share with the search, to stop it or change its
// limits: one for the whole run, used by one search after another. Depth 1
// always completes: a stop asked before it has ended takes effect once it
// has.
struct Signals {
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex.
  bool running = false;  // a search runs
  bool armed = false;    // past depth 1: a stop lowers the engine's node limit at once
  bool stop = false;     // a stop was asked for the running search
  bool closed = false;   // keep_time is to return
  int depth = 0;         // the depth being searched
  int max_depth = engine_depth;
  // When the running search must stop, in Clock ticks (no_deadline for
  // never). Written under mutex; the search also reads it without, between
  // small pieces of work.
  static constexpr Clock::rep no_deadline = Clock::duration::max().count();
  std::atomic<Clock::rep> deadline{no_deadline};
  std::atomic<Clock::rep> target{no_deadline};  // see Request::target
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

// The clock thread: stops each search at its deadline, until close.
void keep_time(Signals& signals);
void close(Signals& signals);

// The engine's position: its board and side to move.
struct Position {
  std::int8_t board[128];
  int side;
};

// The position held on the calling thread's engine globals.
Position current_position();

// What the search chose: nothing when the side to move has no legal move.
struct Result {
  std::optional<rules::Move> best;
  std::optional<rules::Move> ponder;  // the reply the engine expects, if any
};

// Threads that help searches, kept from one search to the next so that a
// search need not wait for threads to start; one search at a time uses
// them. They are started when a search first needs them, and stopped when
// this goes. Their members belong to control/search.cpp.
struct Helpers {
  Helpers() = default;
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers();

  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex.
  std::function<void()> task;  // what each helper does for the current depth
  unsigned generation = 0;     // of task
  bool open = false;           // helpers may still join the task
  std::size_t joined = 0;      // helpers that have joined it
  std::size_t finished = 0;    // helpers done with it
  bool closing = false;
};

// Receives each "info" line as the search sends it.
using Report = std::function<void(std::string_view)>;

// Runs the search begun with begin for position with game's rights, and
// reports as it goes. It runs on the calling thread, which it leaves
// holding position, with up to request.threads - 1 of helpers. Whatever
// their number, it reports the same lines (time and speed aside) and
// chooses the same move, unless a clock or a stop cuts it. A completed
// depth reports one line per MultiPV line; each depth searches the previous
// depth's best move first; when a limit cuts a depth, the move is the
// previous depth's choice unless the cut depth has already searched that
// move and found a better one (reported with "lowerbound").
Result search(const Position& position, const rules::GameState& game, const Request& request,
              Signals& signals, Helpers& helpers, const Report& report);

}  // namespace control
