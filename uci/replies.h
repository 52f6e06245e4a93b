// The reply writer: every line chess-uci sends goes out through here, whole
// and at once, from whichever thread; the first that cannot be written
// marks the session failed and wakes its reading thread. And the session's
// log (the "Debug Log File" option): every line read and every line
// written, in the order they were, appended to a file.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/line_reader.h"

namespace uci {

// How the log marks a line: read from the GUI, or written to it.
inline constexpr std::string_view log_read_mark = ">> ";
inline constexpr std::string_view log_written_mark = "<< ";

struct Replies {
  Replies() = default;
  Replies(const Replies&) = delete;
  Replies& operator=(const Replies&) = delete;
  ~Replies();

  std::FILE* out = nullptr;
  std::mutex mutex;
  bool failed = false;                     // some reply could not be written
  platform::LineReader* reader = nullptr;  // woken when a reply fails
  int log = -1;  // the log's descriptor, or -1 when the session keeps none
};

// Writes line to the GUI, and to the log once it is written.
void send(Replies& replies, std::string_view line);

// Whether some reply could not be written; with lost, first counts one as
// such (a reply still to come that its reader will never see).
bool failed(Replies& replies, bool lost = false);

// The reading thread read line: it goes to the log, before anything
// answers it.
void log_read(Replies& replies, std::string_view line);

// The log is appended to path from now on, the one kept before closed; 0,
// or where path cannot be opened the error number, the log left as it was.
// Each line goes to it at once, with a write of its own: a log is whole up
// to the moment the engine or its GUI stopped. The first write that fails,
// or would wait (a full disk, a full pipe), ends the log, and says so once
// to the GUI; the protocol goes on as if there were none.
int start_log(Replies& replies, const std::string& path);

// No log is kept from now on.
void stop_log(Replies& replies);

}  // namespace uci
