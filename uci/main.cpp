// The UCI engine program: the protocol on standard input and output. It
// takes no arguments but --help and --version.
#include <csignal>

#include "platform/command_line.h"
#include "uci/uci.h"

int main(int argc, char** argv) {
  // A GUI that goes away is a failed write, reported by the exit status,
  // rather than a signal.
  std::signal(SIGPIPE, SIG_IGN);
  return platform::start(
      argc, argv,
      {"chess-uci",
       "The engine of chess(6) for chess GUIs and match tools: it speaks the UCI\n"
       "protocol on standard input and output. A GUI takes this program as the\n"
       "command of a UCI engine.\n"
       "The manual: man -l man/chess-uci.6 in the source tree, man 6 chess-uci once\n"
       "installed.\n",
       uci::run});
}
