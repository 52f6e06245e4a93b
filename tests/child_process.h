// Test helper: another program run as a child process, spoken to through
// its standard input and read from its standard output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace test_child {

struct Child {
  bool nonblocking_input = false;  // the child's standard input, when it starts
  pid_t pid = -1;
  std::FILE* to = nullptr;
  std::FILE* from = nullptr;
};

// Starts path with the given arguments (at most three; nullptr ends them).
inline bool start(Child& child, const char* path, const char* arg1 = nullptr,
                  const char* arg2 = nullptr, const char* arg3 = nullptr) {
  int down[2];
  int up[2];
  if (pipe(down) != 0 || pipe(up) != 0) {
    return false;
  }
  child.pid = fork();
  if (child.pid == 0) {
    dup2(down[0], STDIN_FILENO);
    dup2(up[1], STDOUT_FILENO);
    if (child.nonblocking_input) {
      fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    }
    close(down[0]);
    close(down[1]);
    close(up[0]);
    close(up[1]);
    execl(path, path, arg1, arg2, arg3, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(down[0]);
  close(up[1]);
  child.to = fdopen(down[1], "w");
  child.from = fdopen(up[0], "r");
  return child.pid > 0 && child.to != nullptr && child.from != nullptr;
}

inline void send(Child& child, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), child.to);
  std::fflush(child.to);
}

// Starts path with a non-blocking standard input that stays empty long
// enough for the child to find nothing there, then receives text.
inline bool start_with_late_input(Child& child, const char* path, const std::string& text) {
  child.nonblocking_input = true;
  if (!start(child, path)) {
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  send(child, text);
  return true;
}

// The next line the child writes, without its line feed; false at its end.
inline bool read_line(Child& child, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(child.from)) != EOF && c != '\n') {
    line += static_cast<char>(c);
  }
  return c == '\n' || !line.empty();
}

// Sends farewell (if any), closes both pipes and waits for the child.
// Returns its exit status, or -1 if it did not exit normally.
inline int stop(Child& child, const std::string& farewell = "") {
  int status = -1;
  if (child.to != nullptr) {
    std::fputs(farewell.c_str(), child.to);
    std::fclose(child.to);
  }
  if (child.from != nullptr) {
    std::fclose(child.from);
  }
  if (child.pid > 0) {
    waitpid(child.pid, &status, 0);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell command; returns its exit status, or -1 if it did not exit
// normally.
inline int shell_status(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// What a command did: its exit status (as shell_status gives it) and all it
// wrote to standard output and standard error.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs a shell command with input as its standard input, its output kept in
// a folder of the process's own under the temporary directory.
inline Outcome run_captured(const std::string& command, const std::string& input) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("chess_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "in", std::ios::binary) << input;
  const std::string redirected = command + " < '" + (dir / "in").string() + "' > '" +
                                 (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
  Outcome outcome{shell_status(redirected), read_file(dir / "out"), read_file(dir / "err")};
  std::filesystem::remove_all(dir);
  return outcome;
}

}  // namespace test_child
