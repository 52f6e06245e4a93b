// The UCI protocol loop.
//
// The threads, and who may touch what:
// - the reading thread (the caller of run) reads the lines. It deals with
//   "quit", "stop" and "ponderhit" itself, and with "isready" when nothing
//   waits before it, so that these are answered at once whatever runs; it
//   queues every other command, and waits only when the queue is full.
// - the command thread runs the queued commands in order. It owns the game
//   (a rules::Game) and the options, and waits for the running search
//   before a command that needs the position.
// - the search thread runs one "go" on a copy of the game, which its
//   request carries, in its own engine, with the helpers the Threads option
//   asks for, and sends its bestmove.
// - the clock thread stops a search at its deadline.
// Where a thread cannot be had, its work is done by the thread that would
// have started it. Session::mutex guards the queue, the state of the
// running "go" and what the clock has shown; lock order: Session::mutex,
// control::Signals::mutex, Replies::mutex.
#include "uci/uci.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "alphabeta/table.h"
#include "control/limits.h"
#include "control/search.h"
#include "control/skill.h"
#include "engine/engine.h"
#include "notation/fen.h"
#include "platform/lines.h"
#include "platform/output.h"
#include "rules/rules.h"
#include "uci/bench.h"

namespace uci {
namespace {

using control::Clock;

// The words of a command, the command itself first.
using Words = std::span<const std::string_view>;

// Every reply goes out through here, from whichever thread.
struct Replies {
  std::FILE* out = nullptr;
  std::mutex mutex;
  bool failed = false;                     // some reply could not be written
  platform::LineReader* reader = nullptr;  // woken when a reply fails
};

void send(Replies& replies, std::string_view line) {
  std::string text(line);
  text += '\n';
  const std::lock_guard lock(replies.mutex);
  if (!replies.failed && !platform::write_all(replies.out, text)) {
    replies.failed = true;
    platform::wake(*replies.reader);
  }
}

// Whether some reply could not be written; with lost, first counts one as
// such (a reply still to come that its reader will never see).
bool failed(Replies& replies, bool lost = false) {
  const std::lock_guard lock(replies.mutex);
  replies.failed = replies.failed || lost;
  return replies.failed;
}

struct Options {
  int threads = 1;
  int multipv = 1;
  long long move_overhead = control::default_move_overhead;
  int skill_level = control::strongest_level;
  bool limit_strength = false;  // the level is UCI_Elo's, not Skill Level's
  int elo = control::lowest_elo;
  bool chess960 = false;  // UCI_Chess960: castling written as the king taking its rook
  // The session's own, so that the levels that draw among their best moves
  // play other games each time.
  std::uint64_t seed = std::random_device()();
};

// A command line for the command thread.
struct Command {
  std::string line;
  Clock::time_point received;
  std::uint64_t number = 0;  // in the order read, from 1
  bool is_go = false;
  bool is_position = false;
  bool refused = false;   // a "position" line too long to read: no position is known
  bool infinite = false;  // a "go infinite"
  bool ponder = false;    // a "go ponder"
  // Written by the reading thread until the go's search begins.
  bool stopped = false;  // stopped before its search began: it searches depth 1 only
  std::optional<Clock::time_point> ponder_hit;  // when its ponderhit came, before its search began

  bool waits_for_stop() const { return infinite || (ponder && !ponder_hit); }
};

// What a queued command counts against the queue's bound: no less than
// what it holds.
static_assert(sizeof(Command) <= queued_command_bytes);
std::size_t cost(const Command& command) { return queued_command_bytes + command.line.size(); }

struct Session {
  Replies replies;
  control::Signals signals;
  std::mutex mutex;
  std::condition_variable arrived;  // a command was queued, or the input ended
  std::condition_variable taken;    // a command left the queue
  // Guarded by mutex.
  // The commands that wait, in order; while busy, the first is the one that
  // runs. Every command is queued and taken in constant time.
  std::deque<Command> queue;
  std::size_t queued_bytes = 0;       // the cost of all in queue
  bool busy = false;                  // the command thread runs the first
  Command* last_go = nullptr;         // the last "go" queued whose search has not begun
  std::uint64_t numbered = 0;         // commands read and numbered so far
  std::uint64_t stopped_through = 0;  // every "go" numbered up to this is stopped
  bool quitting = false;              // "quit": every search stops at once, and no other begins
  bool input_ended = false;           // the queue gets no more commands
  bool commands_done = false;         // the command thread has ended
  bool searching = false;             // a search thread has not yet sent its bestmove
  bool holding = false;               // its bestmove waits for "stop" or "ponderhit"
  std::string held_bestmove;          // that bestmove, once the search is over
  bool pondering = false;             // it is a "go ponder" that has had no ponderhit
  control::GoLimits limits;           // of that "go", for its ponderhit
  bool white_to_move = true;
  int fullmove = 1;
  long long move_overhead = control::default_move_overhead;
  int skill_level = control::strongest_level;
  // The engine's last timed "go" for each side, white's first, and when it
  // answered it: the next one's clock shows what the move cost. Both, and
  // the round trip, restart with each new game.
  struct ClockSeen {
    long long left = 0;
    long long increment = 0;
    Clock::time_point received;
    std::optional<Clock::time_point> answered;
  };
  std::optional<ClockSeen> last_clock[2];
  control::RoundTrip round_trip;
  // The game the GUI set up; each search takes a copy.
  rules::Game game = rules::start_game();
  // The game's positions since its last capture or pawn move, the one held
  // last: what a search may repeat.
  struct Seen {
    std::uint64_t key;
    unsigned castling;
    bool en_passant;  // an en passant to take
  };
  std::vector<Seen> since;
  Options options;
  std::string game_position;      // the last "position" line, to tell a new game from the next move
  bool position_unknown = false;  // the last "position" line was refused
  std::thread search_thread;
  control::Helpers helpers;        // the search thread's
  bool on_reading_thread = false;  // there is no command thread
};

// With session.mutex held: a bestmove held back goes now, and none is
// held from now on.
void release(Session& session) {
  session.holding = false;
  if (!session.held_bestmove.empty()) {
    send(session.replies, session.held_bestmove);
    session.held_bestmove.clear();
    session.searching = false;
  }
}

// With session.mutex held: the running search stops, and its bestmove goes.
void stop_search(Session& session) {
  control::request_stop(session.signals);
  session.pondering = false;
  release(session);
}

// The deepest depth a search at skill level may start: the depth asked
// for; as deep as its time allows when it has a deadline, or when only the
// GUI ends it and something can hear the GUI; else the engine's own; and
// never past what the level allows.
int max_depth(const control::GoLimits& limits, bool timed, bool stoppable, int level) {
  int depth = control::engine_depth;
  if (limits.depth) {
    depth =
        static_cast<int>(std::clamp(*limits.depth, 1LL, static_cast<long long>(control::deepest)));
  } else if (timed || ((limits.infinite || limits.ponder) && stoppable)) {
    depth = control::deepest;
  }
  return std::min(depth, control::depth_cap(level));
}

// With session.mutex held: the engine's clock for the side to move shows,
// from now, a move that started at received.
void clock_started(Session& session, const control::GoLimits& limits, bool white,
                   Clock::time_point received) {
  if (const auto& left = limits.time_left[white ? 0 : 1]) {
    session.last_clock[white ? 0 : 1] =
        Session::ClockSeen{*left, limits.increment[white ? 0 : 1], received, std::nullopt};
  }
}

// With session.mutex held: a pondering search becomes a normal one, timed
// from now. Any other ponderhit is ignored: one on "go infinite" too.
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
  const auto time = control::time_for_move(session.limits, session.white_to_move,
                                           session.move_overhead, session.fullmove);
  control::limit_depth(session.signals,
                       max_depth(session.limits, time.has_value(), true, session.skill_level));
  if (time) {
    control::set_deadline(session.signals, now + time->limit, now + time->target);
  }
  clock_started(session, session.limits, session.white_to_move, now);
}

// The search thread: the search, its lines, and its bestmove, which waits
// for "stop" or "ponderhit" after "go infinite" or "go ponder". The
// bestmove goes as soon as the move is chosen; the thread ends once the
// helpers have ended their part too.
void search_and_answer(Session& session, const control::Request& request) {
  const auto answer = [&session](const control::Result& result) {
    std::string bestmove =
        "bestmove " + (result.best ? rules::move_text(*result.best) : std::string("(none)"));
    if (result.ponder) {
      bestmove += " ponder " + rules::move_text(*result.ponder);
    }
    const std::lock_guard lock(session.mutex);
    if (session.holding) {
      session.held_bestmove = bestmove;
    } else {
      send(session.replies, bestmove);
      session.searching = false;
      if (auto& seen = session.last_clock[session.white_to_move ? 0 : 1]) {
        seen->answered = Clock::now();
      }
    }
  };
  control::search(
      request, session.signals, session.helpers,
      [&session](std::string_view line) { send(session.replies, line); }, answer);
}

void wait_for_search(Session& session) {
  if (session.search_thread.joinable()) {
    session.search_thread.join();
  }
}

// The threads that empty the table: as many as search it.
unsigned table_threads(const Session& session) {
  return static_cast<unsigned>(session.options.threads);
}

// With session.mutex held: a new game, or a position that does not follow
// the last: what the clock showed of the GUI is forgotten.
void forget_the_clock(Session& session) {
  session.last_clock[0].reset();
  session.last_clock[1].reset();
  session.round_trip = {};
}

// With session.mutex held, at a "go" for the side to move (white if white
// is true): what its clock shows of the last move the engine played for it,
// and the overhead to assume for this one. A move that is pondered shows
// nothing until its ponderhit.
long long watch_clock(Session& session, const control::GoLimits& limits, bool white,
                      Clock::time_point started) {
  std::optional<Session::ClockSeen>& seen = session.last_clock[white ? 0 : 1];
  const auto& left = limits.time_left[white ? 0 : 1];
  if (seen && seen->answered && left) {
    const auto taken =
        std::chrono::round<std::chrono::milliseconds>(*seen->answered - seen->received);
    control::observe(session.round_trip, seen->left, seen->increment, *left, taken.count());
  }
  seen.reset();
  if (!limits.ponder && !limits.infinite) {
    clock_started(session, limits, white, started);
  }
  return control::overhead_of(session.round_trip, session.options.move_overhead);
}

// With the session's position just set or moved on from: what it adds to
// the game's positions since the last capture or pawn move.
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
  session.since.push_back(
      {alphabeta::table::keys::of(game.board, game.side), game.castling, en_passant});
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

// Starts the search a "go" asks for (its words after "go"); no search runs.
void go(Session& session, const Command& command, std::string_view words) {
  control::GoLimits limits = control::read_go(words);
  control::Request request;
  {
    const std::lock_guard lock(session.mutex);
    if (session.last_go == &command) {
      session.last_go = nullptr;  // from now on a ponderhit goes to the search
    }
    if (session.quitting) {
      return;
    }
    if (session.position_unknown) {
      send(session.replies,
           "info string no position to search: the last position line was "
           "longer than " +
               std::to_string(max_line) + " bytes");
      send(session.replies, "bestmove 0000");
      return;
    }
    if (command.ponder_hit) {
      limits.ponder = false;
    }
    const bool white = session.game.side == engine::white;
    request.game = session.game;
    request.threads = session.options.threads;
    request.multipv = session.options.multipv;
    request.repeatable = repeatable(session);
    request.started = command.ponder_hit.value_or(command.received);
    for (const std::string& text : limits.search_moves) {
      if (const auto move = rules::parse_move(session.game, text)) {
        request.search_moves.push_back(*move);
      }
    }
    const long long overhead = watch_clock(session, limits, white, request.started);
    const auto time = control::time_for_move(limits, white, overhead, session.game.fullmove_number);
    const bool timed = time && !limits.infinite && !limits.ponder;
    const Options& options = session.options;
    request.skill_level =
        options.limit_strength ? control::level_for_elo(options.elo) : options.skill_level;
    request.skill_seed = options.seed +
                         2 * static_cast<std::uint64_t>(session.game.fullmove_number) +
                         (white ? 0 : 1);
    // Without a search thread on the reading thread, nothing could stop an
    // endless search: it ends at the engine's own depth.
    request.max_depth = max_depth(limits, timed, !session.on_reading_thread, request.skill_level);
    if (!limits.infinite) {
      request.nodes = limits.nodes;
    }
    if (timed) {
      request.deadline = request.started + time->limit;
      request.target = request.started + time->target;
    }
    request.stopped = command.stopped || command.number <= session.stopped_through ||
                      (session.input_ended && command.waits_for_stop());
    control::begin(session.signals, request);
    session.searching = true;
    session.holding = (limits.infinite || limits.ponder) && !request.stopped;
    session.pondering = limits.ponder && session.holding;
    session.limits = limits;
    session.white_to_move = white;
    session.fullmove = session.game.fullmove_number;
    session.move_overhead = overhead;
    session.skill_level = request.skill_level;
  }
  try {
    session.search_thread = std::thread(search_and_answer, std::ref(session), request);
  } catch (const std::system_error&) {
    search_and_answer(session, request);
  }
}

// The game state at the start, in the notation the options ask for.
rules::Game new_game(const Options& options) {
  rules::Game game = rules::start_game();
  game.chess960 = options.chess960;
  return game;
}

void set_position(Session& session, Words words) {
  rules::Game& game = session.game;
  session.since.clear();
  std::size_t at = 1;
  if (at < words.size() && words[at] == "startpos") {
    game = new_game(session.options);
    ++at;
  } else if (at < words.size() && words[at] == "fen") {
    std::string fen;
    for (++at; at < words.size() && words[at] != "moves"; ++at) {
      fen += std::string(words[at]) + ' ';
    }
    if (const std::string why = notation::read_fen(fen, game); !why.empty()) {
      send(session.replies, "info string invalid fen: " + printable(why));
      record_position(session);
      return;
    }
  } else {
    record_position(session);
    return;
  }
  record_position(session);
  if (at < words.size() && words[at] == "moves") {
    for (++at; at < words.size(); ++at) {
      if (!rules::apply_move(game, words[at])) {
        send(session.replies, "info string illegal move: " + printable(words[at]));
        return;
      }
      record_position(session);
    }
  }
}

// Whether a "go" asks for perft rather than a search.
bool asks_perft(Words go) { return std::find(go.begin() + 1, go.end(), "perft") != go.end(); }

// "go perft <depth>": each legal move with the number of move sequences of
// depth plies it begins, a blank line and their total, as Stockfish writes
// them. It runs to its end; "quit" or a reply that fails ends it between two
// root moves.
void perft(Session& session, Words go) {
  const auto word = std::find(go.begin() + 1, go.end(), "perft");
  const auto depth =
      word + 1 < go.end() ? control::integer(*(word + 1)) : std::optional<long long>();
  if (!depth || *depth < 1 || *depth > control::deepest) {
    send(session.replies,
         "info string go perft needs a depth from 1 to " + std::to_string(control::deepest));
    return;
  }
  const std::uint64_t nodes = rules::perft(
      session.game, static_cast<int>(*depth), [&session](const rules::Move& move, std::uint64_t n) {
        send(session.replies, rules::move_text(move) + ": " + std::to_string(n));
        const std::lock_guard lock(session.mutex);
        return !session.quitting && !failed(session.replies);
      });
  send(session.replies, "\nNodes searched: " + std::to_string(nodes));
}

// "d": the board as a GUI shows it, white at the foot, then the FEN, the
// position's key in the transposition table and the squares of the pieces
// giving check, as Stockfish's "d" prints them.
void display(Session& session) {
  const std::string fen = notation::write_fen(session.game);
  const std::string rule = " +---+---+---+---+---+---+---+---+\n";
  std::string text = "\n" + rule;
  int rank = 8;
  std::string row = " |";
  for (const char c : fen.substr(0, fen.find(' ')) + '/') {
    if (c == '/') {
      text += row + ' ' + std::to_string(rank--) + '\n' + rule;
      row = " |";
    } else if (c >= '1' && c <= '8') {
      for (int empty = c - '0'; empty > 0; --empty) {
        row += "   |";
      }
    } else {
      row += {' ', c, ' ', '|'};
    }
  }
  char key[17];
  std::snprintf(key, sizeof key, "%016llX",
                static_cast<unsigned long long>(
                    alphabeta::table::keys::of(session.game.board, session.game.side)));
  text += "   a   b   c   d   e   f   g   h\n\nFen: " + fen + "\nKey: " + key + "\nCheckers: ";
  // Stockfish's order: rank 1 first, each rank from the a file.
  std::vector<int> checkers = rules::checkers(session.game);
  std::sort(checkers.begin(), checkers.end(),
            [](int a, int b) { return std::pair(-(a >> 4), a & 7) < std::pair(-(b >> 4), b & 7); });
  for (const int square : checkers) {
    text += rules::square_name(square) + ' ';
  }
  send(session.replies, text);
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// "setoption name <name> [value <value>]"; the name in any case.
void set_option(Session& session, Words words) {
  std::string name;
  std::string value;
  std::string* field = nullptr;
  for (const std::string_view word : words.subspan(1)) {
    if (word == "name" && field != &value) {
      field = &name;
    } else if (word == "value" && field == &name) {
      field = &value;
    } else if (field != nullptr) {
      if (!field->empty()) {
        *field += ' ';
      }
      *field += word;
    }
  }
  const auto spin = [&](long long low, long long high) -> std::optional<long long> {
    const auto number = control::integer(value);
    if (!number || *number < low || *number > high) {
      return std::nullopt;
    }
    return number;
  };
  const auto check = [&]() -> std::optional<bool> {
    const std::string lower = lower_case(value);
    if (lower != "true" && lower != "false") {
      return std::nullopt;
    }
    return lower == "true";
  };
  Options& options = session.options;
  const std::string key = lower_case(name);
  if (key == "threads") {
    options.threads = static_cast<int>(spin(1, 256).value_or(options.threads));
  } else if (key == "multipv") {
    options.multipv = static_cast<int>(spin(1, 256).value_or(options.multipv));
  } else if (key == "ponder") {
    // Nothing to keep: the option only tells the GUI that it may ponder.
  } else if (key == "move overhead") {
    options.move_overhead = spin(0, control::longest_move_overhead).value_or(options.move_overhead);
  } else if (key == "hash") {
    if (const auto mib = spin(1, static_cast<long long>(alphabeta::table::largest_mib))) {
      wait_for_search(session);
      if (!alphabeta::table::resize(static_cast<std::size_t>(*mib), table_threads(session))) {
        send(session.replies, "info string not enough memory for Hash " + std::to_string(*mib) +
                                  ": the table keeps its size of " +
                                  std::to_string(alphabeta::table::mib()) + " MiB");
      }
    }
  } else if (key == "clear hash") {
    wait_for_search(session);
    alphabeta::table::clear(table_threads(session));
  } else if (key == "skill level") {
    options.skill_level = static_cast<int>(
        spin(control::weakest_level, control::strongest_level).value_or(options.skill_level));
  } else if (key == "uci_limitstrength") {
    options.limit_strength = check().value_or(options.limit_strength);
  } else if (key == "uci_chess960") {
    options.chess960 = check().value_or(options.chess960);
    wait_for_search(session);  // it reads the game state
    session.game.chess960 = options.chess960;
  } else if (key == "uci_elo") {
    options.elo =
        static_cast<int>(spin(control::lowest_elo, control::highest_elo).value_or(options.elo));
  } else {
    send(session.replies, "info string No such option: " + printable(name));
  }
}

// The declaration of a spin option.
std::string spin_option(std::string_view name, long long initial, long long low, long long high) {
  return "option name " + std::string(name) + " type spin default " + std::to_string(initial) +
         " min " + std::to_string(low) + " max " + std::to_string(high);
}

// Every option's declaration, in the order "uci" lists them.
std::vector<std::string> option_declarations() {
  return {spin_option("Threads", 1, 1, 256),
          spin_option("MultiPV", 1, 1, 256),
          spin_option("Hash", alphabeta::table::default_mib, 1, alphabeta::table::largest_mib),
          "option name Clear Hash type button",
          "option name Ponder type check default false",
          spin_option("Move Overhead", control::default_move_overhead, 0,
                      control::longest_move_overhead),
          spin_option("Skill Level", control::strongest_level, control::weakest_level,
                      control::strongest_level),
          "option name UCI_LimitStrength type check default false",
          spin_option("UCI_Elo", control::lowest_elo, control::lowest_elo, control::highest_elo),
          "option name UCI_Chess960 type check default false"};
}

void identify(Session& session) {
  Replies& replies = session.replies;
  send(replies, "id name chess-uci " CHESS_VERSION);
  send(replies, "id author the chess developers");
  for (const std::string& declaration : option_declarations()) {
    send(replies, declaration);
  }
  send(replies, "uciok");
}

// For a person at the keyboard: the commands and options in a few lines,
// none of which starts with a word a GUI reads.
void help(Session& session) {
  for (const char* line : {
           "chess-uci " CHESS_VERSION ", a chess engine for GUIs and match tools. Commands:",
           "  uci, isready, ucinewgame, setoption name <name> [value <value>],",
           "  position startpos | fen <FEN> [moves <move>...],",
           "  go [depth N] [nodes N] [movetime MS] [wtime MS] [btime MS] [winc MS]",
           "     [binc MS] [movestogo N] [searchmoves <move>...] [ponder] [infinite],",
           "  go perft N (the legal move paths N plies deep),",
           "  stop, ponderhit, quit; and d (the position), bench [depth], help.",
       }) {
    send(session.replies, line);
  }
  // The options' names, from their declarations, in lines of at most 78.
  std::string line = "Options:";
  for (const std::string& declaration : option_declarations()) {
    constexpr std::string_view before = "option name ";
    const std::size_t type = declaration.find(" type ");
    const std::string name = declaration.substr(before.size(), type - before.size());
    if (line.size() + name.size() + 2 > 78) {
      send(session.replies, line);
      line.assign(1, ' ');
    }
    line += ' ';
    line += name;
    line += ',';
  }
  line.back() = '.';
  send(session.replies, line);
  send(session.replies,
       "The reply to uci gives each option's range; man 6 chess-uci tells the rest.");
}

constexpr std::string_view command_names[] = {
    "uci",  "isready", "ucinewgame", "position", "go", "stop",  "ponderhit",
    "quit", "debug",   "setoption",  "register", "d",  "bench", "help"};

// The command a line holds, from its first known word on (unknown words
// before it are passed over); empty if it holds none.
Words command_of(const std::vector<std::string_view>& words) {
  const auto first = std::find_first_of(words.begin(), words.end(), std::begin(command_names),
                                        std::end(command_names));
  return Words(first, words.end());
}

// What stands after a command's first word in its line.
std::string_view after_name(const std::string& line, Words tokens) {
  const char* rest = tokens[0].data() + tokens[0].size();
  return std::string_view(rest, static_cast<std::size_t>(line.data() + line.size() - rest));
}

// The words of a "position" command between "position" and "moves": where
// its position starts from.
Words start_of(Words position) {
  return Words(position.begin() + 1, std::find(position.begin() + 1, position.end(), "moves"));
}

// Whether the position command next plays on from previous: the same
// start, then the moves of previous and perhaps more.
bool plays_on(Words previous, Words next) {
  const Words start = start_of(previous);
  const Words next_start = start_of(next);
  const Words moves = previous.subspan(start.size() + 1);
  const Words next_moves = next.subspan(next_start.size() + 1);
  return std::equal(start.begin(), start.end(), next_start.begin(), next_start.end()) &&
         moves.size() <= next_moves.size() &&
         std::equal(moves.begin(), moves.end(), next_moves.begin());
}

// With session.mutex held: a command that needs the position stops a search
// that would wait for "stop", running or queued: the GUI has moved on. Only
// the last "go" queued can be such a search: each "go" stops the one before.
void move_on(Session& session) {
  if (session.holding) {
    stop_search(session);
  }
  if (session.last_go != nullptr && session.last_go->waits_for_stop()) {
    session.last_go->stopped = true;
  }
}

// With session.mutex held: every search stops, and no queued "go" searches
// or answers. The rest of the queue is still done: those commands take
// microseconds, and the queue is bounded. Where nothing more can be
// answered (a reply failed), all that waits is dropped.
void quit(Session& session, bool answer_queued) {
  session.quitting = true;
  stop_search(session);
  session.last_go = nullptr;
  if (!answer_queued) {
    const std::size_t running = session.busy ? 1 : 0;
    session.queue.erase(session.queue.begin() + static_cast<std::ptrdiff_t>(running),
                        session.queue.end());
    session.queued_bytes = running != 0 ? cost(session.queue.front()) : 0;
  }
  session.arrived.notify_all();
}

// A queued command, on the command thread.
void execute(Session& session, const Command& command) {
  const std::vector<std::string_view> words = platform::words(command.line);
  const Words tokens = command_of(words);
  if (tokens.empty()) {
    // Said so that a GUI, which reads only the lines that start with a word
    // of the protocol, passes it over; the word is cut to keep it one line.
    constexpr std::size_t longest_echo = 64;
    send(session.replies, "Unknown command: '" + printable(words[0].substr(0, longest_echo)) +
                              "'. Type help for more information.");
    return;
  }
  const std::string_view name = tokens[0];
  if (name == "uci") {
    identify(session);
  } else if (name == "isready") {
    send(session.replies, "readyok");
  } else if (name == "setoption") {
    set_option(session, tokens);
  } else if (name == "help") {
    help(session);
  } else if (name == "ucinewgame" || name == "position" || name == "d" || name == "go" ||
             name == "bench") {
    wait_for_search(session);
    if (name == "ucinewgame") {
      alphabeta::table::clear(table_threads(session));
      session.game = new_game(session.options);
      session.since.clear();
      session.game_position.clear();
      const std::lock_guard lock(session.mutex);
      forget_the_clock(session);
    } else if (name == "position") {
      session.position_unknown = command.refused;
      if (!command.refused) {
        set_position(session, tokens);
      }
      const std::vector<std::string_view> before = platform::words(session.game_position);
      if (const Words previous = command_of(before);
          previous.empty() || !plays_on(previous, tokens)) {
        const std::lock_guard lock(session.mutex);
        forget_the_clock(session);
      }
      session.game_position = command.line;
    } else if (name == "bench") {
      const Words arguments = tokens.subspan(1);
      const auto depth = bench_depth_of(arguments);
      send(session.replies, depth ? bench_line(bench(*depth)) : bench_refusal(arguments));
    } else if (name == "d") {
      display(session);
    } else if (asks_perft(tokens)) {
      perft(session, tokens);
    } else {
      go(session, command, after_name(command.line, tokens));
    }
  }
}

void run_commands(Session& session) {
  // The table, made now, is ready when the first search comes.
  alphabeta::table::ensure_allocated();
  std::unique_lock lock(session.mutex);
  for (;;) {
    session.arrived.wait(
        lock, [&] { return session.quitting || session.input_ended || !session.queue.empty(); });
    if (session.queue.empty()) {
      break;
    }
    const Command& command = session.queue.front();
    session.busy = true;
    lock.unlock();
    execute(session, command);
    lock.lock();
    session.busy = false;
    session.queued_bytes -= cost(command);
    session.queue.pop_front();
    session.taken.notify_one();
  }
  lock.unlock();
  wait_for_search(session);
  lock.lock();
  session.commands_done = true;
  session.taken.notify_all();
}

// What the reading thread does with a line.
enum class Taken {
  answered,  // dealt with, or nothing to do
  queued,    // for the command thread
  quit,
};

// The reading thread's part of a command line: what it answers itself, and
// whether the line goes to the command thread.
Taken take(Session& session, Command& command) {
  const std::vector<std::string_view> words = platform::words(command.line);
  const Words tokens = command_of(words);
  if (tokens.empty()) {
    // A line of unknown words is answered in its turn.
    return words.empty() ? Taken::answered : Taken::queued;
  }
  const std::string_view name = tokens[0];
  const std::lock_guard lock(session.mutex);
  command.number = ++session.numbered;
  if (name == "quit") {
    quit(session, true);
    return Taken::quit;
  }
  if (name == "stop") {
    stop_search(session);
    session.stopped_through = command.number;
    return Taken::answered;
  }
  if (name == "ponderhit") {
    if (Command* go = session.last_go; go == nullptr) {
      ponder_hit(session);
    } else if (go->ponder && !go->ponder_hit) {
      go->ponder_hit = Clock::now();
    }
    return Taken::answered;
  }
  if (name == "isready" && session.queue.empty()) {
    send(session.replies, "readyok");
    return Taken::answered;
  }
  if (name == "position" || name == "go" || name == "ucinewgame" || name == "d" ||
      name == "bench") {
    move_on(session);
  }
  command.is_position = name == "position";
  if (name == "go" && !asks_perft(tokens)) {
    command.is_go = true;
    const control::GoLimits limits = control::read_go(after_name(command.line, tokens));
    command.infinite = limits.infinite;
    command.ponder = limits.ponder;
  }
  return Taken::queued;
}

// With session.mutex held: whether command, a "position", may take the
// place of the last one queued, which is not running. Nothing reads the
// position between them, and the second sets it whatever the first did:
// it starts from startpos, or from where the first starts. Only what the
// first would have said of its faults is lost.
bool replaces_last(const Session& session, const Command& command) {
  if (!command.is_position || session.queue.empty() || !session.queue.back().is_position ||
      (session.busy && session.queue.size() == 1)) {
    return false;
  }
  const std::vector<std::string_view> words = platform::words(command.line);
  const std::vector<std::string_view> last = platform::words(session.queue.back().line);
  const Words start = start_of(command_of(words));
  const Words last_start = start_of(command_of(last));
  return (!start.empty() && start[0] == "startpos") ||
         std::equal(start.begin(), start.end(), last_start.begin(), last_start.end());
}

// Queues command for the command thread. When the queue is full, a
// "position" takes the place of the last one queued where it may; any
// other command waits, and so does the reading thread.
void enqueue(Session& session, Command&& command) {
  std::unique_lock lock(session.mutex);
  for (;;) {
    if (session.queue.empty() || session.queued_bytes + cost(command) <= max_queued_bytes) {
      session.queued_bytes += cost(command);
      session.queue.push_back(std::move(command));
      if (session.queue.back().is_go) {
        session.last_go = &session.queue.back();
      }
      session.arrived.notify_one();
      return;
    }
    if (replaces_last(session, command) &&
        session.queued_bytes - cost(session.queue.back()) + cost(command) <= max_queued_bytes) {
      session.queued_bytes += cost(command) - cost(session.queue.back());
      session.queue.back() = std::move(command);
      return;
    }
    // Only a reply that fails wakes no one: look at that now and then.
    if (failed(session.replies)) {
      return;
    }
    session.taken.wait_for(lock, std::chrono::milliseconds(100));
  }
}

// Once the input has ended, until the command thread is done: a reply that
// fails, or an output that no one reads any more, stops everything at once,
// rather than at the end of a search that may take hours. Gone while a
// reply is still to come (a command not done, a search without its
// bestmove), the reader has lost it: that counts as a reply that failed.
void watch_the_reader(Session& session, std::FILE* out) {
  std::unique_lock lock(session.mutex);
  while (!session.taken.wait_for(lock, std::chrono::milliseconds(20),
                                 [&] { return session.commands_done; })) {
    if (session.quitting) {
      continue;
    }
    const bool gone = platform::hung_up(out);
    const bool to_come = !session.queue.empty() || session.searching;
    if (failed(session.replies, gone && to_come) || gone) {
      quit(session, false);
    }
  }
}

}  // namespace

std::string_view command_name(std::string_view line) {
  const std::vector<std::string_view> words = platform::words(line);
  const Words tokens = command_of(words);
  return tokens.empty() ? std::string_view() : tokens[0];
}

std::string printable(std::string_view text) {
  constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return out;
}

int run(std::FILE* in, std::FILE* out) {
  platform::LineReader reader;
  platform::open(reader, in, max_line);
  Session session;
  session.replies.out = out;
  session.replies.reader = &reader;

  std::thread clock;
  std::thread commands;
  try {
    clock = std::thread(control::keep_time, std::ref(session.signals));
  } catch (const std::system_error&) {
    // The search watches its deadline itself, between small pieces of work.
  }
  try {
    commands = std::thread(run_commands, std::ref(session));
  } catch (const std::system_error&) {
    session.on_reading_thread = true;
  }

  std::string line;
  for (;;) {
    const platform::LineStatus status = platform::read_line(reader, line);
    if (status == platform::LineStatus::end || status == platform::LineStatus::woken ||
        failed(session.replies)) {
      break;
    }
    bool refused = false;
    if (status == platform::LineStatus::too_long) {
      send(session.replies,
           "info string ignored a line longer than " + std::to_string(max_line) + " bytes");
      if (command_name(line) != "position") {
        continue;
      }
      // The position the GUI means is not known: it must not be searched.
      line = "position";
      refused = true;
    }
    Command command;
    command.line = std::move(line);
    command.refused = refused;
    command.received = Clock::now();
    const Taken taken = take(session, command);
    if (taken == Taken::quit) {
      break;
    }
    if (taken == Taken::queued && session.on_reading_thread) {
      execute(session, command);
    } else if (taken == Taken::queued) {
      enqueue(session, std::move(command));
    }
    line.clear();
  }

  {
    const std::lock_guard lock(session.mutex);
    session.input_ended = true;
    if (failed(session.replies)) {
      quit(session, false);
    }
    move_on(session);
    session.arrived.notify_all();
  }
  if (commands.joinable()) {
    watch_the_reader(session, out);
    commands.join();
  } else {
    wait_for_search(session);
  }
  control::close(session.signals);
  if (clock.joinable()) {
    clock.join();
  }
  return failed(session.replies) ? 1 : 0;
}

}  // namespace uci
