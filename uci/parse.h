// The words of the GUI's commands read as values: numbers, and a "go"'s
// limits, which the time rule (control/timeman.h) turns into a search's time
// and depth.
#pragma once

#include <optional>
#include <string_view>

#include "control/timeman.h"

namespace uci {

// A decimal integer, perhaps signed; digits beyond the range give the
// largest (or smallest) value. Nothing if the word is not a number.
std::optional<long long> integer(std::string_view word);

// Reads the words of a "go" command after "go". Unknown words are passed
// over, and so is a keyword without its number: the limit stays as it was.
// A node count below 1 counts as 1.
control::GoLimits read_go(std::string_view words);

}  // namespace uci
