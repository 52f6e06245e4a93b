// The UCI engine program: the protocol on standard input and output.
#include <csignal>
#include <cstdio>

#include "uci/uci.h"

int main() {
  // A GUI that goes away is a failed write, reported by the exit status,
  // rather than a signal.
  std::signal(SIGPIPE, SIG_IGN);
  return uci::run(stdin, stdout);
}
