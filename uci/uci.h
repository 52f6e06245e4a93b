// A UCI front end to the engine, for chess GUIs and match tools: it keeps
// the game the GUI sends on the engine's board, answers "go" with the
// engine's move choice, and never sends a move the play step refuses.
// Owns the engine's global state while it runs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace uci {

// Lines longer than this are cut there; the rest is discarded.
inline constexpr std::size_t max_line = 65536;

// Plays a move in UCI notation ("e2e4", "e7e8n") on the engine's board as
// full chess, since the GUI is the referee: a king's two-square step also
// moves its rook, a pawn's diagonal step to an empty square takes the pawn
// it passes, and a promotion takes the named piece (a queen if none is
// named). Passes the turn. Returns false, changing nothing, if the text is
// not a move or its start square holds no piece of the side to move.
bool apply_move(std::string_view move);

// The move to send for the side to move after the engine's choice has been
// left in move_from and move_to: that choice if the play step accepts it,
// otherwise the first move in generation order that it accepts, or "" if it
// accepts none. The position is unchanged.
std::string move_to_send();

// The protocol loop: reads commands from in, writes replies to out, flushing
// after each. Returns 0 at "quit" or the end of input, 1 once the replies
// cannot be written.
int run(std::FILE* in, std::FILE* out);

}  // namespace uci
