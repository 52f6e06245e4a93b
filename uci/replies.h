// The reply writer: every line chess-uci sends goes out through here, whole
// and at once, from whichever thread; the first that cannot be written
// marks the session failed and wakes its reading thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/line_reader.h"

namespace uci {

struct Replies {
  std::FILE* out = nullptr;
  std::mutex mutex;
  bool failed = false;                     // some reply could not be written
  platform::LineReader* reader = nullptr;  // woken when a reply fails
};

void send(Replies& replies, std::string_view line);

// Whether some reply could not be written; with lost, first counts one as
// such (a reply still to come that its reader will never see).
bool failed(Replies& replies, bool lost = false);

}  // namespace uci
