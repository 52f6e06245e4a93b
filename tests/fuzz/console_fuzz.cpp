// Fuzz target: arbitrary bytes as the program's standard input, through the
// real console loop. After each input it checks that the program printed one
// board at the start and one after every line, and that every board shows a
// position that can arise: one king a side, at most sixteen pieces a side,
// no pawn on the first or last rank, and only characters of the legend.
//
// Each empty line costs a four-ply search, a few hundred milliseconds in this
// build, against well under a millisecond for a typical input without one.
// So an input may hold at most one empty line, and of the inputs that do,
// only one in engine_move_share is run (chosen by a hash of the input, so
// that the same input is always treated alike); the others are passed over.
// The seeds in tests/fuzz/seeds that hold an empty line end with a junk line
// chosen so that the hash picks them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/console.h"

namespace {

constexpr std::size_t max_empty_lines = 1;
constexpr std::uint32_t engine_move_share = 64;
constexpr std::size_t board_size = 72;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "console fuzz: %s\n", what);
  std::abort();
}

// FNV-1a.
std::uint32_t hash(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (const char c : bytes) {
    h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  }
  return h;
}

struct LineCount {
  std::size_t lines = 0;
  std::size_t empty = 0;
};

// Lines as the console reads them: each ends at a line feed, and a last one
// at the end of input. A line is empty when nothing but a carriage return
// stands before its line feed, or when it starts with a NUL byte.
LineCount count_lines(std::string_view input) {
  LineCount count;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t feed = input.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? input.size() : feed;
    const std::string_view line = input.substr(start, end - start);
    ++count.lines;
    if (line.empty() || line[0] == '\0' || (line == "\r" && feed != std::string_view::npos)) {
      ++count.empty;
    }
    start = end + 1;
  }
  return count;
}

void check_board(std::string_view board) {
  constexpr std::string_view legend = ".*+NBRQKnbrqk";
  int kings[2] = {0, 0};
  int pieces[2] = {0, 0};
  for (int row = 0; row < 8; ++row) {
    const std::string_view text = board.substr(9 * row, 9);
    if (text[0] != '\n') {
      fail("a board row does not start with a line feed");
    }
    for (const char c : text.substr(1)) {
      if (legend.find(c) == std::string_view::npos) {
        fail("a board shows a character outside the legend");
      }
      const bool black = c >= 'a' && c <= 'z';
      if (c != '.') {
        ++pieces[black || c == '+'];
      }
      kings[0] += c == 'K';
      kings[1] += c == 'k';
      // The first printed row is rank 1, the last rank 8.
      if ((row == 0 || row == 7) && (c == '*' || c == '+')) {
        fail("a pawn stands on the first or last rank");
      }
    }
  }
  if (kings[0] != 1 || kings[1] != 1) {
    fail("a board does not have one king a side");
  }
  if (pieces[0] > 16 || pieces[1] > 16) {
    fail("a board has more than sixteen pieces a side");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const LineCount count = count_lines(input);
  if (count.empty > max_empty_lines || (count.empty > 0 && hash(input) % engine_move_share != 0)) {
    return -1;
  }

  static char nothing[1];
  void* bytes = size > 0 ? const_cast<std::uint8_t*>(data) : static_cast<void*>(nothing);
  std::FILE* in = fmemopen(bytes, size, "r");
  char* printed = nullptr;
  std::size_t printed_size = 0;
  std::FILE* out = open_memstream(&printed, &printed_size);
  if (in == nullptr || out == nullptr) {
    fail("cannot open the memory streams");
  }
  const int status = console::run(in, out);
  std::fclose(in);
  std::fclose(out);

  if (status != 0) {
    fail("the program did not exit with status 0");
  }
  const std::string_view output(printed, printed_size);
  if (output.size() != board_size * (count.lines + 1)) {
    fail("the program did not print one board more than it read lines");
  }
  for (std::size_t at = 0; at < output.size(); at += board_size) {
    check_board(output.substr(at, board_size));
  }
  std::free(printed);
  return 0;
}
