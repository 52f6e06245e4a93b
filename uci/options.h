// chess-uci's options: their values, their declarations in the reply to
// "uci", "setoption", and "help", which names them. The command thread
// alone touches a session's options.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string_view>

#include "control/root.h"
#include "control/skill.h"
#include "control/timeman.h"

namespace uci {

struct Session;

// The words of a command, the command itself first.
using Words = std::span<const std::string_view>;

struct Options {
  int threads = 1;
  int multipv = 1;
  long long move_overhead = control::default_move_overhead;
  int skill_level = control::strongest_level;
  bool limit_strength = false;  // the level is UCI_Elo's, not Skill Level's
  int elo = control::lowest_elo;
  bool chess960 = false;  // UCI_Chess960: castling written as the king taking its rook
  // Material Only: the search's function is the console engine's material
  // one, not full chess with the evaluation.
  bool material_only = false;
  // Exact Search: full chess searched with no pruning beyond alpha-beta.
  bool exact_search = false;
  // The session's own, so that the levels that draw among their best moves
  // play other games each time.
  std::uint64_t seed = std::random_device()();
};

// The search's function that the options choose.
inline control::Function function_of(const Options& options) {
  return options.material_only  ? control::Function::material
         : options.exact_search ? control::Function::chess_exact
                                : control::Function::chess;
}

// "setoption name <name> [value <value>]"; the name in any case.
void set_option(Session& session, Words words);

// The reply to "uci": the engine's name, its options, "uciok".
void identify(Session& session);

// For a person at the keyboard: the commands and options in a few lines,
// none of which starts with a word a GUI reads.
void help(Session& session);

}  // namespace uci
