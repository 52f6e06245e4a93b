// "go" and "ponderhit": the search request, its thread and its bestmove.
#include "uci/go.h"

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "alphabeta/chess.h"
#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "control/search.h"
#include "engine/engine.h"
#include "notation/move_text.h"
#include "position/position.h"
#include "uci/info.h"
#include "uci/uci.h"

namespace uci {
namespace {

// The reply that gives result's move, and the move it expects in reply.
std::string bestmove_of(const control::Result& result) {
  std::string bestmove =
      "bestmove " + (result.best ? notation::move_text(*result.best) : std::string("(none)"));
  if (result.ponder) {
    bestmove += " ponder " + notation::move_text(*result.ponder);
  }
  return bestmove;
}

// A search: its lines, and its bestmove, which waits for "stop" or
// "ponderhit" after "go infinite" or "go ponder". The bestmove goes as soon
// as the move is chosen; this returns once the helpers have ended their
// part too.
void search_and_answer(Session& session, const control::Request& request) {
  const auto answer = [&session](const control::Result& result) {
    const std::string bestmove = bestmove_of(result);
    const std::lock_guard lock(session.mutex);
    if (session.holding) {
      session.held_bestmove = bestmove;
    } else {
      send(session.replies, bestmove);
      session.searching = false;
      control::answered(session.clock, session.mover.white, Clock::now());
    }
  };
  try {
    control::run(request, session.signals, session.helpers,
                 as_text([&session](std::string_view line) { send(session.replies, line); }),
                 answer);
  } catch (const std::bad_alloc&) {
    // Only the copies of the game's positions that a search begins with
    // take memory in proportion to the game; without it, the search never
    // began, and the first legal move answers.
    control::end(session.signals);
    send(session.replies, ignored_line(Refusal::memory));
    const std::vector<rules::Move> legal = rules::legal_moves(request.game);
    answer({legal.empty() ? std::nullopt : std::optional(legal.front()), std::nullopt});
  }
}

// The search thread: each search handed over in turn, until the session
// ends. Each starts from empty killer and history tables, as on a thread
// of its own, so that a search visits the same nodes whatever ran before.
void serve_searches(Session& session) {
  std::unique_lock lock(session.search_mutex);
  for (;;) {
    session.search_changed.wait(
        lock, [&] { return session.next_search || session.search_thread_ending; });
    if (!session.next_search) {
      return;
    }
    const std::function<void()> search = std::move(session.next_search);
    session.next_search = nullptr;
    lock.unlock();
    {
      const alphabeta::FreshOrdering fresh;
      search();
    }
    lock.lock();
    session.search_running = false;
    session.search_changed.notify_all();
  }
}

// The keys of the game's positions that a search of the one held may
// repeat: those with its castling rights and no en passant to take.
std::vector<std::uint64_t> repeatable(const Session& session) {
  std::vector<std::uint64_t> keys;
  for (const Session::Seen& seen : session.since) {
    if (seen.castling == session.game.castling && !seen.en_passant) {
      keys.push_back(seen.key);
    }
  }
  return keys;
}

// The moves of searchmoves legal in game, in the go's order.
std::vector<rules::Move> parsed_moves(const rules::Game& game,
                                      const std::vector<std::string>& search_moves) {
  std::vector<rules::Move> moves;
  for (const std::string& text : search_moves) {
    if (const auto move = notation::parse_move(game, text)) {
      moves.push_back(*move);
    }
  }
  return moves;
}

// The first of search_moves that is legal in game, or else its first legal
// move; none where it has none.
std::optional<rules::Move> first_move(const rules::Game& game,
                                      const std::vector<std::string>& search_moves) {
  std::vector<rules::Move> moves = parsed_moves(game, search_moves);
  if (moves.empty()) {
    moves = rules::legal_moves(game);
  }
  return moves.empty() ? std::nullopt : std::optional(moves.front());
}

// With session.mutex held: whether command, a "go", may search. When it may
// not, it has been answered: after "quit", stopped before it found a move,
// with the first legal one it may play.
bool may_search(Session& session, const Command& command) {
  if (session.last_go == &command) {
    session.last_go = nullptr;  // from now on a ponderhit goes to the search
  }
  if (session.position_unknown != Refusal::none) {
    send(session.replies, no_position_to("search", session.position_unknown));
    send(session.replies, "bestmove 0000");
    return false;
  }
  if (session.quitting) {
    send(session.replies, bestmove_of({first_move(session.game, command.go->search_moves), {}}));
    return false;
  }
  return true;
}

// With session.mutex held: the request of command, a "go" of limits, for
// the game the session holds, planned on what its clock has shown.
control::Request request_of(Session& session, const Command& command,
                            const control::GoLimits& limits) {
  const Options& options = session.options;
  control::Request request;
  request.game = session.game;
  request.threads = options.threads;
  request.multipv = options.multipv;
  if (options.material_only) {
    request.repeatable = repeatable(session);
  }
  request.function = function_of(options);
  if (!options.material_only) {
    std::vector<std::uint64_t> keys;
    keys.reserve(session.since.size());
    for (const Session::Seen& seen : session.since) {
      keys.push_back(seen.chess_key);
    }
    request.seen_twice = alphabeta::chess::seen_twice(std::move(keys));
  }
  request.started = command.ponder_hit.value_or(command.received);
  request.search_moves = parsed_moves(session.game, limits.search_moves);
  // Whether it ponders is the go's own word, whenever its ponderhit came.
  const control::Mover mover{
      session.game.side == engine::white, session.game.fullmove_number,
      control::search_level(
          limits.infinite, command.go->ponder,
          options.limit_strength ? control::level_for_elo(options.elo) : options.skill_level)};
  request.skill_level = mover.level;
  request.skill_seed =
      options.seed + 2 * static_cast<std::uint64_t>(mover.fullmove) + (mover.white ? 0 : 1);
  // Without a search thread on the reading thread, nothing could stop an
  // endless search: it ends at the engine's own depth.
  const control::MovePlan plan =
      control::plan_move(session.clock, limits, mover, options.move_overhead,
                         !session.on_reading_thread, request.started);
  request.max_depth = plan.max_depth;
  if (!limits.infinite) {
    request.nodes = limits.nodes;
  }
  if (plan.time) {
    request.deadline = request.started + plan.time->limit;
    request.target = request.started + plan.time->target;
  }
  request.stopped = command.stopped || command.number <= session.stopped_through ||
                    (session.input_ended && command.waits_for_stop());
  session.mover = mover;
  session.move_overhead = plan.overhead;
  return request;
}

}  // namespace

void go(Session& session, const Command& command) {
  control::GoLimits limits = *command.go;
  control::Request request;
  {
    // The reading thread writes the command's ponderhit under the lock
    // until may_search has taken the command from it: read it only after.
    const std::lock_guard lock(session.mutex);
    if (!may_search(session, command)) {
      return;
    }
    if (command.ponder_hit) {
      limits.ponder = false;
    }
    request = request_of(session, command, limits);
    control::begin(session.signals, request);
    session.searching = true;
    session.holding = (limits.infinite || limits.ponder) && !request.stopped;
    session.pondering = limits.ponder && session.holding;
    session.limits = std::move(limits);
  }
  on_search_thread(
      session, [&session, request = std::move(request)] { search_and_answer(session, request); });
}

void on_search_thread(Session& session, std::function<void()> search) {
  if (!start_search_thread(session)) {
    const alphabeta::FreshOrdering fresh;
    search();
    return;
  }
  {
    const std::lock_guard lock(session.search_mutex);
    session.next_search = std::move(search);
    session.search_running = true;
  }
  session.search_changed.notify_one();
}

bool start_search_thread(Session& session) {
  if (!session.search_thread.joinable()) {
    try {
      session.search_thread = std::thread(serve_searches, std::ref(session));
    } catch (const std::system_error&) {
      return false;
    }
  }
  return true;
}

void end_search_thread(Session& session) {
  if (!session.search_thread.joinable()) {
    return;
  }
  {
    const std::lock_guard lock(session.search_mutex);
    session.search_thread_ending = true;
  }
  session.search_changed.notify_all();
  session.search_thread.join();
}

void ponder_hit(Session& session) {
  if (!session.searching || !session.pondering) {
    return;
  }
  session.pondering = false;
  if (session.limits.infinite) {
    return;
  }
  session.limits.ponder = false;
  release(session);
  if (!session.searching) {
    return;  // it had ended: its bestmove went now
  }
  const Clock::time_point now = Clock::now();
  const control::MovePlan plan = control::plan_ponder_hit(
      session.clock, session.limits, session.mover, session.move_overhead, now);
  control::limit_depth(session.signals, plan.max_depth);
  if (plan.time) {
    control::set_deadline(session.signals, now + plan.time->limit, now + plan.time->target);
  }
}

void record_position(Session& session) {
  const rules::Game& game = session.game;
  if (game.halfmove_clock == 0) {
    session.since.clear();
  }
  bool en_passant = false;
  if (game.en_passant >= 0) {
    for (const rules::Move& move : rules::legal_moves(game)) {
      en_passant =
          en_passant || (move.to == game.en_passant && engine::is_pawn(game.board[move.from] & 7));
    }
  }
  session.since.push_back({alphabeta::table::keys::of(game.board, game.side),
                           position::Position(game).key(), game.castling, en_passant});
}

}  // namespace uci
