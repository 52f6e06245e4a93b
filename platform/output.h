// Replies written to a stream whole, also when its descriptor is
// non-blocking; and a file appended to that never makes its writer wait.
#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// Writes all of bytes to out, or returns false.
//
// Where out has a descriptor, what stdio already holds of out is flushed
// first, once the descriptor takes more (stdio drops it if its write fails,
// and false is returned then: write every reply through here). Then the
// bytes go to the descriptor with write(2) directly: an interrupted write is
// resumed, and a descriptor that is non-blocking (set by whoever shares it)
// and full is waited on with poll(2) until it takes more. A reader that is
// gone (EPIPE: SIGPIPE must be ignored) or any other error gives false.
//
// Where out has no descriptor (open_memstream), fwrite and fflush.
//
// Not thread-safe: the writers of one out take turns under a lock of their
// own.
bool write_all(std::FILE* out, std::string_view bytes);

// Whether nothing can ever read what is written to out: the reader of its
// pipe or socket is gone, or its descriptor is closed. Does not wait; false
// where out has no descriptor, and for files and terminals still there.
bool hung_up(std::FILE* out);

// A descriptor of path opened for appending, created if it is not there,
// non-blocking and closed on exec; -1, with errno set, where it cannot be
// opened (a FIFO with no reader among such paths: the opening never waits).
int open_appending(const char* path);

// Writes all of bytes to fd with write(2), resuming an interrupted write,
// but never waiting: false where the descriptor fails (a full disk) or
// would make its writer wait (a full pipe).
bool write_now(int fd, std::string_view bytes);

}  // namespace platform
