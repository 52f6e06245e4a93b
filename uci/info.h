// The UCI "info" lines of what a search reports (control::Info): its lines
// with their scores and principal variations, its progress, the root move
// it starts.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "control/search.h"

namespace uci {

// "cp S" or "mate N", with " lowerbound" when it is one.
std::string score_text(const control::Score& score);

// The "info" line of a report: "info depth D seldepth S [multipv K] score
// ... nodes N nps P hashfull H time T pv ..." for a line, "info nodes ..."
// for progress, "info depth D currmove M currmovenumber N" for a root move
// started, and "info depth 0 score mate 0" (or "cp 0") for no move.
std::string info_text(const control::Info& info);

// A search's Report that hands each report's line to write.
control::Report as_text(std::function<void(std::string_view)> write);

}  // namespace uci
