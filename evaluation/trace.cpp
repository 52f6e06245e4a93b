// The trace of an evaluation printed as a table (evaluation/evaluate.h's
// format_trace), in pawns with two decimals.
#include <cstdio>
#include <string>

#include "evaluation/evaluate.h"

namespace evaluation {

namespace {

// Dividing by 100.0 keeps the decimals: 25 gives " 0.25", padded to five characters so that the
// columns line up.
std::string pawns(int centipawns) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.2f", centipawns / 100.0);
  return text;
}

std::string pair(Score s) { return pawns(s.mg) + " " + pawns(s.eg); }

// Both scores are from their own side's view, so the total is their difference: 0.30 for white and
// 0.10 for black print 0.20.
std::string row(const char* name, Score w, Score b) {
  char label[16];
  std::snprintf(label, sizeof label, "%13s", name);
  return std::string(label) + " | " + pair(w) + " | " + pair(b) + " | " + pair(w - b) + "\n";
}

}  // namespace

std::string format_trace(const Trace& trace) {
  const std::string rule = " -------------+-------------+-------------+------------\n";
  std::string text =
      "         Term |    White    |    Black    |    Total\n"
      "              |   MG    EG  |   MG    EG  |   MG    EG\n" +
      rule;
  // Summed again from the rows; the difference of the two equals trace.total, as each term enters
  // both.
  Score white_total;
  Score black_total;
  for (int term = 0; term < term_count; ++term) {
    text += row(term_names[term], trace.terms[term][0], trace.terms[term][1]);
    white_total += trace.terms[term][0];
    black_total += trace.terms[term][1];
  }
  text += rule + row("Total", white_total, black_total) + "\n";
  text += "Phase: " + std::to_string(trace.phase) + " of " + std::to_string(max_phase) +
          ", endgame part scaled by " + std::to_string(trace.scale) + "/" +
          std::to_string(scale_normal) + "\n";
  // An ending that sets the value itself bypasses the taper, so the final line need not follow
  // from the Total row, and the scale above stays at 64/64.
  if (trace.ending != nullptr) {
    text += "Ending: " + std::string(trace.ending) + "\n";
  }
  char final_line[64];
  std::snprintf(final_line, sizeof final_line, "Final evaluation: %.2f (white side)\n",
                trace.value / 100.0);
  return text + final_line;
}

}  // namespace evaluation
