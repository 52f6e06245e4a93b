// chess-uci's session, its threads and its command queue: replies that
// cannot be written, input and output that do not block, commands that
// wait for a search without making it deaf, stop and quit behind queued
// searches, a flood of input in bounded memory, a GUI that has gone, and
// no thread to be had at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/uci_session.h"

namespace {

using namespace test_uci;

TEST(UciSession, ExitsWithOneWhenARepliesCannotBeWritten) {
  for (const char* script : {"uci", "uci\nquit", "position startpos\ngo", "d\nquit", "isready"}) {
    for (const char* output : {"/dev/full", "&-"}) {
      const std::string command =
          std::string("printf '") + script + "\\n' | '" + CHESS_UCI_PROGRAM + "' >" + output;
      EXPECT_EQ(test_child::shell_status(command), 1) << command;
    }
    const std::string heard =
        std::string("printf '") + script + "\\n' | '" + CHESS_UCI_PROGRAM + "' > /dev/null";
    EXPECT_EQ(test_child::shell_status(heard), 0) << heard;
  }
}

TEST(UciSession, WaitsOnANonBlockingInput) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start_with_late_input(child, CHESS_UCI_PROGRAM, "isready\n"));
  std::string line;
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line, "readyok");
  EXPECT_EQ(test_child::stop(child), 0);
}

TEST(UciSession, StopsWhenItsRepliesCannotBeWritten) {
  EXPECT_EQ(test_child::shell_status(std::string("yes isready | '") + CHESS_UCI_PROGRAM +
                                     "' > /dev/full"),
            1);
}

// Waits for the child to exit, for at most a minute (or the ticks of 10 ms
// given); its exit status, or -1 if it is still running (then it is
// killed) or did not exit normally.
int exit_status_within_a_minute(test_child::Child& child, int ticks = 6000) {
  for (int tick = 0; tick < ticks; ++tick) {
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
      child.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child.pid, SIGKILL);
  return -1;
}

// A search of hours, then commands that must wait for it: "stop" and
// "quit" behind them are still heard at once, and the commands are done in
// order once the search is over.
TEST(UciThreads, CommandsThatWaitForTheSearchDoNotMakeItDeaf) {
  const std::string endless = std::string("position fen ") + slow_fen + "\ngo depth 6\n";
  {
    test_child::Child child;
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    // The material search's depth 1 plays the first legal move.
    test_child::send(child,
                     material_only + endless + "position startpos\nisready\nd\ngo depth 1\nstop\n");
    EXPECT_TRUE(legal_in(slow_fen, next_answer(child)));
    EXPECT_EQ(next_answer(child), "readyok");
    EXPECT_EQ(next_answer(child), "Fen: " + start_fen);
    EXPECT_EQ(next_answer(child), "bestmove a2a3");
    EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
  }
  for (const char* waiting : {"position startpos\n", "ucinewgame\n", "d\n", "go\n"}) {
    test_child::Child child;
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    test_child::send(child, endless);
    read_until(child, "info depth 1 ");
    test_child::send(child, std::string(waiting) + "quit\n");
    EXPECT_TRUE(legal_in(slow_fen, next_answer(child))) << waiting;
    EXPECT_EQ(exit_status_within_a_minute(child), 0) << waiting;
    test_child::stop(child);
  }
}

// Searches queued behind one of hours, within the queue's bound and past
// it, then "stop" or "quit": heard however much waits. Every "go" read
// before it gets a legal move (the stopped ones at depth 1, those after
// "quit" without a search), or, past the bound, an info string that names
// it; "quit" then ends the program. A script's "go" then "quit" gets its
// move too.
TEST(UciThreads, StopAndQuitAnswerEveryGoBeforeThem) {
  // 84 of these fill the queue.
  const std::string long_go = "go depth 30" + std::string(100000, ' ');
  struct Case {
    const char* fen;
    std::string go;
    int gos;
    const char* end;
    bool past_the_bound;
  };
  const Case cases[] = {
      {start_fen.c_str(), "go depth 5", 1, "quit", false},
      {slow_fen, "go depth 5", 100, "stop", false},
      {slow_fen, "go depth 5", 100, "quit", false},
      {slow_fen, long_go, 100, "stop", true},
      {slow_fen, long_go, 100, "quit", true},
  };
  const std::string refused = "info string refused, 8388608 bytes of commands waiting: go depth 30";
  // The material search: the full-chess one's depth 1, which a stopped
  // search still completes, takes some 800,000 calls among the queens.
  for (const Case& c : cases) {
    std::string script = material_only + "position fen " + c.fen + "\n";
    for (int k = 0; k < c.gos; ++k) {
      script += c.go + "\n";
    }
    const std::vector<std::string> answers =
        without_search_info(session(script + c.end + "\n", true));
    const auto refusals = std::count(answers.begin(), answers.end(), refused);
    EXPECT_EQ(answers.size(), static_cast<std::size_t>(c.gos)) << c.gos << " then " << c.end;
    EXPECT_EQ(refusals > 0, c.past_the_bound) << c.gos << " then " << c.end;
    for (const std::string& answer : answers) {
      EXPECT_TRUE(answer == refused || legal_in(c.fen, answer)) << c.end << ": " << answer;
    }
  }
}

// A "position" refused past the queue's bound (the searches before it
// fill the queue, so that it cannot take the place of another): once the
// commands before it are done, no position is known, and a "go" searches
// nothing rather than the position before it, until the next "position".
TEST(UciThreads, APositionRefusedPastTheBoundLeavesNone) {
  const std::string padding(100000, ' ');  // 84 lines so padded fill the queue
  // The material search: its depth 1, which a stopped search still
  // completes, is a few calls among the queens where the full-chess one's
  // is some 800,000; and it plays the first legal move.
  std::string script = material_only + "position fen " + slow_fen + "\ngo depth 30\n";
  for (int k = 0; k < 90; ++k) {
    script += "go depth 30" + padding + "\n";
  }
  script += "position startpos moves e2e4" + padding + "\nstop\n";
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  {
    const Watchdog watchdog(child.pid);
    std::thread writer([&child, &script] { test_child::send(child, script); });
    int gos = 0;
    bool position_refused = false;
    for (std::string answer; gos < 91 && !(answer = next_answer(child)).empty();) {
      position_refused = position_refused ||
                         answer ==
                             "info string refused, 8388608 bytes of commands waiting: position "
                             "startpos moves e2e4";
      gos += answer.starts_with("bestmove ") || answer.ends_with("waiting: go depth 30");
    }
    writer.join();
    EXPECT_TRUE(position_refused);
    test_child::send(child, "isready\ngo depth 1\nposition startpos\ngo depth 1\n");
    EXPECT_EQ(next_answer(child), "readyok");
    EXPECT_EQ(next_answer(child),
              "info string no position to search: the last position line was refused, 8388608 "
              "bytes of commands waiting");
    EXPECT_EQ(next_answer(child), "bestmove 0000");
    EXPECT_EQ(next_answer(child), "bestmove a2a3");
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}

// A flood of positions behind a search of hours: it is read in bounded
// memory (each position takes the place of the one before once the queue
// is full), the "stop" after it is heard, and the last position stands
// once the queue has room again (until then an "isready" is refused).
TEST(UciThreads, ReadsAFloodBehindASearch) {
  std::string script = std::string("position fen ") + slow_fen + "\ngo depth 6\n";
  for (int k = 0; k < 200000; ++k) {
    script += "position startpos moves e2e4\n";
  }
  script += "position startpos moves d2d4\nstop\n";
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  {
    const Watchdog watchdog(child.pid);
    test_child::send(child, script);
    EXPECT_TRUE(legal_in(slow_fen, next_answer(child)));
    std::string ready;
    do {
      test_child::send(child, "isready\n");
      ready = next_answer(child);
    } while (ready == "info string refused, 8388608 bytes of commands waiting: isready");
    EXPECT_EQ(ready, "readyok");
    test_child::send(child, "d\n");
    EXPECT_EQ(next_answer(child),
              "Fen: rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1");
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}

// A closed standard input is the end of the input, not a wait for ever.
TEST(UciSession, EndsAtAClosedInput) {
  EXPECT_EQ(test_child::shell_status(std::string("timeout 60 '") + CHESS_UCI_PROGRAM +
                                     "' <&- > /dev/null"),
            0);
}

// stdin and stdout one socket, set non-blocking by the GUI's side, and a
// GUI that reads late: every reply still arrives, whole and in order.
TEST(UciThreads, WaitsOnANonBlockingOutput) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int small = 4096;
  setsockopt(sockets[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setsockopt(sockets[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(sockets[1], STDIN_FILENO);
    dup2(sockets[1], STDOUT_FILENO);
    close(sockets[0]);
    close(sockets[1]);
    fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    execl(CHESS_UCI_PROGRAM, CHESS_UCI_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sockets[1]);
  std::string script;
  for (int i = 0; i < 1000; ++i) {
    script += "isready\n";
  }
  script += "go nodes 100\n";
  std::thread writer([&] {
    for (std::size_t at = 0; at < script.size();) {
      const ssize_t n = write(sockets[0], script.data() + at, script.size() - at);
      if (n <= 0) {
        break;
      }
      at += static_cast<std::size_t>(n);
    }
    shutdown(sockets[0], SHUT_WR);  // the end of the input: the search is let finish
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(sockets[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  writer.join();
  close(sockets[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(output);
  std::string line;
  int ready = 0;
  std::string last;
  while (std::getline(lines, line)) {
    ready += line == "readyok";
    last = line;
  }
  EXPECT_EQ(ready, 1000);
  EXPECT_TRUE(last.starts_with("bestmove ")) << last;
}

// chess-uci run as an unprivileged user under a limit of processes (its
// threads count among them, and where one cannot be had its work is done
// by the thread that would have started it), from a copy in a folder of
// its own that anyone may enter wherever the build is. Needs root.
class Limited {
 public:
  Limited() {
    char name[] = "/tmp/chess-uci-XXXXXX";
    EXPECT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    std::filesystem::copy_file(CHESS_UCI_PROGRAM, dir_ / "chess-uci");
  }
  ~Limited() { std::filesystem::remove_all(dir_); }
  Limited(const Limited&) = delete;
  Limited& operator=(const Limited&) = delete;

  // The limit counts every process of the user, so each test runs as a
  // user of its own, which no other test shares, rather than as nobody.
  std::string command(int processes) const {
    return "prlimit --nproc=" + std::to_string(processes) +
           " setpriv --reuid=" + std::to_string(40000 + getpid() % 20000) +
           " --regid=nogroup --clear-groups '" + (dir_ / "chess-uci").string() + "'";
  }

 private:
  std::filesystem::path dir_;
};

// No thread to be had (a process limit, as in many containers): the
// engine still answers, searching on the thread that reads.
TEST(UciThreads, AnswersWithoutThreads) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run chess-uci as another user under a process limit";
  }
  const Limited limited;
  const std::string command =
      "printf 'isready\\ngo nodes 100\\ngo infinite\\nisready\\nstop\\nquit\\n' | " +
      limited.command(1) + " | grep -c -E '^(readyok|bestmove [a-h][1-8][a-h][1-8])'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char count[16] = {};
  ASSERT_NE(std::fgets(count, sizeof count, pipe), nullptr);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(std::string(count), "4\n");
}

// A ponderhit reaches a pondering search that has no thread of its own,
// whichever thread runs it: the move comes without a "stop".
TEST(UciThreads, APonderhitReachesASearchWithoutItsOwnThread) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run chess-uci as another user under a process limit";
  }
  const Limited limited;
  // One process: the reading thread searches. Three: the command thread.
  for (const int processes : {1, 3}) {
    test_child::Child child;
    ASSERT_TRUE(
        test_child::start(child, "/bin/sh", "-c", ("exec " + limited.command(processes)).c_str()));
    // The exit status is not looked at: a sanitizer's leak check at the
    // exit needs a process of its own, which the limit may refuse.
    int status = -1;
    const std::string bestmove = answer_to_ponderhit(child, true, status);
    EXPECT_TRUE(legal_in(start_fen.c_str(), bestmove)) << processes << ": " << bestmove;
  }
}

// The GUI stops reading before a timed bestmove: the engine ends, with
// status 1, as soon as the reply fails, without waiting for more input.
TEST(UciThreads, EndsAsSoonAsAReplyFails) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  test_child::send(child, std::string("position fen ") + slow_fen + "\ngo movetime 300\n");
  std::fclose(child.from);
  child.from = nullptr;
  EXPECT_EQ(exit_status_within_a_minute(child), 1);
  test_child::stop(child);
}

// The GUI dies during a search of hours: with nothing left to read its
// replies, the engine stops at once, whatever the search's limit.
TEST(UciThreads, EndsWhenTheGuiIsGone) {
  for (const char* go : {"go depth 30\n", "go wtime 600000 btime 600000\n", "go infinite\n"}) {
    test_child::Child child;
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    test_child::send(child, std::string("position fen ") + slow_fen + "\n" + go);
    read_until(child, "info depth 1 ");
    // The replies' reader goes first: closed the other way round, the end
    // of input could stop "go infinite" and its bestmove reach the pipe
    // before the reader left, a reply not lost.
    std::fclose(child.from);
    child.from = nullptr;
    std::fclose(child.to);
    child.to = nullptr;
    EXPECT_EQ(exit_status_within_a_minute(child, 100), 1) << go;
    test_child::stop(child);
  }
}

}  // namespace
