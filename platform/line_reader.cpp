// The line reader: a byte at a time from its own buffer, filled with read(2)
// once poll(2) says that the input or the wake pipe is ready.
#include "platform/line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <new>

namespace platform {
namespace {

// What next_byte gives besides a byte (0 to 255).
constexpr int end_of_input = -1;
constexpr int woken_up = -2;

bool was_woken(const LineReader& reader) { return reader.woken.load(std::memory_order_acquire); }

// Fills the buffer from the descriptor, waiting for the input or a wake.
int fill(LineReader& reader) {
  for (;;) {
    if (was_woken(reader)) {
      return woken_up;
    }
    // A negative descriptor (no wake pipe) is ignored by poll.
    pollfd ready[2] = {{reader.fd, POLLIN, 0}, {reader.wake_read, POLLIN, 0}};
    reader.waiting.store(true, std::memory_order_release);
    const int polled = poll(ready, 2, -1);
    reader.waiting.store(false, std::memory_order_release);
    if (polled < 0) {
      if (errno == EINTR) {
        continue;
      }
      return end_of_input;
    }
    if (ready[1].revents != 0) {
      return woken_up;
    }
    if (ready[0].revents == 0) {
      continue;
    }
    // POLLHUP, POLLERR and POLLNVAL too: the read tells the end or the error.
    const ssize_t got = read(reader.fd, reader.buffer.data(), reader.buffer.size());
    if (got > 0) {
      reader.next = 0;
      reader.filled = static_cast<std::size_t>(got);
      return 0;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    return end_of_input;
  }
}

// Whether fd is open for reading. A closed standard input (the program
// started with <&-) or one open for writing only is no input at all.
bool readable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

// Moves fd above the standard streams, so that a pipe made while one of
// them is closed never stands in for it. Returns the descriptor, or -1.
int above_standard_streams(int fd) {
  if (fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

int next_byte(LineReader& reader) {
  if (reader.fd < 0) {
    const int c = std::getc(reader.in);
    return c == EOF ? end_of_input : c;
  }
  if (reader.next == reader.filled) {
    if (const int status = fill(reader); status != 0) {
      return status;
    }
  }
  return static_cast<unsigned char>(reader.buffer[reader.next++]);
}

}  // namespace

LineReader::~LineReader() { close(*this); }

bool open(LineReader& reader, std::FILE* in, std::size_t max_line) {
  close(reader);
  reader.in = in;
  reader.fd = fileno(in);
  reader.max_line = max_line;
  reader.next = 0;
  reader.filled = 0;
  reader.after_cr = false;
  reader.ended = reader.fd >= 0 && !readable(reader.fd);
  reader.woken.store(false, std::memory_order_relaxed);
  int wake_pipe[2];
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  reader.wake_read = above_standard_streams(wake_pipe[0]);
  reader.wake_write = above_standard_streams(wake_pipe[1]);
  if (reader.wake_read < 0 || reader.wake_write < 0) {
    close(reader);
    return false;
  }
  return true;
}

LineStatus read_line(LineReader& reader, std::string& line) {
  line.clear();
  if (was_woken(reader)) {
    return LineStatus::woken;
  }
  if (reader.ended) {
    return LineStatus::end;
  }
  bool any = false;                       // a byte of this line was read
  LineStatus refused = LineStatus::line;  // too_long or no_memory, once it is
  for (;;) {
    const int c = next_byte(reader);
    if (c == woken_up) {
      line.clear();
      return LineStatus::woken;
    }
    if (reader.after_cr) {
      reader.after_cr = false;
      if (c == '\n') {
        continue;
      }
    }
    if (c == end_of_input) {
      reader.ended = true;
      if (!any) {
        return LineStatus::end;
      }
      return refused;
    }
    if (c == '\n' || c == '\r') {
      reader.after_cr = c == '\r';
      return refused;
    }
    any = true;
    if (refused != LineStatus::line) {
      continue;
    }
    if (line.size() == reader.max_line) {
      refused = LineStatus::too_long;
      continue;
    }
    try {
      line.push_back(static_cast<char>(c));
    } catch (const std::bad_alloc&) {
      refused = LineStatus::no_memory;
    }
  }
}

void wake(LineReader& reader) {
  const int saved_errno = errno;
  reader.woken.store(true, std::memory_order_release);
  if (reader.wake_write >= 0) {
    // A full pipe is already readable: the byte is not needed then.
    const char byte = 1;
    if (write(reader.wake_write, &byte, 1) < 0) {
    }
  }
  errno = saved_errno;
}

bool input_waits(const LineReader& reader) {
  if (!reader.waiting.load(std::memory_order_acquire)) {
    return false;
  }
  pollfd ready{reader.fd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

void close(LineReader& reader) {
  for (int* end : {&reader.wake_read, &reader.wake_write}) {
    if (*end >= 0) {
      ::close(*end);
      *end = -1;
    }
  }
}

std::string_view next_word(std::string_view line, std::size_t& at) {
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (at < line.size() && is_space(line[at])) {
    ++at;
  }
  const std::size_t start = at;
  while (at < line.size() && !is_space(line[at])) {
    ++at;
  }
  return line.substr(std::min(start, line.size()), at - start);
}

std::vector<std::string_view> words(std::string_view line) {
  std::size_t count = 0;
  for (std::size_t at = 0; !next_word(line, at).empty();) {
    ++count;
  }
  std::vector<std::string_view> found;
  found.reserve(count);
  for (std::size_t at = 0;;) {
    const std::string_view word = next_word(line, at);
    if (word.empty()) {
      return found;
    }
    found.push_back(word);
  }
}

}  // namespace platform
