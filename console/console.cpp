// The console loop and its steps.
#include "console/console.h"

#include <cstdint>

#include "engine/engine.h"
#include "platform/input.h"

namespace console {

char line[line_capacity];

void print_board(std::FILE* out) {
  for (int row = 7; row >= 0; --row) {
    std::putc('\n', out);
    for (int column = 7; column >= 0; --column) {
      std::putc(engine::display_chars[engine::board[16 * row + column] & 15], out);
    }
  }
}

bool read_line(std::FILE* in) {
  for (char& byte : line) {
    byte = 0;
  }
  // Bytes past line_capacity are counted (up to one more) but not kept.
  std::size_t length = 0;
  bool any = false;
  int c;
  while ((c = platform::next_byte(in)) != EOF && c != '\n') {
    any = true;
    if (length < line_capacity) {
      line[length] = static_cast<char>(c);
    }
    if (length <= line_capacity) {
      ++length;
    }
  }
  if (c == '\n' && length > 0 && length <= line_capacity && line[length - 1] == '\r') {
    line[length - 1] = 0;
  }
  return any || c == '\n';
}

void request_move() {
  // For a file letter and a rank digit this is file + 16 * (8 - rank).
  const auto cell = [](char file, char rank) {
    return static_cast<std::int8_t>(file) - 16 * static_cast<std::int8_t>(rank) + 799;
  };
  engine::move_from = cell(line[0], line[1]);
  engine::move_to = cell(line[2], line[3]);
}

int run(std::FILE* in, std::FILE* out) {
  engine::set_up();
  for (;;) {
    print_board(out);
    if (std::fflush(out) != 0) {
      return 1;
    }
    if (!read_line(in)) {
      return 0;
    }
    request_move();
    if (line[0] == 0) {
      engine::think();
    }
    if (engine::play()) {
      engine::side = engine::opponent(engine::side);
    }
  }
}

}  // namespace console
