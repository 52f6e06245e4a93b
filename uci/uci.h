// A UCI front end to the engine, for chess GUIs and match tools: it keeps
// the game the GUI sends, answers "go" with the search of control/, within
// the limits the GUI gives, and never sends a move that is not legal. The
// session and its threads live in uci/session.h, the commands in
// uci/commands.h and uci/go.h, the options in uci/options.h, what the
// commands' words are read as in uci/parse.h, the info lines written from a
// search's reports in uci/info.h, the reply writer in uci/replies.h.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace uci {

// The commands that wait for the one before them to be done: each counts
// its line's bytes and queued_command_bytes (a "go" also what its words hold
// as read), and all of them at most max_queued_bytes (one command always
// fits), so that at most 65536 wait. The bound holds a longest line and
// as much again, so that the commands after a game of the longest are not
// refused.
// When the queue is full, a "position" that follows one still queued takes
// its place where nothing reads the position between them; any other
// command is refused at once with an "info string" that names it, and the
// reading goes on, so that "stop", "quit" and "ponderhit" are always
// heard. A "position" so refused leaves no position known once the
// commands before it are done, as a line too long does (below).
inline constexpr std::size_t queued_command_bytes = 128;

// A line longer than this (a game of more than 500,000 plies) is refused
// whole: a "position" line so refused leaves no position, and every "go"
// until the next "position" answers "bestmove 0000". So is a line that the
// memory left cannot hold, as it is read or as its command runs.
inline constexpr std::size_t max_line = 4 << 20;
inline constexpr std::size_t max_queued_bytes = 2 * max_line;

// What a line's command may take as it runs, at most this many times the
// line's bytes: a game line held as words and played as positions. A line
// of a mebibyte or more runs only where the memory left has that room.
inline constexpr std::size_t line_cost_factor = 12;

// The command a line holds: its first word that names one (unknown words
// before it are passed over), or an empty view. A view into line.
std::string_view command_name(std::string_view line);

// Text made fit for a reply: every byte outside printable ASCII is
// written as \xNN, so the reply stays one line.
std::string printable(std::string_view text);

// What a reply may echo of the GUI's text (a word, a move, an option's
// name or value): its first longest_echo bytes, printable. Every echo goes
// through here, so that no input line, however long, makes a reply longer
// than a few hundred bytes.
inline constexpr std::size_t longest_echo = 64;
std::string echo(std::string_view text);

// The protocol loop: reads commands from in (nothing else may read it),
// writes replies to out, each whole and at once. Returns 0 at "quit" or the
// end of input, and 1 as soon as a reply could not be written. Once the
// input has ended, a search still runs to its limit, unless nothing can read
// out any more: then it stops at once.
int run(std::FILE* in, std::FILE* out);

}  // namespace uci
