// FEN read into a rules::Game and written from one.
#include "notation/fen.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "engine/engine.h"
#include "notation/move_text.h"

namespace notation {

using rules::Castling;
using rules::Game;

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

// The file of side s's king on its first rank, or -1.
int king_file(const std::int8_t (&cells)[128], int s) {
  const int rank = s == engine::white ? 112 : 0;
  for (int file = 0; file < 8; ++file) {
    if (cells[rank + file] == s + engine::king) {
      return file;
    }
  }
  return -1;
}

// The file of side s's rook on its first rank that lies farthest out on the
// king's side named (the h side when kingside), or -1.
int outermost_rook_file(const std::int8_t (&cells)[128], int s, int king, bool kingside) {
  const int rank = s == engine::white ? 112 : 0;
  const int step = kingside ? -1 : 1;
  for (int file = kingside ? 7 : 0; file != king; file += step) {
    if (cells[rank + file] == s + engine::rook) {
      return file;
    }
  }
  return -1;
}

// Reads a FEN's castling field into state's rights and rook files: "-", or
// some of KQkq (the outermost rook on that side of the king, as X-FEN has
// it) and of the rooks' files, upper case for white (as Shredder-FEN and
// X-FEN have them); empty when left out. Each right needs its king on its
// first rank and its rook there, on that side of the king.
std::string read_castling(std::string_view field, const std::int8_t (&cells)[128], Game& state) {
  state.castling = 0;
  state.castling_rook_files = Game{}.castling_rook_files;
  if (field.empty() || field == "-") {
    return "";
  }
  for (const char letter : field) {
    const bool white = letter >= 'A' && letter <= 'Z';
    const int side = white ? engine::white : engine::black;
    const char lower = static_cast<char>(letter | 0x20);
    const bool named_by_side = lower == 'k' || lower == 'q';
    if (!named_by_side && (lower < 'a' || lower > 'h')) {
      return "castling field is not - or some of KQkq and the rooks' files";
    }
    const int king = king_file(cells, side);
    int rook = -1;
    bool kingside = lower == 'k';
    if (king >= 0 && named_by_side) {
      rook = outermost_rook_file(cells, side, king, kingside);
    } else if (king >= 0) {
      rook = lower - 'a';
      kingside = rook > king;
    }
    const std::size_t index = (white ? 0 : 2) + (kingside ? 0 : 1);
    const Castling& castling = rules::castlings[index];
    if ((state.castling & castling.right) != 0) {
      return "castling field is not - or some of KQkq and the rooks' files";
    }
    const int rank = white ? 112 : 0;
    if (king < 0 || rook < 0 || rook == king || cells[rank + rook] != side + engine::rook) {
      return std::string("castling right ") + letter + " without its king and rook";
    }
    state.castling |= castling.right;
    state.castling_rook_files[index] = rook;
  }
  return "";
}

// Reads a FEN's en-passant field ("-" or a square; empty when left out).
// The square must lie just behind a pawn of the side not to move that has
// come two squares, with it and the pawn's start square empty.
std::string read_en_passant(std::string_view field, const std::int8_t (&cells)[128], int side,
                            int& square) {
  square = -1;
  if (field.empty() || field == "-") {
    return "";
  }
  const int passed = square_index(field);
  // Rows as the board numbers them: rank 6 is row 2, rank 3 is row 5.
  const int forward = side == engine::white ? 16 : -16;  // the way the other side's pawn went
  const int row = side == engine::white ? 2 : 5;
  const int pawn = side == engine::white ? engine::black + engine::black_pawn
                                         : engine::white + engine::white_pawn;
  if (passed < 0 || passed >> 4 != row || cells[passed + forward] != pawn || cells[passed] != 0 ||
      cells[passed - forward] != 0) {
    return "no pawn has just passed the en-passant square";
  }
  square = passed;
  return "";
}

// A move counter: a number, or fallback when the field is left out.
std::optional<int> counter(std::string_view field, int fallback) {
  if (field.empty()) {
    return fallback;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size() || value < 0) {
    return std::nullopt;
  }
  return value;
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

std::string read_fen(std::string_view fen, Game& game) {
  std::string_view fields[6];
  std::size_t count = 0;
  for (std::size_t at = fen.find_first_not_of(' '); at != std::string_view::npos;
       at = fen.find_first_not_of(' ', at)) {
    const std::size_t end = std::min(fen.find(' ', at), fen.size());
    if (count == 6) {
      return "more than six fields";
    }
    fields[count++] = fen.substr(at, end - at);
    at = end;
  }

  Game read;
  read.chess960 = game.chess960;
  if (std::string why = read_placement(fields[0], read.board); !why.empty()) {
    return why;
  }
  if (fields[1] != "w" && fields[1] != "b") {
    return "side to move is not w or b";
  }
  read.side = fields[1] == "w" ? engine::white : engine::black;
  if (std::string why = check_pieces(read.board); !why.empty()) {
    return why;
  }
  if (std::string why = read_castling(fields[2], read.board, read); !why.empty()) {
    return why;
  }
  if (std::string why = read_en_passant(fields[3], read.board, read.side, read.en_passant);
      !why.empty()) {
    return why;
  }
  const auto halfmove = counter(fields[4], 0);
  const auto fullmove = counter(fields[5], 1);
  if (!halfmove || !fullmove) {
    return "move counters are not numbers";
  }
  read.halfmove_clock = *halfmove;
  read.fullmove_number = std::max(*fullmove, 1);
  // The side to move must not be able to take the other king already.
  if (rules::king_attacked(read, engine::opponent(read.side))) {
    return "side not to move is in check";
  }
  game = read;
  return "";
}

std::string write_fen(const Game& game) {
  std::string fen;
  for (int row = 0; row < 8; ++row) {
    int empty = 0;
    for (int column = 0; column < 8; ++column) {
      const int cell = game.board[16 * row + column];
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
  fen += game.side == engine::white ? "w " : "b ";
  for (const Castling& castling : rules::castlings) {
    if ((game.castling & castling.right) == 0) {
      continue;
    }
    // X-FEN's letter where it names the rook, else the rook's file.
    const std::size_t index = static_cast<std::size_t>(&castling - rules::castlings);
    const int rook = game.castling_rook_files[index];
    const int king = king_file(game.board, castling.side);
    if (!game.chess960 &&
        outermost_rook_file(game.board, castling.side, king, rules::kingside(castling)) == rook) {
      fen += castling.letter;
    } else {
      const char file = static_cast<char>('a' + rook);
      fen += castling.side == engine::white ? static_cast<char>(file - ('a' - 'A')) : file;
    }
  }
  if (game.castling == 0) {
    fen += '-';
  }
  bool can_take = false;
  if (game.en_passant >= 0) {
    const int pawn =
        game.side + (game.side == engine::white ? engine::white_pawn : engine::black_pawn);
    for (const int from : rules::en_passant_origins(game)) {
      can_take = can_take || (engine::on_board(from) && game.board[from] == pawn);
    }
  }
  fen += ' ' + (can_take ? square_name(game.en_passant) : std::string("-"));
  fen += ' ' + std::to_string(game.halfmove_clock) + ' ' + std::to_string(game.fullmove_number);
  return fen;
}

}  // namespace notation
