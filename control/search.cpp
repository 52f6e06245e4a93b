// The iterations of a "go": depth after depth, the root moves ranked
// (control/root.cpp), the best lines found and shown (control/lines.cpp),
// until the depth asked for, a stop, the clock or the node limit.
#include "control/search.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

#include "alphabeta/moves.h"
#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "control/lines.h"
#include "control/skill.h"
#include "engine/engine.h"

namespace control {
namespace {

using rules::Move;

constexpr auto progress_interval = std::chrono::seconds(1);

// One search, as its threads share it: what it was asked, its signals, its
// reports (one at a time) and the search calls of all its threads.
struct Run {
  Run(const Request& r, Signals& s, const Report& out)
      : request(r), signals(s), report(out), last_progress(r.started) {}
  const Request& request;
  Signals& signals;
  const Report& report;
  std::mutex report_mutex;
  std::atomic<std::uint64_t> nodes{0};
  Clock::time_point last_progress;  // of the calling thread
  std::atomic<int> depth{1};        // being searched by the calling thread
  std::vector<std::size_t> place;   // of each root move in the depth's order, from 1
  const std::vector<Move>* moves = nullptr;

  void send(std::string_view line) {
    const std::lock_guard lock(report_mutex);
    report(line);
  }
};

long long elapsed_ms(const Run& run, Clock::time_point now = Clock::now()) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - run.request.started).count();
}

// What every info line about the search's progress ends with.
std::string nodes_and_time(const Run& run, Clock::time_point now = Clock::now()) {
  const std::uint64_t nodes = run.nodes.load();
  const long long ms = elapsed_ms(run, now);
  return " nodes " + std::to_string(nodes) + " nps " +
         std::to_string(nodes * 1000 / static_cast<std::uint64_t>(std::max(ms, 1LL))) +
         " hashfull " + std::to_string(alphabeta::table::hashfull()) + " time " +
         std::to_string(ms);
}

// The calling thread's search, for its poll between search calls.
constinit thread_local Run* polled = nullptr;

// Every few thousand calls on the calling thread: the deadline, and a
// line of progress every second.
void poll_run() {
  Run& run = *polled;
  check_deadline(run.signals);
  poll_root();
  const Clock::time_point now = Clock::now();
  if (now - run.request.started >= progress_interval &&
      now - run.last_progress >= progress_interval) {
    run.last_progress = now;
    run.send("info" + nodes_and_time(run, now));
  }
}

// The root move the calling thread starts: said once the search has run a
// second.
void announce(Run& run, std::size_t i) {
  if (Clock::now() - run.request.started >= progress_interval) {
    run.send("info depth " + std::to_string(run.depth) + " currmove " +
             rules::move_text((*run.moves)[i]) + " currmovenumber " + std::to_string(run.place[i]));
  }
}

std::string info_line(const Run& run, int depth, int multipv, const std::string& score,
                      const Line& line) {
  std::string text = "info depth " + std::to_string(depth) + " seldepth " +
                     std::to_string(std::max<std::size_t>(depth, line.moves.size()));
  if (multipv > 0) {
    text += " multipv " + std::to_string(multipv);
  }
  text += " score " + score + nodes_and_time(run) + " pv";
  for (const Move& move : line.moves) {
    text += ' ' + rules::move_text(move);
  }
  return text;
}

// The root moves: those the request names, castling, en passant and
// under-promotion among them; else the legal moves the engine makes; else,
// when it makes none, every legal move.
std::vector<Move> root_moves(const rules::Game& game, const Request& request) {
  const std::vector<Move> legal = rules::legal_moves(game);
  std::vector<Move> named;
  std::copy_if(legal.begin(), legal.end(), std::back_inserter(named), [&](const Move& move) {
    return std::find(request.search_moves.begin(), request.search_moves.end(), move) !=
           request.search_moves.end();
  });
  if (!named.empty()) {
    return named;
  }
  std::vector<Move> made = engine_made(game, legal);
  return made.empty() ? legal : made;
}

// The History of the game's positions that the search of game's position
// may repeat (repeatable: their keys), with the squares whose moves lose
// the castling rights it holds.
alphabeta::History history_of(const rules::Game& game,
                              const std::vector<std::uint64_t>& repeatable) {
  std::uint64_t rights_squares = 0;
  const auto add = [&](int square) {
    rights_squares |= std::uint64_t{1} << alphabeta::moves::bit_of(square);
  };
  for (const rules::Castling& castling : rules::castlings) {
    if ((game.castling & castling.right) != 0) {
      add(rules::rook_square(castling, game));
      add(rules::king_square(game, castling.side));
    }
  }
  return {repeatable, rights_squares};
}

// Whether depth d may start, as far as time goes: up to the engine's own
// depth always, and always when the target is the deadline (movetime: the
// search runs until it); beyond it, only before the target, and when the
// time the last depth took, grown as the depths before it grew, ends by the
// deadline.
bool time_allows(const Signals& signals, int d, const std::vector<Clock::duration>& took) {
  const Clock::rep target = signals.target.load();
  const Clock::rep deadline = signals.deadline.load();
  if (d <= engine_depth || target == deadline || took.size() < 2) {
    return true;
  }
  const double last = static_cast<double>(took.back().count());
  const double before = std::max(static_cast<double>(took[took.size() - 2].count()), 1.0);
  const double growth = std::clamp(last / before, 2.0, 8.0);
  const auto predicted = Clock::duration(static_cast<Clock::rep>(last * growth));
  const Clock::rep now = Clock::now().time_since_epoch().count();
  return now < target && now + predicted.count() <= deadline;
}

// A helper thread's search, for its poll: the deadline, and its part in
// the ranking.
constinit thread_local Signals* helped = nullptr;

void poll_helper() {
  check_deadline(*helped);
  poll_root();
}

// Task on every thread of run at once, through helpers: for a ranking
// whose moves they share.
void on_every_thread(Run& run, Helpers& helpers, const std::function<void()>& task) {
  const std::thread::id caller = std::this_thread::get_id();
  share(helpers, [&run, caller, task] {
    if (std::this_thread::get_id() == caller) {
      task();
      return;
    }
    const Searching searching(run.signals);
    allow(run.signals, engine::no_node_limit);
    helped = &run.signals;
    alphabeta::poll = poll_helper;
    alphabeta::sharing = true;
    task();
    alphabeta::sharing = false;
    alphabeta::poll = nullptr;
    helped = nullptr;
  });
}

}  // namespace

Result search(const Request& request, Signals& signals, Helpers& helpers, const Report& report,
              const Answer& answer) {
  const rules::Game& game = request.game;
  Run run(request, signals, report);
  const Searching searching(signals);
  allow(signals, engine::no_node_limit);
  const std::vector<Move> moves = root_moves(game, request);
  if (moves.empty()) {
    run.send(rules::in_check(game) ? "info depth 0 score mate 0" : "info depth 0 score cp 0");
    end(signals);
    if (answer) {
      answer({});
    }
    return {};
  }
  const int threads = std::clamp(request.threads, 1, 256);
  keep(helpers, static_cast<std::size_t>(threads - 1));
  alphabeta::table::ensure_allocated(static_cast<unsigned>(threads));
  const alphabeta::History game_history = history_of(game, request.repeatable);
  const alphabeta::History* const history = game_history.empty() ? nullptr : &game_history;
  alphabeta::table::new_search();
  polled = &run;
  alphabeta::poll = poll_run;
  run.moves = &moves;
  run.place.assign(moves.size(), 0);

  const std::uint64_t budget = request.nodes.value_or(engine::no_node_limit);
  const std::uint64_t calls_before = engine::search_calls;
  const std::size_t count = moves.size();
  const std::size_t shown = std::min<std::size_t>(std::max(request.multipv, 1), count);
  // A level that draws among its best moves needs all of them exact.
  const bool draws = level_of(request.skill_level).margin > 0;
  const std::size_t ranked = draws ? count : shown;
  Ranking drawn;  // the last complete depth's, all moves ranked
  std::vector<Line> drawn_lines;
  int drawn_depth = 0;
  std::vector<std::size_t> order(count);  // the previous depth's choice first
  std::iota(order.begin(), order.end(), 0);
  std::size_t chosen = 0;  // the choice so far, an index into moves
  Line chosen_line{{moves[0]}};
  std::vector<Clock::duration> took;  // by each depth completed

  // With a node limit the search stays on this thread, so that the limit
  // cuts it where it cuts one thread.
  const bool threaded = !request.nodes && !helpers.threads.empty();
  const auto shared_out = [&] {
    Shared shared{run.nodes};
    shared.history = history;
    if (threaded) {
      shared.on_every_thread = [&](const std::function<void()>& task) {
        on_every_thread(run, helpers, task);
      };
      shared.resume = [&] { allow(signals, engine::no_node_limit); };
    }
    return shared;
  };

  const auto iterate = [&] {
    for (int d = 1; may_start(signals, d) && time_allows(signals, d, took); ++d) {
      const Clock::time_point depth_started = Clock::now();
      run.depth = d;
      for (std::size_t p = 0; p < count; ++p) {
        run.place[order[p]] = p + 1;
      }
      Shared shared = shared_out();
      shared.on_move = [&run](std::size_t i) { announce(run, i); };
      Ranking ranking = rank(game, moves, d, ranked, order, shared);

      if (!ranking.complete) {
        // Cut short. The previous choice stands unless this depth has
        // searched it and already found a better move.
        if (d > 1 && ranking.searched[chosen] && !ranking.best.empty()) {
          if (ranking.best.front() != chosen) {
            chosen = ranking.best.front();
            chosen_line = lone_line(game, moves[chosen]);
          }
          // A line kept from the depth before still ends where it did.
          run.send(info_line(run, d, request.multipv > 1 ? 1 : 0,
                             score_text(ranking.score[chosen], chosen_line) + " lowerbound",
                             chosen_line));
        }
        break;
      }

      // Complete: the best lines, in the order of the search's scores.
      std::vector<std::size_t> candidates = ranking.best;
      std::vector<Line> lines(count);
      // Every thread takes part in the rankings the lines make too.
      Shared along_lines = shared_out();
      for (const std::size_t i : candidates) {
        lines[i] = principal_variation(game, moves[i], d, along_lines);
      }
      if (engine::search_stopped) {
        break;
      }
      if (draws) {
        drawn = ranking;
        drawn_lines = lines;
        drawn_depth = d;
      }
      candidates.resize(shown);
      for (std::size_t k = 0; k < shown; ++k) {
        const std::size_t i = candidates[k];
        run.send(info_line(run, d, request.multipv > 1 ? static_cast<int>(k) + 1 : 0,
                           score_text(ranking.score[i], lines[i]), lines[i]));
      }
      chosen = candidates[0];
      chosen_line = lines[chosen];
      // The next depth: the lines shown first, in their order, then the rest
      // in generation order.
      std::vector<std::size_t> next = candidates;
      for (std::size_t i = 0; i < count; ++i) {
        if (std::find(candidates.begin(), candidates.end(), i) == candidates.end()) {
          next.push_back(i);
        }
      }
      order = std::move(next);
      took.push_back(Clock::now() - depth_started);
      if (d == 1) {
        arm(signals);
        allow(signals, budget - std::min(budget, engine::search_calls - calls_before));
      }
      // A timed move ends early only when a deeper search cannot change it.
      if (request.deadline &&
          (is_mate_score(ranking.score[chosen]) || (count == 1 && d >= engine_depth))) {
        break;
      }
    }
  };
  alphabeta::sharing = threaded;
  iterate();
  alphabeta::sharing = false;
  if (!drawn.best.empty()) {
    std::vector<int> scores;  // best first
    for (const std::size_t i : drawn.best) {
      scores.push_back(drawn.score[i]);
    }
    const std::size_t played = drawn.best[pick(scores, request.skill_level, request.skill_seed)];
    if (played != chosen) {
      // The line before bestmove is the move played, with its own score.
      chosen = played;
      chosen_line = drawn_lines[chosen];
      run.send(info_line(run, drawn_depth, 0, score_text(drawn.score[chosen], chosen_line),
                         chosen_line));
    }
  }
  alphabeta::poll = nullptr;
  polled = nullptr;
  rules::enter_engine(game);
  end(signals);
  Result result{moves[chosen], std::nullopt};
  if (chosen_line.moves.size() > 1) {
    result.ponder = chosen_line.moves[1];
  }
  if (answer) {
    answer(result);
  }
  // What the helpers still ending their part use lives until they have.
  settle(helpers);
  return result;
}

}  // namespace control
