// FEN and square names on the engine's board.
#include "notation/fen.h"

#include <cstring>

#include "engine/engine.h"

namespace notation {
namespace {

// FEN letters by piece type, for white; black's are the lower case.
constexpr std::string_view fen_letters = "?PPNKBRQ";

// The cell code of a FEN piece letter, or 0 if it is none.
int cell_code(char letter) {
  const bool is_white = letter >= 'A' && letter <= 'Z';
  const char upper = is_white ? letter : static_cast<char>(letter - ('a' - 'A'));
  if (upper == 'P') {
    return is_white ? engine::white + engine::white_pawn : engine::black + engine::black_pawn;
  }
  const auto type = fen_letters.find(upper, engine::knight);
  if (type == std::string_view::npos) {
    return 0;
  }
  return (is_white ? engine::white : engine::black) + static_cast<int>(type);
}

// Why the pieces cannot stand so, or an empty string.
std::string check_pieces(const std::int8_t (&cells)[128]) {
  int kings[2] = {0, 0};
  for (int index = 0; index < 128; ++index) {
    const int type = cells[index] & 7;
    if (type == engine::king) {
      ++kings[(cells[index] & engine::black) != 0];
    }
    const int row = index >> 4;
    if (cells[index] != 0 && engine::is_pawn(type) && (row == 0 || row == 7)) {
      return "pawn on " + square_name(index);
    }
  }
  if (kings[0] != 1 || kings[1] != 1) {
    return "not exactly one king a side";
  }
  return "";
}

}  // namespace

std::string read_placement(std::string_view placement, std::int8_t (&cells)[128]) {
  int row = 0;
  int column = 0;
  for (const char c : placement) {
    if (c == '/') {
      if (column != 8) {
        return "rank " + std::to_string(8 - row) + " does not have eight squares";
      }
      if (++row > 7) {
        return "more than eight ranks";
      }
      column = 0;
    } else if (c >= '1' && c <= '8') {
      column += c - '0';
    } else if (const int code = cell_code(c); code != 0) {
      if (column < 8) {
        cells[16 * row + column] = static_cast<std::int8_t>(code);
      }
      ++column;
    } else {
      return std::string("unknown letter '") + c + "'";
    }
    if (column > 8) {
      return "rank " + std::to_string(8 - row) + " does not have eight squares";
    }
  }
  if (row != 7) {
    return "not eight ranks";
  }
  if (column != 8) {
    return "rank 1 does not have eight squares";
  }
  return "";
}

int square_index(std::string_view name) {
  if (name.size() != 2 || name[0] < 'a' || name[0] > 'h' || name[1] < '1' || name[1] > '8') {
    return -1;
  }
  return (name[0] - 'a') + 16 * ('8' - name[1]);
}

std::string square_name(int index) {
  return {static_cast<char>('a' + (index & 7)), static_cast<char>('8' - (index >> 4))};
}

std::string read_fen(std::string_view fen) {
  const auto field_end = [&fen](std::size_t from) {
    const auto end = fen.find(' ', from);
    return end == std::string_view::npos ? fen.size() : end;
  };
  const std::size_t placement_end = field_end(0);
  const std::string_view placement = fen.substr(0, placement_end);
  std::size_t side_start = placement_end;
  while (side_start < fen.size() && fen[side_start] == ' ') {
    ++side_start;
  }
  const std::string_view side_field = fen.substr(side_start, field_end(side_start) - side_start);

  std::int8_t cells[128] = {};
  if (std::string why = read_placement(placement, cells); !why.empty()) {
    return why;
  }
  if (side_field != "w" && side_field != "b") {
    return "side to move is not w or b";
  }
  if (std::string why = check_pieces(cells); !why.empty()) {
    return why;
  }

  std::int8_t saved[128];
  std::memcpy(saved, engine::board, sizeof saved);
  const int saved_side = engine::side;
  std::memcpy(engine::board, cells, sizeof cells);
  engine::side = side_field == "w" ? engine::white : engine::black;
  // The side to move must not be able to take the other king already.
  if (engine::search(engine::side, 0) >= engine::king_capture) {
    std::memcpy(engine::board, saved, sizeof saved);
    engine::side = saved_side;
    return "side not to move is in check";
  }
  return "";
}

std::string write_fen() {
  std::string fen;
  for (int row = 0; row < 8; ++row) {
    int empty = 0;
    for (int column = 0; column < 8; ++column) {
      const int cell = engine::board[16 * row + column];
      if (cell == 0) {
        ++empty;
        continue;
      }
      if (empty > 0) {
        fen += static_cast<char>('0' + empty);
        empty = 0;
      }
      const char upper = fen_letters[cell & 7];
      fen += (cell & engine::white) != 0 ? upper : static_cast<char>(upper + ('a' - 'A'));
    }
    if (empty > 0) {
      fen += static_cast<char>('0' + empty);
    }
    fen += row < 7 ? '/' : ' ';
  }
  fen += engine::side == engine::white ? 'w' : 'b';
  return fen;
}

}  // namespace notation
