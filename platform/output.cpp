// Writing that waits on a full non-blocking descriptor instead of failing.
#include "platform/output.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool try_again() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Waits until fd takes more bytes, or until the write can tell its error.
bool wait_writable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  for (;;) {
    if (poll(&ready, 1, -1) >= 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

// Writes all of bytes to fd, resuming an interrupted write; where fd is
// full and waits is true, waiting until it takes more.
bool write_to(int fd, std::string_view bytes, bool waits) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
    } else if (wrote == 0 || (errno != EINTR && (!waits || !try_again() || !wait_writable(fd)))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool write_all(std::FILE* out, std::string_view bytes) {
  const int fd = fileno(out);
  if (fd < 0) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
  }
  // What stdio holds of out goes first. stdio drops it when its write fails,
  // so it is written once the descriptor takes more, and a failure is final.
  if (__fpending(out) > 0 && (!wait_writable(fd) || std::fflush(out) != 0)) {
    return false;
  }
  return write_to(fd, bytes, true);
}

bool hung_up(std::FILE* out) {
  const int fd = fileno(out);
  if (fd < 0) {
    return false;
  }
  // poll reports these whatever is asked: a pipe without a reader is
  // POLLERR, a socket whose peer closed POLLHUP.
  pollfd ready{fd, 0, 0};
  return poll(&ready, 1, 0) > 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

int open_appending(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
}

bool write_now(int fd, std::string_view bytes) { return write_to(fd, bytes, false); }

}  // namespace platform
