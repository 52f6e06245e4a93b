// --help and --version, as the GNU coding standards lay them out.
#include "platform/command_line.h"

#include <string_view>

namespace platform {

namespace {

// The stream is a parameter because start sends this text to standard output for --help but to
// standard error after an unknown argument.
void print_usage(const Program& program, std::FILE* to) {
  std::fprintf(to,
               "Usage: %s [OPTION]\n"
               "%s\n"
               "      --help     display this help and exit\n"
               "      --version  output version information and exit\n"
               "\n"
               "Full documentation: man 6 %s once installed; in the source tree,\n"
               "man -l man/%s.6\n",
               program.name, program.summary, program.name, program.name);
}

void print_version(const Program& program) {
  // Going through string_view compares the characters; two plain char pointers would compare
  // addresses. CHESS_PACKAGE must be a string literal, since it is pasted between the brackets
  // below.
  const bool subsidiary = std::string_view(program.name) != CHESS_PACKAGE;
  std::printf(
      "%s%s %s\n"
      "Copyright (C) 2026 the chess developers\n"
      "License MIT: <https://opensource.org/licenses/MIT>\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n",
      program.name, subsidiary ? " (" CHESS_PACKAGE ")" : "", CHESS_VERSION);
}

// The exit status of an answer on standard output: 0, or 1 if it could not
// all be written.
int answered() { return std::fflush(stdout) != 0 || std::ferror(stdout) ? 1 : 0; }

}  // namespace

int start(int argc, char** argv, const Program& program) {
  // Also covers an argc of 0, so argv[1] is read only when there is an argument.
  if (argc < 2) {
    return program.run(stdin, stdout);
  }
  const std::string_view argument = argv[1];
  if (argument == "--help") {
    print_usage(program, stdout);
    // The text may still sit in stdio's buffer, so only the flush in answered shows whether it
    // could be written.
    return answered();
  }
  if (argument == "--version") {
    print_version(program);
    return answered();
  }
  std::fprintf(stderr, "%s: unknown argument '%s'\n", program.name, argv[1]);
  print_usage(program, stderr);
  // Fixed, whether or not the writes to standard error succeeded.
  return 2;
}

}  // namespace platform
