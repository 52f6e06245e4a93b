// The commands as the command thread runs them (uci, isready, setoption,
// help, ucinewgame, position, go, go perft, d, eval, bench), and the words
// of a command line, which the reading thread reads too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "uci/session.h"

namespace uci {

// The command a line holds, from its first known word on (unknown words
// before it are passed over); empty if it holds none.
Words command_of(const std::vector<std::string_view>& words);

// What stands after a command's first word in its line.
std::string_view after_name(const std::string& line, Words tokens);

// The words of a "position" command between "position" and "moves": where
// its position starts from.
Words start_of(Words position);

// Whether a "go" asks for perft rather than a search.
bool asks_perft(Words go);

// A queued command, on the command thread.
void execute(Session& session, const Command& command);

}  // namespace uci
