// The session's threads: the reading thread's loop (run), the command queue
// between it and the command thread, quit and stop, and a GUI that has gone.
#include "uci/session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

#include "alphabeta/table.h"
#include "platform/output.h"
#include "uci/commands.h"
#include "uci/go.h"
#include "uci/parse.h"
#include "uci/uci.h"

namespace uci {
namespace {

// What a queued command counts against the queue's bound: no less than
// what it holds, a go's limits included.
static_assert(sizeof(Command) <= queued_command_bytes);
std::size_t cost(const Command& command) {
  std::size_t bytes = queued_command_bytes + command.line.size();
  if (command.go) {
    bytes += sizeof(control::GoLimits) + command.go->search_moves.capacity() * sizeof(std::string);
    for (const std::string& move : command.go->search_moves) {
      bytes += move.size();
    }
  }
  return bytes;
}

// With session.mutex held: a command that needs the position stops a search
// that would wait for "stop", running or queued: the GUI has moved on. Only
// the last "go" queued can be such a search: each "go" stops the one before.
void move_on(Session& session) {
  if (session.holding) {
    stop_search(session);
  }
  if (session.last_go != nullptr && session.last_go->waits_for_stop()) {
    session.last_go->stopped = true;
  }
}

// With session.mutex held: every search stops, and no queued "go" searches;
// each answers at once with a legal move (uci/go.h). The rest of the queue
// is still done: those commands take microseconds, and the queue is
// bounded. Where nothing more can be answered (a reply failed), all that
// waits is dropped.
void quit(Session& session, bool answer_queued) {
  session.quitting = true;
  stop_search(session);
  session.last_go = nullptr;
  if (!answer_queued) {
    const std::size_t running = session.busy ? 1 : 0;
    session.queue.erase(session.queue.begin() + static_cast<std::ptrdiff_t>(running),
                        session.queue.end());
    session.queued_bytes = running != 0 ? cost(session.queue.front()) : 0;
  }
  session.arrived.notify_all();
}

void run_commands(Session& session) {
  // The table, made now, and the search thread are ready when the first
  // search comes.
  alphabeta::table::ensure_allocated();
  start_search_thread(session);
  std::unique_lock lock(session.mutex);
  for (;;) {
    session.arrived.wait(
        lock, [&] { return session.quitting || session.input_ended || !session.queue.empty(); });
    if (session.queue.empty()) {
      break;
    }
    const Command& command = session.queue.front();
    session.busy = true;
    lock.unlock();
    execute(session, command);
    lock.lock();
    session.busy = false;
    if (command.position_lost) {
      session.position_unknown = Refusal::no_room;
    }
    session.queued_bytes -= cost(command);
    session.queue.pop_front();
    session.taken.notify_one();
  }
  lock.unlock();
  wait_for_search(session);
  lock.lock();
  session.commands_done = true;
  session.taken.notify_all();
}

// What the reading thread does with a line.
enum class Taken {
  answered,  // dealt with, or nothing to do
  queued,    // for the command thread
  quit,
};

// The reading thread's part of a command line: what it answers itself, and
// whether the line goes to the command thread.
Taken take(Session& session, Command& command) {
  const std::vector<std::string_view> words = platform::words(command.line);
  const Words tokens = command_of(words);
  if (tokens.empty()) {
    if (words.empty() && !command.notice.empty()) {
      // A refused line: said at once when nothing is queued before it.
      const std::lock_guard lock(session.mutex);
      if (session.queue.empty()) {
        send(session.replies, command.notice);
        return Taken::answered;
      }
      return Taken::queued;
    }
    // A line of unknown words is answered in its turn.
    return words.empty() ? Taken::answered : Taken::queued;
  }
  const std::string_view name = tokens[0];
  const std::lock_guard lock(session.mutex);
  command.number = ++session.numbered;
  if (name == "quit") {
    quit(session, true);
    return Taken::quit;
  }
  if (name == "stop") {
    stop_search(session);
    session.stopped_through = command.number;
    return Taken::answered;
  }
  if (name == "ponderhit") {
    if (Command* go = session.last_go; go == nullptr) {
      ponder_hit(session);
    } else if (go->go->ponder && !go->ponder_hit) {
      go->ponder_hit = Clock::now();
    }
    return Taken::answered;
  }
  if (name == "isready" && session.queue.empty()) {
    send(session.replies, "readyok");
    return Taken::answered;
  }
  if (name == "position" || name == "go" || name == "ucinewgame" || name == "d" ||
      name == "bench") {
    move_on(session);
  }
  command.is_position = name == "position";
  if (name == "go" && !asks_perft(tokens)) {
    command.go = std::make_unique<control::GoLimits>(read_go(after_name(command.line, tokens)));
  }
  return Taken::queued;
}

// With session.mutex held: whether command, a "position", may take the
// place of the last one queued, which is not running. Nothing reads the
// position between them, and the second sets it whatever the first did:
// it starts from startpos, or from where the first starts. Only what the
// first would have said of its faults is lost.
bool replaces_last(const Session& session, const Command& command) {
  if (!command.is_position || session.queue.empty() || !session.queue.back().is_position ||
      !session.queue.back().notice.empty() || (session.busy && session.queue.size() == 1)) {
    return false;
  }
  const std::vector<std::string_view> words = platform::words(command.line);
  const std::vector<std::string_view> last = platform::words(session.queue.back().line);
  const Words start = start_of(command_of(words));
  const Words last_start = start_of(command_of(last));
  return (!start.empty() && start[0] == "startpos") ||
         std::equal(start.begin(), start.end(), last_start.begin(), last_start.end());
}

// Queues command for the command thread. When the queue is full, a
// "position" takes the place of the last one queued where it may; any
// other command is left as it was, and false returned: it is refused, and
// a "position" so refused leaves none known once the commands before it
// are done.
bool enqueue(Session& session, Command&& command) {
  const std::lock_guard lock(session.mutex);
  if (session.queue.empty() || session.queued_bytes + cost(command) <= max_queued_bytes) {
    session.queued_bytes += cost(command);
    session.queue.push_back(std::move(command));
    if (session.queue.back().go) {
      session.last_go = &session.queue.back();
    }
    session.arrived.notify_one();
    return true;
  }
  if (replaces_last(session, command) &&
      session.queued_bytes - cost(session.queue.back()) + cost(command) <= max_queued_bytes) {
    session.queued_bytes += cost(command) - cost(session.queue.back());
    session.queue.back() = std::move(command);
    return true;
  }
  if (command.is_position) {
    session.queue.back().position_lost = true;
  }
  return false;
}

// A command the queue has no room for: said at once, whatever waits
// before it, naming it by the start of its line from its first word (or
// saying why its line was refused already).
void refuse_for_room(Session& session, const Command& command) {
  if (!command.notice.empty()) {
    send(session.replies, command.notice);
    return;
  }
  std::string_view first = command_name(command.line);
  if (first.empty()) {
    std::size_t at = 0;
    first = platform::next_word(command.line, at);
  }
  std::string_view shown = std::string_view(command.line)
                               .substr(static_cast<std::size_t>(first.data() - command.line.data()))
                               .substr(0, longest_echo);
  while (!shown.empty() && std::isspace(static_cast<unsigned char>(shown.back())) != 0) {
    shown.remove_suffix(1);
  }
  send(session.replies, "info string " + reason(Refusal::no_room) + ": " + printable(shown));
}

// Once the input has ended, until the command thread is done: a reply that
// fails, or an output that no one reads any more, stops everything at once,
// rather than at the end of a search that may take hours. Gone while a
// reply is still to come (a command not done, a search without its
// bestmove), the reader has lost it: that counts as a reply that failed.
void watch_the_reader(Session& session, std::FILE* out) {
  std::unique_lock lock(session.mutex);
  while (!session.taken.wait_for(lock, std::chrono::milliseconds(20),
                                 [&] { return session.commands_done; })) {
    if (session.quitting) {
      continue;
    }
    const bool gone = platform::hung_up(out);
    const bool to_come = !session.queue.empty() || session.searching;
    if (failed(session.replies, gone && to_come) || gone) {
      quit(session, false);
    }
  }
}

// Makes command a line refused for why: said so in its turn, and passed
// over, but for a "position", which leaves no position known. Its memory
// goes.
void refuse(Command& command, Refusal why) {
  command.notice = ignored_line(why);
  const bool position = command_name(command.line) == "position";
  command.line = std::string(position ? "position" : "");
  if (position) {
    command.refused = why;
  }
}

// The next line from the GUI as a command, or nothing at the end of the
// input (or once a reply has failed), logged as it is read. A line too
// long, or too long for the memory left, is refused.
std::optional<Command> next_command(Session& session, platform::LineReader& reader) {
  std::string line;
  const platform::LineStatus status = platform::read_line(reader, line);
  if (status == platform::LineStatus::end || status == platform::LineStatus::woken ||
      failed(session.replies)) {
    return std::nullopt;
  }
  log_read(session.replies, line);
  Command command;
  command.line = std::move(line);
  if (status == platform::LineStatus::too_long) {
    refuse(command, Refusal::too_long);
  } else if (status == platform::LineStatus::no_memory) {
    refuse(command, Refusal::memory);
  }
  command.received = Clock::now();
  return command;
}

// take, or where the memory left cannot hold the line as take reads it,
// take of the line refused; a line that not even that leaves room for is
// passed over without a word.
Taken take_or_refuse(Session& session, Command& command) {
  try {
    return take(session, command);
  } catch (const std::bad_alloc&) {
  }
  try {
    refuse(command, Refusal::memory);
    return take(session, command);
  } catch (const std::bad_alloc&) {
    return Taken::answered;
  }
}

// The reading thread's loop, until "quit" or the end of the input.
void read_commands(Session& session, platform::LineReader& reader) {
  while (std::optional<Command> command = next_command(session, reader)) {
    const Taken taken = take_or_refuse(session, *command);
    if (taken == Taken::quit) {
      break;
    }
    if (taken == Taken::queued && session.on_reading_thread) {
      execute(session, *command);
    } else if (taken == Taken::queued) {
      bool queued = false;
      try {
        queued = enqueue(session, std::move(*command));
      } catch (const std::bad_alloc&) {
        // Not even a place in the queue: passed over without a word.
        continue;
      }
      if (!queued) {
        refuse_for_room(session, *command);
      }
    }
  }
}

// The input has ended: the commands queued are still done, and a search
// that waits for "stop" stops, unless the reader has gone.
void end_of_input(Session& session, bool command_thread, std::FILE* out) {
  {
    const std::lock_guard lock(session.mutex);
    session.input_ended = true;
    if (failed(session.replies)) {
      quit(session, false);
    }
    move_on(session);
    session.arrived.notify_all();
  }
  if (command_thread) {
    watch_the_reader(session, out);
  } else {
    wait_for_search(session);
  }
}

}  // namespace

std::string reason(Refusal refusal) {
  switch (refusal) {
    case Refusal::too_long:
      return "longer than " + std::to_string(max_line) + " bytes";
    case Refusal::memory:
      return "too long for the memory left";
    case Refusal::no_room:
      return "refused, " + std::to_string(max_queued_bytes) + " bytes of commands waiting";
    case Refusal::none:
      break;
  }
  return "";
}

std::string ignored_line(Refusal refusal) {
  return "info string ignored a line " + reason(refusal);
}

std::string no_position_to(std::string_view what, Refusal refusal) {
  return "info string no position to " + std::string(what) + ": the last position line was " +
         reason(refusal);
}

void release(Session& session) {
  session.holding = false;
  if (!session.held_bestmove.empty()) {
    send(session.replies, session.held_bestmove);
    session.held_bestmove.clear();
    session.searching = false;
  }
}

void stop_search(Session& session) {
  control::request_stop(session.signals);
  session.pondering = false;
  release(session);
}

void wait_for_search(Session& session) {
  std::unique_lock lock(session.search_mutex);
  session.search_changed.wait(lock, [&] { return !session.search_running; });
}

unsigned table_threads(const Session& session) {
  return static_cast<unsigned>(session.options.threads);
}

int run(std::FILE* in, std::FILE* out) {
  platform::LineReader reader;
  platform::open(reader, in, max_line);
  Session session;
  session.replies.out = out;
  session.replies.reader = &reader;
  session.helpers.input_waits = [&reader] { return platform::input_waits(reader); };

  std::thread commands;
  try {
    commands = std::thread(run_commands, std::ref(session));
  } catch (const std::system_error&) {
    session.on_reading_thread = true;
  }

  read_commands(session, reader);
  end_of_input(session, commands.joinable(), out);
  if (commands.joinable()) {
    commands.join();
  }
  end_search_thread(session);
  return failed(session.replies) ? 1 : 0;
}

}  // namespace uci
