// The reply writer, and text from the GUI made fit to echo in a reply.
#include "uci/replies.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/output.h"
#include "uci/uci.h"

namespace uci {
namespace {

void close_log(Replies& replies) {
  if (replies.log >= 0) {
    close(replies.log);
    replies.log = -1;
  }
}

// With replies.mutex held: text goes to the GUI; a write that fails marks
// every reply failed and wakes the reader: whether it was written.
bool write_out(Replies& replies, std::string_view text) {
  if (!platform::write_all(replies.out, text)) {
    replies.failed = true;
    platform::wake(*replies.reader);
    return false;
  }
  return true;
}

// With replies.mutex held: line, marked, goes to the log if one is kept. A
// write that fails ends it, said to the GUI unless its output has failed.
void log_line(Replies& replies, std::string_view mark, std::string_view line) {
  if (replies.log < 0) {
    return;
  }
  std::string text(mark);
  text += line;
  text += '\n';
  if (!platform::write_now(replies.log, text)) {
    close_log(replies);
    if (!replies.failed) {
      write_out(replies, "info string Debug Log File: a write failed, no log is kept\n");
    }
  }
}

}  // namespace

Replies::~Replies() { close_log(*this); }

void send(Replies& replies, std::string_view line) {
  std::string text(line);
  text += '\n';
  const std::lock_guard lock(replies.mutex);
  if (replies.failed) {
    return;
  }
  if (write_out(replies, text)) {
    log_line(replies, log_written_mark, line);
  }
}

bool failed(Replies& replies, bool lost) {
  const std::lock_guard lock(replies.mutex);
  // Failure is sticky: no call sets it back to false.
  replies.failed = replies.failed || lost;
  return replies.failed;
}

void log_read(Replies& replies, std::string_view line) {
  const std::lock_guard lock(replies.mutex);
  log_line(replies, log_read_mark, line);
}

int start_log(Replies& replies, const std::string& path) {
  const int log = platform::open_appending(path.c_str());
  if (log < 0) {
    return errno;
  }
  const std::lock_guard lock(replies.mutex);
  close_log(replies);
  replies.log = log;
  return 0;
}

void stop_log(Replies& replies) {
  const std::lock_guard lock(replies.mutex);
  close_log(replies);
}

std::string printable(std::string_view text) {
  constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xe9 would be negative and index hex out of bounds.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      // A newline becomes \x0a, so echoed text cannot break the reply's line.
      out += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return out;
}

std::string echo(std::string_view text) { return printable(text.substr(0, longest_echo)); }

}  // namespace uci
