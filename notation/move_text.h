// Squares and moves as UCI writes them ("e2", "e2e4", "e7e8q", castling in
// either notation), read into the rules' moves and written from them, for the
// UCI front end, the FEN reader, the tests and the benchmarks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rules/rules.h"

namespace notation {

// The cell index of a square named as in "e2", or -1 if the text does not
// name a square.
int square_index(std::string_view name);

// The name of a square, as in "e2".
std::string square_name(int index);

// The legal move of game a UCI text names, or nothing. The text is two
// square names and, for a promotion, its piece's letter in either case (none
// for a queen); castling is written as the king taking its own rook ("e1h1")
// or as the king's step to the g or c file ("e1g1"), whichever game.chess960
// says, or the other where that names no other move.
std::optional<rules::Move> parse_move(const rules::Game& game, std::string_view text);

// parse_move, then rules::make_move. Returns false, changing nothing, when the text
// names no legal move.
bool apply_move(rules::Game& game, std::string_view text);

// A move as UCI writes it: "e2e4", "e7e8q", castling as "e1g1", or as
// "e1h1" in Chess960's notation (its Move goes there).
std::string move_text(const rules::Move& move);

}  // namespace notation
