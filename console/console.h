// The console loop: prints the board, reads a line, turns it into the
// requested move (or asks the engine for one), plays it and passes the turn.
// It owns the engine's global state for the whole run, and is the only part
// of the program that reads input or writes output.
#pragma once

#include <cstddef>
#include <cstdio>

namespace console {

// Only the first four bytes of a line are ever used; the rest is discarded.
inline constexpr std::size_t line_capacity = 4;

// The first bytes of the last line read, without its line ending, zero-filled
// past the end of the line. A line whose first byte is 0 counts as empty.
extern char line[line_capacity];

// Writes the board as the program shows it: for rank 1 up to rank 8, a line
// feed and the rank's squares from file h to file a.
void print_board(std::FILE* out);

// Reads one line into `line`. A line ends at a line feed, or at the end of
// input after at least one byte; a carriage return right before the line
// feed belongs to the line ending. A non-blocking input is waited on.
// Returns false at the end of input (or on a read error) when no line is
// left.
bool read_line(std::FILE* in);

// Sets the engine's requested move from the first four bytes of `line`,
// each a signed 8-bit code: a letter a..h and a digit 1..8 name a square.
void request_move();

// The whole program: sets up the position, then prints the board and plays
// one line after another until the input ends. Returns the exit status: 0 at
// the end of input, 1 when the output cannot be written.
int run(std::FILE* in, std::FILE* out);

}  // namespace console
