// The command line of both programs: no arguments, or one of the two
// options every GNU program has, --help and --version.
#pragma once

#include <cstdio>

namespace platform {

struct Program {
  const char* name;     // as the user types it, e.g. "chess-uci"
  const char* summary;  // what --help says between its usage line and the options
  int (*run)(std::FILE* in, std::FILE* out);  // the program itself; returns its exit status
};

// The whole of main. With no arguments, runs the program on standard input
// and output and returns its exit status. Otherwise answers the first
// argument, argv[1] (those after it are not looked at):
//   --help     the usage on standard output; exit status 0
//   --version  the version line ("chess 1.0.0", or "chess-uci (chess) 1.0.0"
//              for a program whose name is not the package's), copyright and
//              licence on standard output; exit status 0
//   any other  what is wrong, then the usage, on standard error; exit status 2
// An answer that cannot be written to standard output is exit status 1.
int start(int argc, char** argv, const Program& program);

}  // namespace platform
