// The UCI protocol loop. The reading thread answers every command at once;
// "go" runs the engine's move choice on a search thread, beside a clock
// thread that stops it when its time is up.
//
// Who may touch what:
// - the engine's globals: the search thread while a search runs, otherwise
//   the reading thread, which joins the search thread before it reads or
//   changes the position;
// - engine::node_limit: also any thread holding Search::mutex while
//   Search::thinking, to stop the search;
// - the replies: any thread, through Replies::mutex.
// Lock order: Search::mutex before Replies::mutex.
#include "uci/uci.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"
#include "platform/input.h"

namespace uci {
namespace {

using Clock = std::chrono::steady_clock;

// A line read from in, cut at max_line bytes, without its line ending.
// Returns false at the end of input.
bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = platform::next_byte(in)) != EOF && c != '\n') {
    any = true;
    if (line.size() < max_line) {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return any || c == '\n';
}

std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    tokens.push_back(line.substr(start, end - start));
    at = end;
  }
  return tokens;
}

// The words of a command, the command itself first.
using Words = std::span<const std::string_view>;

// Every reply goes out through here, from whichever thread.
struct Replies {
  std::FILE* out = nullptr;
  std::mutex mutex;
  bool failed = false;  // some reply could not be written
};

void send(Replies& replies, std::string_view line) {
  const std::lock_guard lock(replies.mutex);
  if (std::fwrite(line.data(), 1, line.size(), replies.out) != line.size() ||
      std::fputc('\n', replies.out) == EOF || std::fflush(replies.out) != 0) {
    replies.failed = true;
  }
}

bool failed(Replies& replies) {
  const std::lock_guard lock(replies.mutex);
  return replies.failed;
}

// One "go" at a time: the search thread, the clock thread that watches it,
// and what they share with the reading thread.
struct Search {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread worker;
  std::thread clock;
  // Guarded by mutex.
  bool thinking = false;  // think runs, and may be stopped through the node limit
  bool holding = false;   // the bestmove waits for "stop" or "ponderhit"
  std::optional<Clock::time_point> deadline;
  std::string held_bestmove;
  // Written by the reading thread before the threads start.
  GoLimits limits;
  bool white_to_move = true;
  notation::GameState game;
  Clock::time_point started;
};

// With search.mutex held.
void stop_thinking(Search& search) {
  if (search.thinking) {
    engine::node_limit.store(0, std::memory_order_relaxed);
  }
}

// With search.mutex held: the bestmove is no longer held back.
void release(Search& search, Replies& replies) {
  search.holding = false;
  if (!search.held_bestmove.empty()) {
    send(replies, search.held_bestmove);
    search.held_bestmove.clear();
  }
}

void stop(Search& search, Replies& replies) {
  const std::lock_guard lock(search.mutex);
  stop_thinking(search);
  release(search, replies);
}

// A pondering search becomes a normal one, timed from now.
void ponder_hit(Search& search, Replies& replies) {
  {
    const std::lock_guard lock(search.mutex);
    if (!search.limits.ponder || !search.thinking) {
      release(search, replies);
      return;
    }
    search.limits.ponder = false;
    search.holding = search.limits.infinite;
    if (const auto budget = time_budget(search.limits, search.white_to_move)) {
      search.deadline = Clock::now() + *budget;
    }
  }
  search.changed.notify_all();
}

// Makes sure no search runs: one whose bestmove is held back is stopped and
// its bestmove sent, any other is waited for.
void settle(Search& search, Replies& replies) {
  {
    const std::lock_guard lock(search.mutex);
    if (search.holding) {
      stop_thinking(search);
      release(search, replies);
    }
  }
  if (search.worker.joinable()) {
    search.worker.join();
  }
  if (search.clock.joinable()) {
    search.clock.join();
  }
}

// The clock thread: stops the search at its deadline, which "ponderhit" may
// set while it waits.
void keep_time(Search& search) {
  std::unique_lock lock(search.mutex);
  while (search.thinking) {
    if (!search.deadline) {
      search.changed.wait(lock);
    } else if (const Clock::time_point deadline = *search.deadline; Clock::now() >= deadline) {
      stop_thinking(search);
      return;
    } else {
      search.changed.wait_until(lock, deadline);
    }
  }
}

// The search thread: the engine's choice, reported, and the move sent.
void think_and_answer(Search& search, Replies& replies) {
  const std::uint64_t nodes_before = engine::search_calls;
  engine::move_from = -1;
  engine::move_to = -1;
  const int score = engine::think();
  {
    const std::lock_guard lock(search.mutex);
    search.thinking = false;
    engine::node_limit.store(engine::no_node_limit, std::memory_order_relaxed);
  }
  search.changed.notify_all();
  const bool complete = !engine::search_stopped;
  const bool recorded = engine::on_board(engine::move_from);
  const std::uint64_t nodes = engine::search_calls - nodes_before;
  const std::string move = move_to_send(search.game);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - search.started).count();

  // A search cut short scored only some root moves: its best is a lower
  // bound of the four-ply score, and without any there is no score at all.
  std::string info = "info";
  if (complete || recorded) {
    info += " depth 4 score cp " + std::to_string(score * 100) + (complete ? "" : " lowerbound");
  }
  info += " nodes " + std::to_string(nodes) + " time " + std::to_string(milliseconds);
  if (!move.empty()) {
    info += " pv " + move;
  }
  send(replies, info);
  const std::string bestmove = "bestmove " + (move.empty() ? std::string("(none)") : move);
  const std::lock_guard lock(search.mutex);
  if (search.holding) {
    search.held_bestmove = bestmove;
  } else {
    send(replies, bestmove);
  }
}

// Starts the engine's move choice for the position held; no search runs.
void go(Search& search, Replies& replies, const GoLimits& limits, const notation::GameState& game,
        Clock::time_point received) {
  search.limits = limits;
  search.white_to_move = engine::side == engine::white;
  search.game = game;
  search.started = received;
  search.thinking = true;
  search.holding = limits.infinite || limits.ponder;
  search.deadline.reset();
  if (!limits.infinite && !limits.ponder) {
    if (const auto budget = time_budget(limits, search.white_to_move)) {
      search.deadline = received + *budget;
    }
  }
  engine::node_limit.store(limits.nodes && !limits.infinite ? engine::search_calls + *limits.nodes
                                                            : engine::no_node_limit,
                           std::memory_order_relaxed);
  search.worker = std::thread(think_and_answer, std::ref(search), std::ref(replies));
  search.clock = std::thread(keep_time, std::ref(search));
}

void set_position(Replies& replies, Words tokens, notation::GameState& game) {
  std::size_t at = 1;
  if (at < tokens.size() && tokens[at] == "startpos") {
    engine::set_up();
    game = notation::start_state;
    ++at;
  } else if (at < tokens.size() && tokens[at] == "fen") {
    std::string fen;
    for (++at; at < tokens.size() && tokens[at] != "moves"; ++at) {
      fen += std::string(tokens[at]) + ' ';
    }
    if (const std::string why = notation::read_fen(fen, game); !why.empty()) {
      send(replies, "info string invalid fen: " + printable(why));
      return;
    }
  } else {
    return;
  }
  if (at < tokens.size() && tokens[at] == "moves") {
    for (++at; at < tokens.size(); ++at) {
      if (!apply_move(tokens[at], game)) {
        send(replies, "info string illegal move: " + printable(tokens[at]));
        return;
      }
    }
  }
}

template <typename Number>
std::optional<Number> number(std::string_view word) {
  Number value{};
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

GoLimits read_go(std::string_view text) {
  const std::vector<std::string_view> words = split(text);
  GoLimits limits;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const std::string_view next = i + 1 < words.size() ? words[i + 1] : std::string_view();
    if (word == "infinite") {
      limits.infinite = true;
    } else if (word == "ponder") {
      limits.ponder = true;
    } else if (word == "nodes") {
      limits.nodes = number<std::uint64_t>(next);
    } else if (const auto value = number<long long>(next); !value) {
      continue;
    } else if (word == "wtime" || word == "btime") {
      limits.time_left[word == "btime"] = *value;
    } else if (word == "winc" || word == "binc") {
      limits.increment[word == "binc"] = *value;
    } else if (word == "movestogo") {
      limits.moves_to_go = *value;
    } else if (word == "movetime") {
      limits.move_time = *value;
    }
  }
  return limits;
}

std::optional<std::chrono::milliseconds> time_budget(const GoLimits& limits, bool white) {
  using std::chrono::milliseconds;
  if (limits.move_time) {
    const long long move_time = std::max(*limits.move_time, 0LL);
    const long long margin = std::clamp(move_time / 20, 1LL, 10LL);
    return milliseconds(std::max(move_time - margin, 0LL));
  }
  const auto& time_left = limits.time_left[white ? 0 : 1];
  if (!time_left) {
    return std::nullopt;
  }
  const long long left = std::max(*time_left, 0LL);
  const long long moves = limits.moves_to_go && *limits.moves_to_go > 0 ? *limits.moves_to_go : 20;
  const long long increment = std::max(limits.increment[white ? 0 : 1], 0LL);
  const long long reserve = left < 100 ? left / 2 : 50;
  const long long budget = std::min(left / moves + increment * 3 / 4, left - reserve);
  return milliseconds(std::max(budget, 1LL));
}

int run(std::FILE* in, std::FILE* out) {
  engine::set_up();
  notation::GameState game = notation::start_state;
  Replies replies;
  replies.out = out;
  Search search;
  std::string line;
  bool quit = false;
  while (!quit && !failed(replies) && read_line(in, line)) {
    const Clock::time_point received = Clock::now();
    const std::vector<std::string_view> words = split(line);
    // Unknown words before a command are passed over.
    constexpr std::string_view commands[] = {"uci",   "isready",   "ucinewgame", "position",
                                             "go",    "stop",      "ponderhit",  "quit",
                                             "debug", "setoption", "register",   "d"};
    const auto first =
        std::find_first_of(words.begin(), words.end(), std::begin(commands), std::end(commands));
    if (first == words.end()) {
      continue;
    }
    const Words tokens(first, words.end());
    const std::string_view command = tokens[0];
    if (command == "uci") {
      send(replies, "id name chess " CHESS_VERSION);
      send(replies, "id author the chess developers");
      send(replies, "uciok");
    } else if (command == "isready") {
      send(replies, "readyok");
    } else if (command == "quit") {
      stop(search, replies);
      quit = true;
    } else if (command == "stop") {
      stop(search, replies);
    } else if (command == "ponderhit") {
      ponder_hit(search, replies);
    } else if (command == "ucinewgame") {
      settle(search, replies);
      engine::set_up();
      game = notation::start_state;
    } else if (command == "position") {
      settle(search, replies);
      set_position(replies, tokens, game);
    } else if (command == "d") {
      settle(search, replies);
      send(replies, "Fen: " + notation::write_fen(game));
    } else if (command == "go") {
      settle(search, replies);
      const std::string_view rest(
          tokens[0].data() + tokens[0].size(),
          line.data() + line.size() - (tokens[0].data() + tokens[0].size()));
      go(search, replies, read_go(rest), game, received);
    }
  }
  if (failed(replies)) {
    stop(search, replies);
  }
  settle(search, replies);
  return failed(replies) ? 1 : 0;
}

}  // namespace uci
