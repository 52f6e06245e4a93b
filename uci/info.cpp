// A search's reports written as UCI text.
#include "uci/info.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "notation/move_text.h"

namespace uci {
namespace {

// What every info line about the search's progress ends with.
std::string nodes_and_time(const control::Info& info) {
  // Starts with a space, as it is appended to text already begun. Time is taken as at least 1 ms
  // for the division, so 500 nodes in 0 ms give nps 500000 while the time still prints as 0.
  return " nodes " + std::to_string(info.nodes) + " nps " +
         std::to_string(info.nodes * 1000 /
                        static_cast<std::uint64_t>(std::max(info.time_ms, 1LL))) +
         " hashfull " + std::to_string(info.hashfull) + " time " + std::to_string(info.time_ms);
}

}  // namespace

std::string score_text(const control::Score& score) {
  std::string text =
      (score.unit == control::Score::Unit::mate ? "mate " : "cp ") + std::to_string(score.value);
  if (score.lowerbound) {
    text += " lowerbound";
  }
  return text;
}

std::string info_text(const control::Info& info) {
  using Kind = control::Info::Kind;
  // Three kinds return a whole line of their own; only a line report goes on to the code below the
  // switch.
  switch (info.kind) {
    case Kind::progress:
      return "info" + nodes_and_time(info);
    case Kind::current_move:
      return "info depth " + std::to_string(info.depth) + " currmove " +
             notation::move_text(info.current_move) + " currmovenumber " +
             std::to_string(info.current_number);
    case Kind::no_move:
      return "info depth 0 score " + score_text(info.score);
    case Kind::line:
      break;
  }
  std::string text =
      "info depth " + std::to_string(info.depth) + " seldepth " + std::to_string(info.seldepth);
  // A multipv of 0 leaves the field out.
  if (info.multipv > 0) {
    text += " multipv " + std::to_string(info.multipv);
  }
  text += " score " + score_text(info.score) + nodes_and_time(info) + " pv";
  // Each move brings its own leading space, so an empty pv ends the line at the word pv.
  for (const rules::Move& move : info.pv) {
    text += ' ' + notation::move_text(move);
  }
  return text;
}

// The report owns write, moved into it. The text passed to write is a temporary that is gone once
// the call returns, so write must copy what it wants to keep.
control::Report as_text(std::function<void(std::string_view)> write) {
  return [write = std::move(write)](const control::Info& info) { write(info_text(info)); };
}

}  // namespace uci
