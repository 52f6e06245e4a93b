// The iterations of a "go": depth after depth, the root moves ranked
// (control/root.cpp), the best lines found and shown (control/pv.cpp),
// until the depth asked for, a stop, the clock or the node limit.
#include "control/search.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "alphabeta/search.h"
#include "alphabeta/square_bits.h"
#include "alphabeta/table.h"
#include "control/pv.h"
#include "control/skill.h"
#include "engine/engine.h"

namespace control {
namespace {

using rules::Move;

constexpr auto progress_interval = std::chrono::seconds(1);

// One search, as its threads share it: what it was asked, its signals and
// helpers, its root moves, its reports (one at a time) and the search calls
// of all its threads.
struct Search {
  Search(const Request& r, Signals& s, Helpers& h, const Report& out)
      : game(r.game), request(r), signals(s), helpers(h), report(out), last_progress(r.started) {}
  const rules::Game& game;
  const Request& request;
  Signals& signals;
  Helpers& helpers;
  const Report& report;
  std::mutex report_mutex;
  std::atomic<std::uint64_t> nodes{0};
  Clock::time_point last_progress;     // of the calling thread
  std::atomic<int> depth{1};           // being searched by the calling thread
  std::vector<Move> moves;             // the root moves, in generation order
  std::vector<std::size_t> place;      // of each root move in the depth's order, from 1
  alphabeta::Repetitions repetitions;  // the game's positions it may repeat
  // Of full chess: the game's positions a third time draws.
  std::shared_ptr<const alphabeta::chess::Draws> game_draws;
  // The history heuristic's table of all its threads: the calling thread's.
  const std::shared_ptr<alphabeta::History> history = alphabeta::own_history();
  // With a node limit the search stays on the calling thread, so that the
  // limit cuts it where it cuts one thread.
  bool threaded = false;
  std::size_t shown = 1;     // the lines reported at each depth
  std::size_t ranked = 1;    // the moves each depth ranks exactly
  std::size_t seldepth = 0;  // the deepest ply the calling thread has reached in full chess
  bool draws = false;        // the level draws among its best moves
  std::uint64_t budget = engine::no_node_limit;  // search calls beyond depth 1
  std::uint64_t calls_before = 0;                // the calling thread's, as it began
  // The next depth's ranking, begun on the helpers while the lines of the
  // depth before are found.
  std::optional<Begun> next;
  Clock::time_point next_began;

  void send(const Info& info) {
    const std::lock_guard lock(report_mutex);
    report(info);
  }
};

long long elapsed_ms(const Search& search, Clock::time_point now = Clock::now()) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - search.request.started)
      .count();
}

// A report of kind, with the nodes and time of the search so far.
Info counted(const Search& search, Info::Kind kind, Clock::time_point now = Clock::now()) {
  Info info;
  info.kind = kind;
  info.nodes = search.nodes.load();
  info.time_ms = elapsed_ms(search, now);
  info.hashfull = alphabeta::table::hashfull();
  return info;
}

// For the calling thread's poll: a line of progress every second.
void show_progress(Search& search) {
  const Clock::time_point now = Clock::now();
  if (now - search.request.started >= progress_interval &&
      now - search.last_progress >= progress_interval) {
    search.last_progress = now;
    search.send(counted(search, Info::Kind::progress, now));
  }
}

// The root move a thread starts: said once the search has run a second.
void announce(Search& search, std::size_t i) {
  if (Clock::now() - search.request.started >= progress_interval) {
    Info info;
    info.kind = Info::Kind::current_move;
    info.depth = search.depth;
    info.current_move = search.moves[i];
    info.current_number = search.place[i];
    search.send(info);
  }
}

// The report of line at depth, ranked multipv (0 for none), with its score.
Info line_info(const Search& search, int depth, int multipv, const Score& score, const PV& line) {
  Info info = counted(search, Info::Kind::line);
  info.depth = depth;
  info.seldepth =
      std::max<std::size_t>({static_cast<std::size_t>(depth), line.moves.size(), search.seldepth});
  info.multipv = multipv;
  info.score = score;
  info.pv = line.moves;
  return info;
}

// The root moves: those the request names, castling, en passant and
// under-promotion among them; else in full chess every legal move, and in
// the material function the legal moves the engine makes, or every legal
// move when it makes none.
std::vector<Move> root_moves(const rules::Game& game, const Request& request) {
  const std::vector<Move> legal = rules::legal_moves(game);
  std::vector<Move> named;
  std::copy_if(legal.begin(), legal.end(), std::back_inserter(named), [&](const Move& move) {
    return std::find(request.search_moves.begin(), request.search_moves.end(), move) !=
           request.search_moves.end();
  });
  if (!named.empty() || full_chess(request.function)) {
    return named.empty() ? legal : named;
  }
  std::vector<Move> made = engine_made(game, legal);
  return made.empty() ? legal : made;
}

// The Repetitions: the game's positions that the search of game's position
// may repeat (repeatable: their keys), with the squares whose moves lose
// the castling rights it holds.
alphabeta::Repetitions repetitions_of(const rules::Game& game,
                                      const std::vector<std::uint64_t>& repeatable) {
  std::uint64_t rights_squares = 0;
  const auto add = [&](int square) {
    rights_squares |= std::uint64_t{1} << alphabeta::bitboards::bit_of(square);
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

// Task as a helper of search runs it, searching for it and sharing the
// tree with the others.
void as_helper(Search& search, const std::function<void()>& task) {
  const Searching searching(search.signals);
  const OnPoll giving_way([&search] { give_way(search.helpers, Way::sleep); });
  allow(search.signals, engine::no_node_limit);
  alphabeta::sharing = true;
  task();
  alphabeta::sharing = false;
}

// Task on every thread of search at once, through its helpers: for a
// ranking whose moves they share.
void on_every_thread(Search& search, const std::function<void()>& task) {
  const std::thread::id caller = std::this_thread::get_id();
  share(search.helpers, [&search, caller, task] {
    if (std::this_thread::get_id() == caller) {
      task();
    } else {
      as_helper(search, task);
    }
  });
}

// What a ranking of search reports to it, and the threads it may share its
// moves with.
Shared shared_of(Search& search) {
  Shared shared{search.nodes};
  shared.repetitions = search.repetitions.empty() ? nullptr : &search.repetitions;
  shared.history = search.history;
  shared.function = search.request.function;
  shared.draws = search.game_draws;
  if (search.threaded) {
    shared.on_every_thread = [&search](const std::function<void()>& task) {
      on_every_thread(search, task);
    };
    shared.on_other_threads = [&search](const std::function<void()>& task) {
      post(search.helpers, [&search, task] { as_helper(search, task); });
    };
    shared.resume = [&search] { allow(search.signals, engine::no_node_limit); };
  }
  return shared;
}

// What the depths completed so far have chosen.
struct Choice {
  std::size_t move = 0;  // an index into the root moves
  PV line;
  std::vector<std::size_t> order;     // for the next depth: the choice first
  std::vector<Clock::duration> took;  // by each depth completed
};

// The last complete depth's ranking of every move, for a level that draws
// among its best moves.
struct Drawn {
  Ranking ranking;
  std::vector<PV> lines;
  int depth = 0;
};

// A depth cut short: the previous choice stands unless this depth has
// searched it and already found a better move.
void keep_or_better(Search& search, int d, const Ranking& ranking, Choice& choice) {
  if (d == 1 || !ranking.searched[choice.move] || ranking.best.empty()) {
    return;
  }
  if (ranking.best.front() != choice.move) {
    choice.move = ranking.best.front();
    choice.line = lone_pv(search.game, search.moves[choice.move]);
  }
  // A line kept from the depth before still ends where it did.
  Score score = shown_score(ranking.score[choice.move], choice.line, search.request.function);
  score.lowerbound = true;
  search.send(line_info(search, d, search.request.multipv > 1 ? 1 : 0, score, choice.line));
}

// The lines of the best moves of a complete ranking at depth d, by move
// index (the others empty); every thread takes part in the rankings they
// make too. Meaningless once engine::search_stopped.
std::vector<PV> lines_of(Search& search, int d, const Ranking& ranking) {
  std::vector<PV> lines(search.moves.size());
  Shared shared = shared_of(search);
  for (const std::size_t i : ranking.best) {
    lines[i] = principal_variation(search.game, search.moves[i], d, shared);
  }
  return lines;
}

// The moves of a complete ranking whose lines are shown, best first.
std::vector<std::size_t> shown_of(const Search& search, const Ranking& ranking) {
  return {ranking.best.begin(), ranking.best.begin() + static_cast<std::ptrdiff_t>(search.shown)};
}

// The order the depth after a complete ranking searches its moves in: the
// lines shown first, in their order, then the rest in generation order.
std::vector<std::size_t> order_after(const Search& search, const Ranking& ranking) {
  std::vector<std::size_t> order = shown_of(search, ranking);
  for (std::size_t i = 0; i < search.moves.size(); ++i) {
    if (std::find(order.begin(), order.end(), i) == order.end()) {
      order.push_back(i);
    }
  }
  return order;
}

// Reports the lines of a complete depth d, in the order of the search's
// scores, and makes line 1 the choice.
void report_depth(Search& search, int d, const Ranking& ranking, const std::vector<PV>& lines,
                  Choice& choice) {
  const std::vector<std::size_t> shown = shown_of(search, ranking);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const std::size_t i = shown[k];
    search.send(line_info(search, d, search.request.multipv > 1 ? static_cast<int>(k) + 1 : 0,
                          shown_score(ranking.score[i], lines[i], search.request.function),
                          lines[i]));
  }
  choice.move = shown[0];
  choice.line = lines[choice.move];
  choice.order = order_after(search, ranking);
}

// The ranking of depth d, its moves searched in order, ready to begin.
Begun ranking_of_depth(Search& search, int d, const std::vector<std::size_t>& order) {
  search.depth = d;
  for (std::size_t p = 0; p < order.size(); ++p) {
    search.place[order[p]] = p + 1;
  }
  Shared shared = shared_of(search);
  shared.on_move = [&search](std::size_t i) { announce(search, i); };
  return begin_ranking(search.game, search.moves, d, search.ranked, order, shared);
}

// Whether a timed search ends after a complete depth d ranked so: only when
// a deeper search cannot change its choice, and not before the engine's own
// depth, which a mate found sooner completes in microseconds.
bool settled(const Search& search, int d, const Ranking& ranking) {
  return search.request.deadline && d >= engine_depth &&
         (alphabeta::is_mate(ranking.score[ranking.best.front()]) || search.moves.size() == 1);
}

// After the complete ranking of depth d, the next depth begins on the
// helpers while the calling thread finds the lines of d, when the search
// has no clock: on a clock, the next depth is often not wanted after all,
// and the helpers it holds then keep the next search waiting, which on a
// busy machine costs the clock milliseconds a move.
void begin_next_depth(Search& search, int d, const Ranking& ranking) {
  if (!search.threaded || d + 1 > search.request.max_depth ||
      search.signals.deadline.load() != Signals::no_deadline) {
    return;
  }
  search.next = ranking_of_depth(search, d + 1, order_after(search, ranking));
  search.next_began = Clock::now();
  if (!begin_on_others(*search.next)) {
    search.next.reset();
  }
}

// Searches depth d, and reports it if it completes; whether the search
// goes on to the next depth.
bool search_depth(Search& search, int d, Choice& choice, Drawn& drawn) {
  const Clock::time_point started = search.next ? search.next_began : Clock::now();
  Begun begun = search.next ? std::move(*search.next) : ranking_of_depth(search, d, choice.order);
  search.next.reset();
  const Ranking ranking = finish(begun);
  search.seldepth =
      std::max(search.seldepth, static_cast<std::size_t>(alphabeta::chess::take_deepest_reached()));
  if (!ranking.complete) {
    keep_or_better(search, d, ranking, choice);
    return false;
  }
  begin_next_depth(search, d, ranking);
  const std::vector<PV> lines = lines_of(search, d, ranking);
  if (engine::search_stopped) {
    return false;
  }
  if (search.draws) {
    drawn = {ranking, lines, d};
  }
  report_depth(search, d, ranking, lines, choice);
  choice.took.push_back(Clock::now() - started);
  if (d == 1) {
    arm(search.signals);
    const std::uint64_t spent = engine::search_calls - search.calls_before;
    allow(search.signals, search.budget - std::min(search.budget, spent));
  }
  return !settled(search, d, ranking);
}

// The level's draw among the best moves of the last complete depth: the
// move played, whose line is then reported last with its own score.
void draw_move(Search& search, const Drawn& drawn, Choice& choice) {
  if (drawn.ranking.best.empty()) {
    return;
  }
  std::vector<int> scores;  // best first, in the material function's pawns
  for (const std::size_t i : drawn.ranking.best) {
    const int score = drawn.ranking.score[i];
    scores.push_back(full_chess(search.request.function) && !alphabeta::is_mate(score) ? score / 100
                                                                                       : score);
  }
  const std::size_t played =
      drawn.ranking.best[pick(scores, search.request.skill_level, search.request.skill_seed)];
  if (played != choice.move) {
    choice.move = played;
    choice.line = drawn.lines[played];
    search.send(
        line_info(search, drawn.depth, 0,
                  shown_score(drawn.ranking.score[played], choice.line, search.request.function),
                  choice.line));
  }
}

// Readies search, its root moves found, for its depths: its threads, its
// table and what each depth reports.
void prepare(Search& search) {
  const Request& request = search.request;
  // What takes memory in proportion to the game comes first, before any
  // helper has work: a failure to have it leaves nothing begun.
  search.repetitions = repetitions_of(search.game, request.repeatable);
  search.game_draws = std::make_shared<const alphabeta::chess::Draws>(
      alphabeta::chess::Draws{request.seen_twice, false});
  const std::size_t count = search.moves.size();
  const int threads = std::clamp(request.threads, 1, 256);
  keep(search.helpers, static_cast<std::size_t>(threads - 1));
  alphabeta::table::ensure_allocated(static_cast<unsigned>(threads));
  alphabeta::table::new_search();
  search.place.assign(count, 0);
  search.threaded = !request.nodes && !search.helpers.threads.empty();
  search.shown = std::min<std::size_t>(std::max(request.multipv, 1), count);
  search.draws = level_of(request.skill_level).margin > 0;
  // A level that draws among its best moves needs all of them exact.
  search.ranked = search.draws ? count : search.shown;
  search.budget = request.nodes.value_or(engine::no_node_limit);
  search.calls_before = engine::search_calls;
  alphabeta::chess::take_deepest_reached();  // what the searches before reached
}

}  // namespace

Result run(const Request& request, Signals& signals, Helpers& helpers, const Report& report,
           const Answer& answer) {
  const rules::Game& game = request.game;
  Search search(request, signals, helpers, report);
  const Searching searching(signals);
  allow(signals, engine::no_node_limit);
  search.moves = root_moves(game, request);
  if (search.moves.empty()) {
    Info info;
    info.kind = Info::Kind::no_move;
    info.score.unit = rules::in_check(game) ? Score::Unit::mate : Score::Unit::centipawns;
    search.send(info);
    end(signals);
    if (answer) {
      answer({});
    }
    return {};
  }
  prepare(search);
  Choice choice{0, PV{{search.moves[0]}}, std::vector<std::size_t>(search.moves.size()), {}};
  std::iota(choice.order.begin(), choice.order.end(), 0);
  Drawn drawn;
  {
    const OnPoll progress([&search] {
      show_progress(search);
      give_way(search.helpers, Way::yield);
    });
    alphabeta::sharing = search.threaded;
    for (int d = 1; may_start(signals, d) && time_allows(signals, d, choice.took) &&
                    search_depth(search, d, choice, drawn);
         ++d) {
    }
    if (search.next) {
      abandon(*search.next);
    }
    alphabeta::sharing = false;
    draw_move(search, drawn, choice);
  }
  rules::enter_engine(game);
  end(signals);
  Result result{search.moves[choice.move], std::nullopt};
  if (choice.line.moves.size() > 1) {
    result.ponder = choice.line.moves[1];
  }
  if (answer) {
    answer(result);
  }
  // What the helpers still ending their part use lives until they have.
  settle(helpers);
  return result;
}

}  // namespace control
