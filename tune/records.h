// The match referee's game records turned into the tuner's data: one record
// a line (JSON: the game's "result" and its "plies", each with the "fen"
// of the position before its move), and one line of data a position kept,
// "FEN;result" with the game's result from white's side (1, 0.5 or 0).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tune {

// The plies after a game's opening whose positions are left out: the
// openings' own play, the same from game to game.
inline constexpr int skipped_plies = 8;

// A record's data lines: each ply's position from the skipped_plies-th on,
// but those in check; none for a game without a result ("*") or a record
// that does not read.
std::vector<std::string> data_lines(std::string_view record);

// A data line read: the FEN and the result from white's side.
struct Labelled {
  std::string fen;
  double result = 0;
};
std::optional<Labelled> read_data_line(std::string_view line);

}  // namespace tune
