// The program's entry: the console loop on standard input and output. It
// takes no arguments but --help and --version.
#include "console/console.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  return platform::start(
      argc, argv,
      {"chess",
       "A game of chess on standard input and output. The board is printed at the\n"
       "start and after every line read. A line holds a move for the side to move,\n"
       "as e2e4, or is empty for the engine to choose one. The game ends with the\n"
       "input (Ctrl-D on a terminal).\n",
       console::run});
}
