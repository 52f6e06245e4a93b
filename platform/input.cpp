// Reading that waits on a non-blocking descriptor instead of giving up.
#include "platform/input.h"

#include <poll.h>

#include <cerrno>

namespace platform {

int next_byte(std::FILE* in) {
  for (;;) {
    const int c = std::getc(in);
    if (c != EOF || !std::ferror(in) || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      return c;
    }
    // Nothing to read yet: wait until there is, or until the writer is gone.
    std::clearerr(in);
    pollfd ready{fileno(in), POLLIN, 0};
    while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace platform
