// A UCI front end to the engine, for chess GUIs and match tools: it keeps
// the game the GUI sends on the engine's board, answers "go" with the
// engine's move choice, run on a thread of its own within the limits the GUI
// gives, and never sends a move the play step refuses.
// Owns the engine's global state while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "rules/rules.h"

namespace uci {

// Lines longer than this are cut there; the rest is discarded.
inline constexpr std::size_t max_line = 65536;

// Plays a move in UCI notation ("e2e4", "e7e8n") on the engine's board if it
// is legal in full chess in the position with game's rights: besides what
// the play step accepts, castling (as "e1g1" or "e1h1") and en passant. A
// promotion takes the piece named, in either case, or a queen if none is.
// Updates game and passes the turn. Returns false, changing nothing, if the
// text is not a legal move.
using rules::apply_move;

// Whether apply_move would play the move; the position is left as it was.
bool is_legal(std::string_view move, const rules::GameState& game);

// The move to send for the side to move after the engine's choice has been
// left in move_from and move_to: that choice if the play step accepts it,
// otherwise the first move in generation order that it accepts, otherwise an
// en passant that game allows, or "" if there is no legal move.
// The position is unchanged.
std::string move_to_send(const rules::GameState& game);

// Text from the GUI made fit to echo in a reply: every byte outside
// printable ASCII is written as \xNN, so the reply stays one line.
std::string printable(std::string_view text);

// What "go" asks for. Times are in milliseconds.
struct GoLimits {
  std::optional<long long> time_left[2];  // wtime, btime
  long long increment[2] = {0, 0};        // winc, binc
  std::optional<long long> moves_to_go;
  std::optional<long long> move_time;
  std::optional<std::uint64_t> nodes;
  bool infinite = false;
  bool ponder = false;
};

// Reads the words of a "go" command after "go"; unknown words and numbers
// that do not parse are passed over.
GoLimits read_go(std::string_view words);

// How long the side to move (white if white is true) may search, or nothing
// for no limit. movetime M gives M less a margin (a twentieth, 1 to 10 ms).
// A clock gives time / movestogo (20 when not given) plus three quarters of
// the increment, but never more than the time left less 50 ms (less half of
// it under 100 ms), and at least 1 ms.
std::optional<std::chrono::milliseconds> time_budget(const GoLimits& limits, bool white);

// The protocol loop: reads commands from in, writes replies to out, flushing
// after each. Returns 0 at "quit" or the end of input, and 1 if any reply
// could not be written (it stops reading once that happens).
int run(std::FILE* in, std::FILE* out);

}  // namespace uci
