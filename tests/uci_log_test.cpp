// The session's log (the "Debug Log File" option): every line read and
// written, marked which, in the order they were, in the file it names; a
// file that cannot be opened or written changing nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/uci_session.h"

namespace {

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A folder of the test's own, gone when it is.
struct Folder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("chess_uci_log_" + std::to_string(getpid()));
  Folder() {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

const std::string unopenable = "/nonexistent/dir/log";

// What a session of GUI and engine leaves in the log: each step's lines
// sent and then the replies read, marked, once one of them is the step's
// last. Logging starts after the first line, and a path that cannot be
// opened keeps the log going; an empty value (either way GUIs send it)
// stops it, and nothing read or written after it is logged. Only the
// lines read between a step's write and the engine's reply may come in
// any order with them: each step waits for its replies.
TEST(UciLog, HoldsBothSidesMarkedInOrder) {
  for (const std::string stop :
       {"setoption name Debug Log File value", "setoption name debug log file value <empty>"}) {
    const Folder folder;
    // A file name with spaces, as the value keeps them.
    const std::filesystem::path log = folder.path / "a  log.txt";
    std::ofstream(log) << "kept\n";  // the log appends to what the file holds
    test_child::Child child;
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    std::optional<test_uci::Watchdog> watchdog(std::in_place, child.pid);
    test_child::send(child, "setoption name Debug Log File value " + log.string() + "\nisready\n");
    ASSERT_EQ(test_uci::next_answer(child), "readyok");

    struct Step {
      std::string lines;  // sent at once
      std::string last;   // the start of the last reply
    };
    const Step steps[] = {
        {"uci\n", "uciok"},
        {"position startpos\ngo depth 2\n", "bestmove"},
        {"setoption name Debug Log File value " + unopenable + "\n", "info string"},
        {"hello\n", "Unknown command"},
    };
    std::vector<std::string> expected = {"kept", "<< readyok"};
    std::vector<std::string> replies;
    for (const Step& step : steps) {
      test_child::send(child, step.lines);
      std::istringstream sent(step.lines);
      for (std::string line; std::getline(sent, line);) {
        expected.push_back(">> " + line);
      }
      std::string line;
      do {
        ASSERT_TRUE(test_child::read_line(child, line));
        expected.push_back("<< " + line);
        replies.push_back(line);
      } while (!line.starts_with(step.last));
    }
    // After the stop, what is read and written is logged no more.
    test_child::send(child, stop + "\nisready\n");
    ASSERT_EQ(test_uci::next_answer(child), "readyok");
    test_child::send(child, "uci\nposition startpos\ngo depth 1\n");
    ASSERT_TRUE(test_uci::read_until(child, "bestmove").starts_with("bestmove"));
    watchdog.reset();
    EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
    expected.push_back(">> " + stop);

    std::vector<std::string> got = lines_of(log);
    // The isready sent before the first readyok, and the one sent with the
    // stop, are logged if the engine read them only once it had begun to log,
    // or before it had ended: either may be.
    if (got.size() > 1 && got[1] == ">> isready") {
      got.erase(got.begin() + 1);
    }
    if (!got.empty() && got.back() == ">> isready") {
      got.pop_back();
    }
    EXPECT_EQ(got, expected) << stop;
    EXPECT_EQ(std::count(replies.begin(), replies.end(),
                         "info string Debug Log File " + unopenable +
                             " cannot be opened (No such file or directory): the log is kept "
                             "as it was"),
              1);
  }
}

// Lines read and written at once by the session's threads (the reading
// thread's answers to isready and stop, the search's lines, the command
// thread's): the log's written lines are exactly what the GUI read, and its
// read lines what it sent, each in their order.
TEST(UciLog, KeepsEveryThreadsLinesInOrder) {
  const Folder folder;
  const std::filesystem::path log = folder.path / "log";
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  std::optional<test_uci::Watchdog> watchdog(std::in_place, child.pid);
  test_child::send(child, "setoption name Debug Log File value " + log.string() + "\nisready\n");
  std::vector<std::string> replies = {test_uci::next_answer(child)};
  ASSERT_EQ(replies.front(), "readyok");
  // Sent at once, once the log is kept.
  const std::vector<std::string> sent = {"setoption name Threads value 4",
                                         "position startpos",
                                         "go infinite",
                                         "isready",
                                         "stop",
                                         "go depth 4",
                                         "isready",
                                         "uci",
                                         "go depth 2",
                                         "isready",
                                         "quit"};
  std::string script;
  for (const std::string& line : sent) {
    script += line + "\n";
  }
  test_child::send(child, script);
  for (std::string line; test_child::read_line(child, line);) {
    replies.push_back(line);
  }
  watchdog.reset();
  EXPECT_EQ(test_child::stop(child), 0);
  std::vector<std::string> read;
  std::vector<std::string> written;
  for (const std::string& line : lines_of(log)) {
    EXPECT_TRUE(line.starts_with(">> ") || line.starts_with("<< ")) << line;
    (line.starts_with(">> ") ? read : written).push_back(line.substr(3));
  }
  EXPECT_EQ(written, replies);
  // The first isready may have been read before the log was opened.
  if (!read.empty() && read.front() == "isready") {
    read.erase(read.begin());
  }
  EXPECT_EQ(read, sent);
}

// A log that cannot be opened, or whose writes fail (a full disk), changes
// nothing in the session but the one line that says so.
TEST(UciLog, FailingChangesNothingElse) {
  const std::string session = "uci\nisready\nhelp\nposition startpos moves e2e4\ngo depth 3\n";
  const std::vector<std::string> plain = test_uci::without_search_info(test_uci::session(session));
  struct Case {
    std::string path;
    std::string said;
  };
  const Case cases[] = {
      {unopenable, "info string Debug Log File " + unopenable +
                       " cannot be opened (No such file or directory): the log is kept as it was"},
      {"/dev/full", "info string Debug Log File: a write failed, no log is kept"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = test_uci::without_search_info(
        test_uci::session("setoption name Debug Log File value " + c.path + "\n" + session));
    EXPECT_EQ(std::count(got.begin(), got.end(), c.said), 1) << c.path;
    std::erase(got, c.said);
    EXPECT_EQ(got, plain) << c.path;
  }
}

}  // namespace
