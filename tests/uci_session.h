// Test helpers for the UCI front end's suites: chess-uci run on a whole
// script or spoken to line by line, the lines of a search's progress and of
// "d"'s board told from the answers, a watchdog for reads that may wait for
// ever, positions of slow searches, and whether a bestmove is legal.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "notation/fen.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "tests/child_process.h"

namespace test_uci {

// Kills a child that is still running a minute after this is made, unless
// this goes first: a read that waits for an answer that never comes then
// ends. Goes before the child is waited for; what is written to a child it
// killed is lost, without a SIGPIPE.
class Watchdog {
 public:
  explicit Watchdog(pid_t pid)
      : thread_([this, pid] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) {
            kill(pid, SIGKILL);
          }
        }) {
    std::signal(SIGPIPE, SIG_IGN);
  }
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// Everything chess-uci answers to a whole script, line by line. The script
// is written while the answers are read, as a GUI does: the engine reads
// on however much waits, and its replies may fill their pipe first. With
// watched, a child still running after a minute is killed: a reply that
// never comes fails the test then.
inline std::vector<std::string> session(const std::string& script, bool watched = false) {
  test_child::Child child;
  EXPECT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  std::signal(SIGPIPE, SIG_IGN);  // a child that ends before the script's end
  std::optional<Watchdog> watchdog;
  if (watched) {
    watchdog.emplace(child.pid);
  }
  std::thread writer([&child, &script] {
    test_child::send(child, script);
    std::fclose(child.to);
    child.to = nullptr;
  });
  std::vector<std::string> lines;
  std::string line;
  while (test_child::read_line(child, line)) {
    lines.push_back(line);
  }
  writer.join();
  watchdog.reset();
  EXPECT_EQ(test_child::stop(child), 0);
  return lines;
}

// The lines of a search's progress and results, which the tests' tables of
// answers leave out: "info" lines other than "info string".
inline bool is_search_info(const std::string& line) {
  return line.starts_with("info ") && !line.starts_with("info string ");
}

// Whether a GUI would read line as an answer of the engine's: it starts
// with a word of the protocol that an engine sends. What chess-uci writes
// for a person ("help", "eval") must not.
inline bool gui_reads(const std::string& line) {
  const std::string first = line.substr(0, line.find(' '));
  for (const char* gui_word :
       {"id", "uciok", "readyok", "bestmove", "copyprotection", "registration", "info", "option"}) {
    if (first == gui_word) {
      return true;
    }
  }
  return false;
}

// The lines "d" prints around its "Fen:" line (the board, the key, the
// checkers), which those tables leave out too: UciSession.ShowsTheBoard
// has them.
inline bool is_board_line(const std::string& line) {
  return line.empty() || line.starts_with(" +") || line.starts_with(" |") ||
         line.starts_with("   a ") || line.starts_with("Key: ") || line.starts_with("Checkers: ");
}

inline std::vector<std::string> without_search_info(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept), [](const std::string& line) {
    return !is_search_info(line) && !is_board_line(line);
  });
  return kept;
}

// The last scored "info depth" line before the first bestmove.
inline std::string last_depth_line(const std::vector<std::string>& lines) {
  std::string last;
  for (const std::string& line : lines) {
    if (line.starts_with("bestmove")) {
      break;
    }
    if (line.starts_with("info depth") && line.find(" score ") != std::string::npos) {
      last = line;
    }
  }
  return last;
}

// The line that makes the search's function the console engine's material
// search, for the tests that pin its moves, scores and node counts.
inline const std::string material_only = "setoption name Material Only value true\n";

inline const std::string start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A position whose full four-ply search takes many seconds.
inline constexpr const char* slow_fen = "k7/8/qqqqqqqq/8/8/QQQQQQQQ/8/7K w - - 0 1";

// The next line that is not a search's progress or result, nor d's board,
// or "" at the end of the output. The last search line skipped goes to *info.
inline std::string next_answer(test_child::Child& child, std::string* info = nullptr) {
  std::string line;
  while (test_child::read_line(child, line)) {
    if (!is_search_info(line) && !is_board_line(line)) {
      return line;
    }
    if (info != nullptr && line.find(" nodes ") != std::string::npos) {
      *info = line;
    }
  }
  return "";
}

// The first line that starts with prefix; "" if none comes.
inline std::string read_until(test_child::Child& child, std::string_view prefix) {
  std::string line;
  while (test_child::read_line(child, line)) {
    if (line.starts_with(prefix)) {
      return line;
    }
  }
  return "";
}

// Whether a move sent as "bestmove <move> ..." is legal in fen.
inline bool legal_in(const char* fen, const std::string& bestmove) {
  rules::Game game;
  EXPECT_EQ(notation::read_fen(fen, game), "");
  std::istringstream words(bestmove);
  std::string word;
  std::string move;
  words >> word >> move;
  return word == "bestmove" && notation::parse_move(game, move).has_value();
}

// The answer to a ponderhit in a child just started: it follows a "go
// ponder" on the start position at once, or once its search runs. "" if
// none comes within a minute. Ends the child, and gives its exit status.
inline std::string answer_to_ponderhit(test_child::Child& child, bool once_searching, int& status) {
  std::string answer;
  {
    const Watchdog watchdog(child.pid);
    test_child::send(child, "position startpos\ngo ponder wtime 1000 btime 1000\n");
    if (once_searching) {
      read_until(child, "info depth 1 ");
    }
    test_child::send(child, "ponderhit\n");
    answer = next_answer(child);
  }
  status = test_child::stop(child, "quit\n");
  return answer;
}

}  // namespace test_uci
