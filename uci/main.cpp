// The UCI engine program: the protocol on standard input and output. It
// takes no arguments but --help, --version and bench [depth].
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "platform/memory.h"
#include "uci/bench.h"
#include "uci/uci.h"

int main(int argc, char** argv) {
  // A GUI that goes away is a failed write, reported by the exit status,
  // rather than a signal.
  std::signal(SIGPIPE, SIG_IGN);
  platform::fit_allocation_to_limits();
  if (argc >= 2 && std::string_view(argv[1]) == "bench") {
    const std::vector<std::string_view> arguments(argv + 2, argv + argc);
    const auto depth = uci::bench_depth_of(arguments);
    if (!depth) {
      std::fprintf(stderr, "chess-uci: %s\n", uci::bench_refusal(arguments).c_str());
      return 2;
    }
    const uci::BenchResult result = uci::bench(*depth);
    std::printf("%s\n", uci::bench_line(result).c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "depth %d, %lld ms, %llu nodes/s\n", *depth, result.ms,
                 static_cast<unsigned long long>(
                     result.nodes * 1000 / static_cast<std::uint64_t>(std::max(result.ms, 1LL))));
    return std::fflush(stdout) != 0 || std::ferror(stdout) ? 1 : 0;
  }
  return platform::start(
      argc, argv,
      {"chess-uci",
       "The engine of chess(6) for chess GUIs and match tools: it speaks the UCI\n"
       "protocol on standard input and output. A GUI takes this program as the\n"
       "command of a UCI engine. \"chess-uci bench [DEPTH]\" prints the node count\n"
       "of its search to DEPTH (6 when not given) over the benchmark positions.\n",
       uci::run});
}
