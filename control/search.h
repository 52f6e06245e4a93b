// The search one "go" runs: chess-uci's alpha-beta search, deepened one ply
// at a time over the legal root moves, with the lines it reports (MultiPV,
// principal variations, progress) and what may stop it (the GUI's "stop",
// the clock, a node limit).
//
// A search runs on the thread that calls it, with helper threads that share
// each depth's work; each of them searches a copy of the request's game in
// its own engine (rules::enter_engine). Other threads speak to a search
// only through Signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "control/pv.h"
#include "control/root.h"
#include "control/signals.h"
#include "control/threads.h"
#include "control/timeman.h"
#include "rules/rules.h"

namespace control {

// What one search is asked for.
struct Request {
  rules::Game game;  // the position searched, with its rights and counters
  int max_depth = engine_depth;
  int threads = 1;
  int multipv = 1;
  std::vector<rules::Move> search_moves;  // the root moves to search; empty for all
  // The keys (alphabeta::table::keys::of) of the game's positions that a
  // search may repeat: those since its last capture or pawn move with the
  // castling rights of the position searched and no en passant to take, the
  // position searched included. Reached again, each scores a draw.
  std::vector<std::uint64_t> repeatable;
  Function function = Function::material;
  // Of full chess: the keys (position::Position::key) of the game's
  // positions that a third occurrence draws (alphabeta::chess::seen_twice).
  std::vector<std::uint64_t> seen_twice;
  std::optional<std::uint64_t> nodes;  // at most this many search calls (depth 1 aside)
  Clock::time_point started = Clock::now();
  // The search stops at deadline. A depth beyond the engine's own starts
  // only when it is predicted to end by target (at most the deadline).
  std::optional<Clock::time_point> deadline;
  std::optional<Clock::time_point> target;
  bool stopped = false;  // stopped before it began: it searches depth 1 only
  // The strength asked for (control/skill.h: 20 is full strength): the move
  // played is pick(root scores, skill_level, skill_seed).
  int skill_level = 20;
  std::uint64_t skill_seed = 0;
};

// What the search chose: nothing when the side to move has no legal move.
struct Result {
  std::optional<rules::Move> best;
  std::optional<rules::Move> ponder;  // the reply the engine expects, if any
};

// What a search reports as it goes, for the front end to write (as
// uci/info.h writes it in UCI "info" lines).
struct Info {
  enum class Kind {
    line,          // a line of a depth: depth, seldepth, multipv, score, pv
    progress,      // nodes and time, sent every second
    current_move,  // the root move a thread starts: depth, current_move and its number
    no_move,       // the side to move has none: depth 0 and its score (mate 0 or cp 0)
  };
  Kind kind = Kind::line;
  int depth = 0;
  std::size_t seldepth = 0;
  int multipv = 0;  // the line's rank, or 0 where MultiPV is 1
  Score score;
  std::vector<rules::Move> pv;
  rules::Move current_move{};
  std::size_t current_number = 0;  // the current move's place in the depth's order, from 1
  // Of all the search's threads, since the search started (line and progress).
  std::uint64_t nodes = 0;
  long long time_ms = 0;
  int hashfull = 0;  // alphabeta::table::hashfull
};

// Receives each report as the search sends it.
using Report = std::function<void(const Info&)>;

// Receives what the search chose as soon as it is chosen, before the
// helpers that are still ending a part whose result is not needed have
// returned (the search returns once they have).
using Answer = std::function<void(const Result&)>;

// Runs the search begun with begin for request.game, and reports as it
// goes. It runs on the calling thread, whose engine it leaves holding that
// game, with request.threads - 1 helpers (kept, or ended, to that number). Whatever their number,
// every completed depth reports the same lines (node counts, selective depth, time and speed aside)
// and the search chooses the same move, unless a clock or a stop cuts it. A completed depth reports
// one line per MultiPV line, ranked by the search's score, then in generation order; the move is
// line 1's at any MultiPV (at a level that draws among its best moves, the move drawn, whose line
// is then reported last). Each depth searches the previous depth's choice first; when a limit cuts
// a depth, the move is the previous depth's choice unless the cut depth has already proven a better
// move (reported with "lowerbound"). With a deadline it ends early only on a mate score or a single
// move, and not before the engine's own depth is complete.
Result run(const Request& request, Signals& signals, Helpers& helpers, const Report& report,
           const Answer& answer = {});

}  // namespace control
