// One chess-uci session's state, and what its threads do with it.
//
// The threads, and who may touch what:
// - the reading thread (the caller of run) reads the lines. It deals with
//   "quit", "stop" and "ponderhit" itself, and with "isready" when nothing
//   waits before it, so that these are answered at once whatever runs; it
//   queues every other command, or refuses it when the queue is full, and
//   never waits for the queue.
// - the command thread runs the queued commands in order (uci/commands.h).
//   It owns the game (a rules::Game) and the options, and waits for the
//   running search before a command that sets, shows or searches the
//   position; "eval" only reads the game, which no search touches (each
//   searches a copy), and so answers at once.
// - the search thread, started once for the session, waits for each "go"
//   (uci/go.h) the command thread hands it, runs it on the copy of the game
//   its request carries, in its own engine, with the helpers the Threads
//   option asks for, and sends its bestmove. Its threads stop it at its
//   deadline themselves. It runs "bench" too, which "stop" and "quit" end
//   as they end a search.
// Where a thread cannot be had, its work is done by the thread that would
// have started it. Session::mutex guards the queue, the state of the
// running "go" and what the clock has shown; lock order: Session::mutex,
// control::Signals::mutex, Replies::mutex. Session::search_mutex guards
// only the hand-over to the search thread, and nothing is locked inside it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "control/search.h"
#include "control/signals.h"
#include "control/threads.h"
#include "control/timeman.h"
#include "rules/rules.h"
#include "uci/options.h"
#include "uci/replies.h"

namespace uci {

using control::Clock;

// Why a line was refused.
enum class Refusal : std::uint8_t {
  none,
  too_long,  // longer than max_line
  memory,    // more than the memory left could hold, as it was read or run
  no_room,   // a "position" with no room in the queue, behind it
};

// How a refusal is said: "longer than 4194304 bytes", after "ignored a
// line" or "the last position line was".
std::string reason(Refusal refusal);

// What a line refused for refusal says in its turn: "info string ignored a
// line " and the reason.
std::string ignored_line(Refusal refusal);

// What a command that needs the position ("go" to search it, "eval" to
// evaluate it) says when the last "position" line was refused:
// "info string no position to search: the last position line was ...".
std::string no_position_to(std::string_view what, Refusal refusal);

// A command line for the command thread.
struct Command {
  std::string line;
  Clock::time_point received;
  std::uint64_t number = 0;  // in the order read, from 1
  bool is_position = false;
  Refusal refused = Refusal::none;  // a "position" line not read or held: no position is known
  // Written by the reading thread, under Session::mutex: a "position" after
  // this command was refused, so none is known once this is done.
  bool position_lost = false;
  // Said in the command's turn, before it runs: why its line was refused.
  // A refused line other than a "position" is only this, with no line.
  std::string notice;
  // A "go" that searches: its words, read once as the line is read.
  std::unique_ptr<control::GoLimits> go;
  // Written by the reading thread until the go's search begins.
  bool stopped = false;  // stopped before its search began: it searches depth 1 only
  std::optional<Clock::time_point> ponder_hit;  // when its ponderhit came, before its search began

  bool waits_for_stop() const { return go && (go->infinite || (go->ponder && !ponder_hit)); }
};

struct Session {
  Replies replies;
  control::Signals signals;
  std::mutex mutex;
  std::condition_variable arrived;  // a command was queued, or the input ended
  std::condition_variable taken;    // a command left the queue
  // Guarded by mutex.
  // The commands that wait, in order; while busy, the first is the one that
  // runs. Every command is queued and taken in constant time.
  std::deque<Command> queue;
  std::size_t queued_bytes = 0;       // the cost of all in queue
  bool busy = false;                  // the command thread runs the first
  Command* last_go = nullptr;         // the last "go" queued whose search has not begun
  std::uint64_t numbered = 0;         // commands read and numbered so far
  std::uint64_t stopped_through = 0;  // every "go" numbered up to this is stopped
  // "quit": every search stops at once, and no other begins; each "go"
  // still queued is answered at once with a legal move.
  bool quitting = false;
  bool input_ended = false;    // the queue gets no more commands
  bool commands_done = false;  // the command thread has ended
  bool searching = false;      // a search thread has not yet sent its bestmove
  bool holding = false;        // its bestmove waits for "stop" or "ponderhit"
  std::string held_bestmove;   // that bestmove, once the search is over
  bool pondering = false;      // it is a "go ponder" that has had no ponderhit
  control::GoLimits limits;    // of that "go", for its ponderhit
  control::Mover mover;        // whom it moves for
  long long move_overhead = control::default_move_overhead;  // what it assumed
  control::GameClock clock;  // what the GUI's clock has shown in this game
  // The game the GUI set up; each search takes a copy.
  rules::Game game = rules::start_game();
  // The game's positions since its last capture or pawn move, the one held
  // last: what a search may repeat.
  struct Seen {
    std::uint64_t key;
    std::uint64_t chess_key;  // position::Position::key
    unsigned castling;
    bool en_passant;  // an en passant to take
  };
  std::vector<Seen> since;
  Options options;
  std::string game_position;  // the last "position" line, to tell a new game from the next move
  Refusal position_unknown = Refusal::none;  // why the last "position" line was refused
  std::thread search_thread;                 // kept for the session, once it could be had
  control::Helpers helpers;                  // the search thread's
  // The hand-over of a go or a bench to the search thread, guarded by
  // search_mutex.
  std::mutex search_mutex;
  std::condition_variable search_changed;
  std::function<void()> next_search;  // handed over, not yet begun: a go's search, or a bench
  bool search_running = false;        // handed over, and not yet over
  bool search_thread_ending = false;  // the session is over: no search comes any more
  bool on_reading_thread = false;     // there is no command thread
};

// With session.mutex held: a bestmove held back goes now, and none is
// held from now on.
void release(Session& session);

// With session.mutex held: the running search stops, and its bestmove goes.
void stop_search(Session& session);

// Returns once no search runs: a search handed over has ended, helpers
// and all.
void wait_for_search(Session& session);

// The threads that empty the table: as many as search it.
unsigned table_threads(const Session& session);

}  // namespace uci
