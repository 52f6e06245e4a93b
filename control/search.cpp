// The iterations of a "go". Every depth from 1 up scores each legal root
// move in full with the engine's own search. A depth's work is cut into
// units, one for each reply of the opponent to each root move, which the
// search thread and its helpers take in order; what a depth finds, and how
// many search calls it counts, do not depend on how many threads share it.
#include "control/search.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <thread>

#include "engine/engine.h"

namespace control {
namespace {

using engine::board;
using rules::Move;

void install(const Position& position) {
  std::memcpy(board, position.board, sizeof board);
  engine::side = position.side;
}

// What the move from -> to takes, with a queen's worth for a promotion, as
// the engine's search counts it.
int gain_of(int from, int to) {
  const int gain = engine::piece_value[board[to] & 7];
  return engine::promotes(board[from] & 7, to) ? gain + engine::queen_value : gain;
}

// Makes the move from -> to as the engine's search makes it (a pawn on its
// last row becomes a queen).
void make(int from, int to) {
  const auto mover = board[from];
  board[from] = 0;
  board[to] =
      engine::promotes(mover & 7, to) ? static_cast<std::int8_t>(mover | engine::queen) : mover;
}

// The score of the move from -> to of side s at depth d >= 1, as the
// engine's search scores it at a node: what it gains less the opponent's
// best reply searched to d - 1. A king capture is scored by what it takes
// alone. The board is left as it was; meaningless once
// engine::search_stopped.
int score_move(int s, int from, int to, int d) {
  const int gain = gain_of(from, to);
  if (gain >= engine::king_capture) {
    return gain;
  }
  const auto mover = board[from];
  const auto target = board[to];
  make(from, to);
  const int score = gain - engine::search(engine::opponent(s), d - 1);
  board[from] = mover;
  board[to] = target;
  return score;
}

// The legal moves the engine itself can make in the position held, in its
// generation order.
std::vector<Move> engine_moves(const rules::GameState& game) {
  std::vector<Move> moves = rules::legal_moves(game);
  std::erase_if(moves, [](const Move& move) { return !rules::engine_makes(move); });
  return moves;
}

// One search, as its threads share it: what it was asked, its signals,
// its reports (one at a time), and the search calls of the work finished
// so far.
struct Run {
  Run(const Request& r, Signals& s, const Report& out)
      : request(r), signals(s), report(out), last_progress(r.started) {}
  const Request& request;
  Signals& signals;
  const Report& report;
  std::mutex report_mutex;
  std::atomic<std::uint64_t> nodes{0};
  Clock::time_point last_progress;  // of the main thread

  void send(std::string_view line) {
    const std::lock_guard lock(report_mutex);
    report(line);
  }
};

long long elapsed_ms(const Run& run, Clock::time_point now = Clock::now()) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - run.request.started).count();
}

std::string nps_and_time(std::uint64_t nodes, long long ms) {
  return " nps " + std::to_string(nodes * 1000 / static_cast<std::uint64_t>(std::max(ms, 1LL))) +
         " time " + std::to_string(ms);
}

constexpr auto progress_interval = std::chrono::seconds(1);

// With signals.mutex held: from now on every searching thread's node limit
// stays at 0.
void stop_threads(Signals& signals) {
  signals.stopping.store(true);
  for (std::atomic<std::uint64_t>* limit : signals.node_limits) {
    limit->store(0);
  }
}

// With signals.mutex held.
void stop_running(Signals& signals) {
  if (signals.running) {
    signals.stop = true;
    if (signals.armed) {
      stop_threads(signals);
    }
  }
}

// Lets the calling thread make at most budget more search calls, unless
// the search is being stopped.
void allow(Signals& signals, std::uint64_t budget) {
  const std::uint64_t calls = engine::search_calls;
  engine::node_limit.store(budget < engine::no_node_limit - calls ? calls + budget
                                                                  : engine::no_node_limit);
  if (signals.stopping.load()) {
    engine::node_limit.store(0);
  }
  engine::search_stopped = false;
}

// The calling thread searches for signals' search until the object goes.
struct Searching {
  Signals& signals;
  explicit Searching(Signals& s) : signals(s) {
    const std::lock_guard lock(signals.mutex);
    signals.node_limits.push_back(&engine::node_limit);
  }
  ~Searching() {
    const std::lock_guard lock(signals.mutex);
    std::erase(signals.node_limits, &engine::node_limit);
    engine::node_limit.store(engine::no_node_limit);
  }
  Searching(const Searching&) = delete;
  Searching& operator=(const Searching&) = delete;
};

// A piece of a depth's work.
struct Unit {
  std::size_t root = 0;     // the root move's index
  std::size_t number = 0;   // its place in the depth's order, from 1
  Move reply;               // the opponent's reply; none (from -1) when there is none
  bool alone = false;       // scores the root move itself (depth 1, or a king capture)
  int score = 0;            // the root move's score when alone, else the reply's
  std::uint64_t nodes = 0;  // the search calls it made
  bool done = false;        // searched in full
};

// One depth's work. Each unit is written by the one thread that takes it.
struct Work {
  Position position;  // the root
  const std::vector<Move>* moves = nullptr;
  std::vector<int> gains;  // what each root move takes, as gain_of
  int depth = 1;
  std::uint64_t budget = engine::no_node_limit;  // search calls left to the search
  std::vector<Unit> units;
  std::atomic<std::size_t> next{0};
  // Guarded by mutex: the finished units walked in order, counting their
  // calls as a single thread would, to find where the budget runs out.
  std::mutex mutex;
  std::vector<bool> finished;
  std::size_t walked = 0;
  std::uint64_t used = 0;
  std::optional<std::size_t> cut;  // the first unit not searched in full within the budget
  bool out_of_budget = false;      // that unit is where the calls ran out
};

// The units of a depth: the root moves in the order given, each with the
// opponent's replies in generation order.
void plan(Work& work, const std::vector<std::size_t>& order) {
  install(work.position);
  for (const Move& move : *work.moves) {
    work.gains.push_back(gain_of(move.from, move.to));
  }
  std::size_t number = 0;
  for (const std::size_t i : order) {
    const Move& move = (*work.moves)[i];
    ++number;
    if (work.depth == 1 || work.gains[i] >= engine::king_capture) {
      work.units.push_back({i, number, {}, true});
      continue;
    }
    make(move.from, move.to);
    const std::vector<Move> replies = rules::engine_moves_of(engine::opponent(engine::side));
    install(work.position);
    if (replies.empty()) {
      work.units.push_back({i, number, {}, false});
    }
    for (const Move& reply : replies) {
      work.units.push_back({i, number, reply, false});
    }
  }
  work.finished.assign(work.units.size(), false);
}

void run_unit(const Work& work, Unit& unit) {
  install(work.position);
  const Move& move = (*work.moves)[unit.root];
  const std::uint64_t before = engine::search_calls;
  if (unit.alone) {
    unit.score = score_move(engine::side, move.from, move.to, work.depth);
  } else if (unit.reply.from < 0) {
    unit.score = engine::no_move;
  } else {
    make(move.from, move.to);
    unit.score =
        score_move(engine::opponent(engine::side), unit.reply.from, unit.reply.to, work.depth - 1);
  }
  unit.nodes = engine::search_calls - before;
  unit.done = !engine::search_stopped;
}

// With work.mutex held: walks on over the units finished in order. The
// reply node of each root move counts one call, as the engine's search
// counts it, and, as there, only while calls are left.
void walk(Work& work) {
  for (; !work.cut && work.walked < work.units.size() && work.finished[work.walked];
       ++work.walked) {
    const Unit& unit = work.units[work.walked];
    const bool reply_node =
        !unit.alone && (work.walked == 0 || work.units[work.walked - 1].root != unit.root);
    if (reply_node) {
      if (work.used >= work.budget) {
        work.cut = work.walked;
        work.out_of_budget = true;
        return;
      }
      ++work.used;
    }
    // A unit that needs more calls than are left, or was cut by its own
    // limit of all that were left, runs out of budget; one cut short for
    // less was stopped.
    if (!unit.done || unit.nodes > work.budget - work.used) {
      work.cut = work.walked;
      work.out_of_budget = unit.nodes >= work.budget - work.used;
      return;
    }
    work.used += unit.nodes;
  }
}

void between_units(Run& run, bool main_thread) {
  const Clock::time_point now = Clock::now();
  if (now.time_since_epoch().count() >= run.signals.deadline.load(std::memory_order_relaxed)) {
    request_stop(run.signals);
  }
  if (main_thread && now - run.request.started >= progress_interval &&
      now - run.last_progress >= progress_interval) {
    run.last_progress = now;
    const std::uint64_t nodes = run.nodes.load();
    run.send("info nodes " + std::to_string(nodes) + nps_and_time(nodes, elapsed_ms(run, now)));
  }
}

// Takes units of work in order until none is left.
void take_units(Work& work, Run& run, bool main_thread) {
  for (;;) {
    const std::size_t k = work.next.fetch_add(1);
    if (k >= work.units.size()) {
      return;
    }
    Unit& unit = work.units[k];
    if (!run.signals.stopping.load()) {
      if ((k == 0 || work.units[k - 1].root != unit.root) &&
          Clock::now() - run.request.started >= progress_interval) {
        run.send("info depth " + std::to_string(work.depth) + " currmove " +
                 rules::move_text((*work.moves)[unit.root]) + " currmovenumber " +
                 std::to_string(unit.number));
      }
      allow(run.signals, work.budget);
      run_unit(work, unit);
      run.nodes += unit.nodes;
    }
    {
      const std::lock_guard lock(work.mutex);
      work.finished[k] = true;
      walk(work);
      if (work.cut && work.budget != engine::no_node_limit) {
        const std::lock_guard signals_lock(run.signals.mutex);
        stop_threads(run.signals);
        run.signals.stop = true;
      }
    }
    between_units(run, main_thread);
  }
}

// A helper thread: does each task from the one after generation seen on.
void help(Helpers& helpers, unsigned seen) {
  std::unique_lock lock(helpers.mutex);
  for (;;) {
    helpers.changed.wait(lock, [&] { return helpers.closing || helpers.generation != seen; });
    if (helpers.closing) {
      return;
    }
    seen = helpers.generation;
    if (!helpers.open) {
      continue;  // woken too late: the search thread has done the work
    }
    ++helpers.joined;
    const std::function<void()> task = helpers.task;
    lock.unlock();
    task();
    lock.lock();
    ++helpers.finished;
    helpers.changed.notify_all();
  }
}

void stop_all(Helpers& helpers) {
  {
    const std::lock_guard lock(helpers.mutex);
    helpers.closing = true;
  }
  helpers.changed.notify_all();
  for (std::thread& thread : helpers.threads) {
    thread.join();
  }
  helpers.threads.clear();
  helpers.closing = false;
}

// Makes it count helpers, or as many as can be had.
void keep(Helpers& helpers, std::size_t count) {
  if (helpers.threads.size() == count) {
    return;
  }
  stop_all(helpers);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      // Only the search thread changes the generation.
      helpers.threads.emplace_back(help, std::ref(helpers), helpers.generation);
    } catch (const std::system_error&) {
      break;
    }
  }
}

// Below this many calls in the previous depth, a depth is searched on the
// search thread alone: waking the helpers would cost more than they save.
constexpr std::uint64_t worth_sharing = 1000;

// Does a depth's work, with the helpers; returns once every unit is taken
// and finished.
void share(Helpers& helpers, std::size_t count, Work& work, Run& run) {
  if (count == 0) {
    take_units(work, run, true);
    return;
  }
  keep(helpers, count);
  {
    const std::lock_guard lock(helpers.mutex);
    helpers.task = [&work, &run] {
      const Searching searching(run.signals);
      take_units(work, run, false);
    };
    ++helpers.generation;
    helpers.open = true;
    helpers.joined = 0;
    helpers.finished = 0;
  }
  helpers.changed.notify_all();
  take_units(work, run, true);
  // Every unit is taken: helpers that have not woken yet stay out, and the
  // ones at work are waited for.
  std::unique_lock lock(helpers.mutex);
  helpers.open = false;
  helpers.changed.wait(lock, [&] { return helpers.finished == helpers.joined; });
  helpers.task = nullptr;
}

// A line the search reports: its moves and whether it ends in mate.
struct Line {
  std::vector<Move> moves;
  bool mate = false;  // the side to move after the last move is checkmated
};

// The engine's position and game state, put back when this goes.
struct SavedPosition {
  Position position = current_position();
  ~SavedPosition() { install(position); }
  SavedPosition() = default;
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;
};

// The move of moves that the engine prefers at depth d: the first of the
// highest score. Nothing if there is none or the search was stopped.
std::optional<Move> preferred(const std::vector<Move>& moves, int d) {
  std::optional<Move> best;
  int best_score = 0;
  for (const Move& move : moves) {
    const int score = score_move(engine::side, move.from, move.to, d);
    if (engine::search_stopped) {
      return std::nullopt;
    }
    if (!best || score > best_score) {
      best = move;
      best_score = score;
    }
  }
  return best;
}

// The line the engine expects after the root move i of a depth's work: each
// further move is the reply the engine prefers at the depth left, until the
// depth's length or a position without a legal move. The reply to the root
// move comes from the work's own units.
Line principal_variation(const Work& work, std::size_t i, const rules::GameState& game) {
  const SavedPosition saved;
  install(work.position);
  const Move& first = (*work.moves)[i];
  rules::GameState state = game;
  Line line{{first}};
  rules::make_move(first, state);
  const std::vector<Move> replies = engine_moves(state);
  if (work.depth > 1 && !replies.empty()) {
    std::optional<int> best;
    for (const Unit& unit : work.units) {
      if (unit.root == i && !unit.alone && (!best || unit.score > *best) &&
          std::find(replies.begin(), replies.end(), unit.reply) != replies.end()) {
        best = unit.score;
        line.moves.resize(1);
        line.moves.push_back(unit.reply);
      }
    }
    if (line.moves.size() == 1) {
      return line;
    }
    rules::make_move(line.moves.back(), state);
    for (int left = work.depth - 2; left > 0; --left) {
      const std::optional<Move> reply = preferred(engine_moves(state), left);
      if (!reply) {
        break;
      }
      line.moves.push_back(*reply);
      rules::make_move(*reply, state);
    }
  }
  line.mate = !engine::search_stopped && rules::legal_moves(state).empty() && rules::in_check();
  return line;
}

std::string info_line(const Run& run, int depth, int multipv, const std::string& score,
                      std::uint64_t nodes, const Line& line) {
  std::string text = "info depth " + std::to_string(depth);
  if (multipv > 0) {
    text += " multipv " + std::to_string(multipv);
  }
  text += " score " + score + " nodes " + std::to_string(nodes) +
          nps_and_time(nodes, elapsed_ms(run)) + " pv";
  for (const Move& move : line.moves) {
    text += ' ' + rules::move_text(move);
  }
  return text;
}

// "cp S" from the engine's material score, or "mate N" (in moves, negative
// when the side to move is mated) for a line that ends in mate.
std::string score_text(int score, const Line& line) {
  if (!line.mate) {
    return "cp " + std::to_string(score * 100);
  }
  const auto plies = static_cast<int>(line.moves.size());
  return "mate " + std::to_string(plies % 2 == 1 ? (plies + 1) / 2 : -plies / 2);
}

// A side to move with no legal move the engine makes: mated, stalemated,
// or left only an en passant.
Result without_engine_moves(Run& run, const rules::GameState& game) {
  const std::vector<Move> legal = rules::legal_moves(game);
  if (legal.empty()) {
    run.send(rules::in_check() ? "info depth 0 score mate 0" : "info depth 0 score cp 0");
    return {};
  }
  const Move& only = legal.front();
  int score = 0;
  const std::uint64_t before = engine::search_calls;
  {
    const SavedPosition saved;
    rules::GameState state = game;
    rules::make_move(only, state);
    score = engine::piece_value[engine::white_pawn] - engine::search(engine::side, 0);
  }
  run.send(info_line(run, 1, 0, "cp " + std::to_string(score * 100), engine::search_calls - before,
                     Line{{only}}));
  return {only, std::nullopt};
}

// The root moves the request names, or all of them when it names none of
// them.
std::vector<Move> root_moves(const rules::GameState& game, const Request& request) {
  std::vector<Move> moves = engine_moves(game);
  std::vector<Move> named;
  std::copy_if(moves.begin(), moves.end(), std::back_inserter(named), [&](const Move& move) {
    return std::find(request.search_moves.begin(), request.search_moves.end(), move) !=
           request.search_moves.end();
  });
  return named.empty() ? moves : named;
}

// What a depth's units tell of the root moves.
struct Scores {
  std::vector<int> score;      // each root move's
  std::vector<bool> complete;  // whether it was searched in full within the budget
  std::uint64_t nodes = 0;     // the calls of every unit
};

Scores root_scores(const Work& work, std::size_t count) {
  Scores found{std::vector<int>(count), std::vector<bool>(count, true)};
  std::vector<int> replies(count, engine::no_move);  // the opponent's best reply
  for (std::size_t k = 0; k < work.units.size(); ++k) {
    const Unit& unit = work.units[k];
    found.nodes += unit.nodes;
    if (unit.alone) {
      found.score[unit.root] = unit.score;
    } else {
      replies[unit.root] = std::max(replies[unit.root], unit.score);
      found.score[unit.root] = work.gains[unit.root] - replies[unit.root];
    }
    if (work.cut && k >= *work.cut) {
      found.complete[unit.root] = false;
    }
  }
  return found;
}

// Whether the search may start depth d; records it as the depth searched.
// Depth 1 always runs.
bool may_start(Signals& signals, int d) {
  const std::lock_guard lock(signals.mutex);
  if ((signals.stop && d > 1) || d > signals.max_depth) {
    return false;
  }
  signals.depth = d;
  return true;
}

// Depth 1 is done: from now on a stop takes effect at once.
void arm(Signals& signals) {
  const std::lock_guard lock(signals.mutex);
  signals.armed = true;
  if (signals.stop) {
    stop_threads(signals);
  }
}

void end(Signals& signals) {
  {
    const std::lock_guard lock(signals.mutex);
    signals.running = false;
  }
  signals.changed.notify_all();
}

}  // namespace

Position current_position() {
  Position position;
  std::memcpy(position.board, board, sizeof position.board);
  position.side = engine::side;
  return position;
}

void begin(Signals& signals, const Request& request) {
  {
    const std::lock_guard lock(signals.mutex);
    signals.running = true;
    signals.armed = false;
    signals.stop = request.stopped;
    signals.stopping.store(false);
    signals.depth = 0;
    signals.max_depth = request.max_depth;
    signals.deadline.store(request.deadline ? request.deadline->time_since_epoch().count()
                                            : Signals::no_deadline);
    signals.target.store(request.target ? request.target->time_since_epoch().count()
                                        : signals.deadline.load());
  }
  signals.changed.notify_all();
}

void request_stop(Signals& signals) {
  const std::lock_guard lock(signals.mutex);
  stop_running(signals);
}

void set_deadline(Signals& signals, Clock::time_point deadline, Clock::time_point target) {
  {
    const std::lock_guard lock(signals.mutex);
    signals.deadline.store(deadline.time_since_epoch().count());
    signals.target.store(std::min(target, deadline).time_since_epoch().count());
  }
  signals.changed.notify_all();
}

void limit_depth(Signals& signals, int max_depth) {
  const std::lock_guard lock(signals.mutex);
  signals.max_depth = max_depth;
  if (signals.depth > max_depth) {
    stop_running(signals);
  }
}

void keep_time(Signals& signals) {
  std::unique_lock lock(signals.mutex);
  while (!signals.closed) {
    const Clock::rep ticks = signals.deadline.load();
    if (!signals.running || ticks == Signals::no_deadline) {
      signals.changed.wait(lock);
    } else if (const Clock::time_point deadline{Clock::duration(ticks)}; Clock::now() < deadline) {
      signals.changed.wait_until(lock, deadline);
    } else {
      signals.deadline.store(Signals::no_deadline);
      stop_running(signals);
    }
  }
}

void close(Signals& signals) {
  {
    const std::lock_guard lock(signals.mutex);
    signals.closed = true;
  }
  signals.changed.notify_all();
}

Helpers::~Helpers() { stop_all(*this); }

Result search(const Position& position, const rules::GameState& game, const Request& request,
              Signals& signals, Helpers& helpers, const Report& report) {
  install(position);
  Run run(request, signals, report);
  const Searching searching(signals);
  allow(signals, engine::no_node_limit);
  const std::vector<Move> moves = root_moves(game, request);
  if (moves.empty()) {
    const Result result = without_engine_moves(run, game);
    end(signals);
    return result;
  }

  const auto helper_count = static_cast<std::size_t>(std::clamp(request.threads, 1, 256) - 1);
  std::uint64_t previous_depth = 0;  // the calls of the last depth completed
  const std::uint64_t budget = request.nodes.value_or(engine::no_node_limit);
  std::uint64_t used = 0;  // search calls so far, counted as a single thread would
  const std::size_t count = moves.size();
  std::vector<std::size_t> order(count);  // the previous depth's choice first
  std::iota(order.begin(), order.end(), 0);
  std::size_t chosen = 0;  // the choice so far, an index into moves
  Line chosen_line{{moves[0]}};

  for (int d = 1; may_start(signals, d); ++d) {
    Work work;
    work.position = position;
    work.moves = &moves;
    work.depth = d;
    work.budget = d == 1 ? engine::no_node_limit : budget - std::min(used, budget);
    plan(work, order);
    share(helpers, previous_depth >= worth_sharing ? helper_count : 0, work, run);
    {
      const std::lock_guard lock(work.mutex);
      walk(work);
    }

    const Scores found = root_scores(work, count);
    const std::vector<int>& scores = found.score;

    if (work.cut) {
      // Cut short. The previous choice stands unless this depth has
      // searched it and already found a better move.
      // Out of budget, a single thread would have made every call left.
      used = work.out_of_budget ? budget
                                : used + std::min(budget - std::min(used, budget), found.nodes);
      if (d > 1 && found.complete[chosen]) {
        const std::size_t previous = chosen;
        for (const std::size_t i : order) {
          if (found.complete[i] && scores[i] > scores[chosen]) {
            chosen = i;
          }
        }
        if (chosen != previous) {
          chosen_line = principal_variation(work, chosen, game);
          chosen_line.moves.resize(std::min<std::size_t>(chosen_line.moves.size(), 2));
        }
        // A line kept from the depth before still ends where it did.
        run.send(info_line(run, d, request.multipv > 1 ? 1 : 0,
                           score_text(scores[chosen], chosen_line) + " lowerbound", used,
                           chosen_line));
      }
      break;
    }
    used += work.used;
    previous_depth = work.used;

    // Complete: the lines by score, ties in generation order.
    std::vector<std::size_t> ranked(count);
    std::iota(ranked.begin(), ranked.end(), 0);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    const std::size_t shown = std::min<std::size_t>(std::max(request.multipv, 1), count);
    std::vector<Line> lines;
    const std::uint64_t before_lines = engine::search_calls;
    allow(signals, budget - std::min(used, budget));
    for (std::size_t k = 0; k < shown; ++k) {
      lines.push_back(principal_variation(work, ranked[k], game));
    }
    used += engine::search_calls - before_lines;
    run.nodes.store(used);
    for (std::size_t k = 0; k < shown; ++k) {
      run.send(info_line(run, d, request.multipv > 1 ? static_cast<int>(k) + 1 : 0,
                         score_text(scores[ranked[k]], lines[k]), used, lines[k]));
    }
    chosen = ranked[0];
    chosen_line = lines[0];
    order.erase(std::find(order.begin(), order.end(), chosen));
    std::sort(order.begin(), order.end());
    order.insert(order.begin(), chosen);
    if (d == 1) {
      arm(signals);
    }
    if (engine::search_stopped) {
      break;
    }
  }
  install(position);
  end(signals);
  Result result{moves[chosen], std::nullopt};
  if (chosen_line.moves.size() > 1) {
    result.ponder = chosen_line.moves[1];
  }
  return result;
}

}  // namespace control
