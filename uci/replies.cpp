// The reply writer, and text from the GUI made fit to echo in a reply.
#include "uci/replies.h"

#include <string>

#include "platform/output.h"
#include "uci/uci.h"

namespace uci {

void send(Replies& replies, std::string_view line) {
  std::string text(line);
  text += '\n';
  const std::lock_guard lock(replies.mutex);
  if (!replies.failed && !platform::write_all(replies.out, text)) {
    replies.failed = true;
    platform::wake(*replies.reader);
  }
}

bool failed(Replies& replies, bool lost) {
  const std::lock_guard lock(replies.mutex);
  replies.failed = replies.failed || lost;
  return replies.failed;
}

std::string printable(std::string_view text) {
  constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return out;
}

std::string echo(std::string_view text) { return printable(text.substr(0, longest_echo)); }

}  // namespace uci
