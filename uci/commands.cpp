// The commands the command thread runs, and the words of a command line.
#include "uci/commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <utility>

#include "alphabeta/table.h"
#include "bench/bench_positions.h"
#include "evaluation/evaluate.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "platform/line_reader.h"
#include "platform/memory.h"
#include "position/position.h"
#include "uci/bench.h"
#include "uci/go.h"
#include "uci/parse.h"
#include "uci/uci.h"

namespace uci {
namespace {

constexpr std::string_view command_names[] = {
    "uci",   "isready",   "ucinewgame", "position", "go",   "stop",  "ponderhit", "quit",
    "debug", "setoption", "register",   "d",        "eval", "bench", "help"};

// The game state at the start, in the notation the options ask for.
rules::Game new_game(const Options& options) {
  rules::Game game = rules::start_game();
  game.chess960 = options.chess960;
  return game;
}

void set_position(Session& session, Words words) {
  rules::Game& game = session.game;
  session.since = {};  // its memory too: a game's positions take what its line asks for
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
    session.since.reserve(words.size() - at);
    for (++at; at < words.size(); ++at) {
      if (!notation::apply_move(game, words[at])) {
        send(session.replies, "info string illegal move: " + echo(words[at]));
        return;
      }
      record_position(session);
    }
  }
}

// Whether a word names a command.
bool names_command(std::string_view word) {
  return std::find(std::begin(command_names), std::end(command_names), word) !=
         std::end(command_names);
}

// Whether the position command next plays on from previous, the line of
// the last: the same start, then the moves of previous and perhaps more.
// previous's words are gone through, not held.
bool plays_on(std::string_view previous, Words next) {
  const std::string_view name = command_name(previous);
  if (name.empty()) {
    return false;
  }
  std::size_t at = static_cast<std::size_t>(name.data() + name.size() - previous.data());
  std::string_view word;
  // The start, up to "moves", the same; then from "moves" on each word of
  // previous next's.
  const std::size_t start = start_of(next).size();
  std::size_t i = 1;
  for (word = platform::next_word(previous, at); !word.empty() && word != "moves";
       word = platform::next_word(previous, at), ++i) {
    if (i > start || next[i] != word) {
      return false;
    }
  }
  if (i != start + 1) {
    return false;
  }
  for (; !word.empty(); word = platform::next_word(previous, at), ++i) {
    if (i >= next.size() || next[i] != word) {
      return false;
    }
  }
  return true;
}

// "position": the game it sets; one that does not play on from the last
// is a new game to the clock.
void position(Session& session, const Command& command, Words tokens) {
  session.position_unknown = command.refused;
  if (command.refused == Refusal::none) {
    set_position(session, tokens);
  }
  if (!plays_on(session.game_position, tokens)) {
    const std::lock_guard lock(session.mutex);
    session.clock = {};
  }
  session.game_position = command.line;
}

void new_game(Session& session) {
  alphabeta::table::clear(table_threads(session));
  session.game = new_game(session.options);
  session.since.clear();
  session.game_position.clear();
  const std::lock_guard lock(session.mutex);
  session.clock = {};
}

// "go perft <depth>": each legal move with the number of move sequences of
// depth plies it begins, a blank line and their total, as Stockfish writes
// them. It runs to its end; "quit" or a reply that fails ends it between two
// root moves, and then no total is given, only how far it came.
void perft(Session& session, Words go) {
  const auto word = std::find(go.begin() + 1, go.end(), "perft");
  const auto depth = word + 1 < go.end() ? integer(*(word + 1)) : std::optional<long long>();
  if (!depth || *depth < 1 || *depth > control::deepest) {
    send(session.replies,
         "info string go perft needs a depth from 1 to " + std::to_string(control::deepest));
    return;
  }
  std::size_t counted = 0;
  bool stopped = false;
  const std::uint64_t nodes = rules::perft(
      session.game, static_cast<int>(*depth), [&](const rules::Move& move, std::uint64_t n) {
        send(session.replies, notation::move_text(move) + ": " + std::to_string(n));
        ++counted;
        const std::lock_guard lock(session.mutex);
        stopped = session.quitting || failed(session.replies);
        return !stopped;
      });
  if (stopped) {
    if (const std::size_t moves = rules::legal_moves(session.game).size(); counted < moves) {
      send(session.replies, "info string go perft stopped after " + std::to_string(counted) +
                                " of " + std::to_string(moves) + " moves");
      return;
    }
  }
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
    text += notation::square_name(square) + ' ';
  }
  send(session.replies, text);
}

// "eval": the evaluation's terms for the position held, as a table (white's,
// black's and the total, middlegame and endgame, in pawns) ending with
// "Final evaluation: X (white side)". The evaluation is static, so a
// position without a legal move has one too. It reads only the session's
// game, which a search never touches (it searches a copy), so it answers
// at once, while a search runs too. No line of the table starts with a
// word a GUI reads.
void evaluate(Session& session) {
  if (session.position_unknown != Refusal::none) {
    send(session.replies, no_position_to("evaluate", session.position_unknown));
    return;
  }
  std::string table = evaluation::format_trace(evaluation::trace(position::Position(session.game)));
  table.pop_back();  // its last line's end: send ends the reply
  send(session.replies, table);
}

// "bench [depth]": run on the search thread, as a go's search is, so that
// the commands after it are answered while it runs; "stop" and "quit" end
// it as they end a search, and it then says how far it came.
void run_bench(Session& session, const Command& command, Words arguments) {
  const auto depth = bench_depth_of(arguments);
  if (!depth) {
    send(session.replies, bench_refusal(arguments));
    return;
  }
  const std::uint64_t number = command.number;
  const control::Function function = function_of(session.options);
  on_search_thread(session, [&session, depth = *depth, number, function] {
    const BenchResult result = bench(depth, function, session.signals, [&session, number] {
      const std::lock_guard lock(session.mutex);
      return session.quitting || number <= session.stopped_through;
    });
    send(session.replies,
         result.stopped
             ? "info string bench stopped after " + std::to_string(result.positions) + " of " +
                   std::to_string(std::size(::bench::bench_positions)) + " positions"
             : bench_line(result));
  });
}

// A command that needs the position, once no search runs.
void on_position(Session& session, const Command& command, Words tokens) {
  wait_for_search(session);
  const std::string_view name = tokens[0];
  if (name == "ucinewgame") {
    new_game(session);
  } else if (name == "position") {
    position(session, command, tokens);
  } else if (name == "bench") {
    run_bench(session, command, tokens.subspan(1));
  } else if (name == "d") {
    display(session);
  } else if (asks_perft(tokens)) {
    perft(session, tokens);
  } else {
    go(session, command);
  }
}

}  // namespace

Words command_of(const std::vector<std::string_view>& words) {
  return Words(std::find_if(words.begin(), words.end(), names_command), words.end());
}

std::string_view after_name(const std::string& line, Words tokens) {
  const char* rest = tokens[0].data() + tokens[0].size();
  return std::string_view(rest, static_cast<std::size_t>(line.data() + line.size() - rest));
}

Words start_of(Words position) {
  return Words(position.begin() + 1, std::find(position.begin() + 1, position.end(), "moves"));
}

bool asks_perft(Words go) { return std::find(go.begin() + 1, go.end(), "perft") != go.end(); }

std::string_view command_name(std::string_view line) {
  std::size_t at = 0;
  for (std::string_view word = platform::next_word(line, at); !word.empty();
       word = platform::next_word(line, at)) {
    if (names_command(word)) {
      return word;
    }
  }
  return {};
}

namespace {

// A line whose command leaves memory worth giving back.
constexpr std::size_t long_line = 1 << 20;

void run_command(Session& session, const Command& command) {
  const std::vector<std::string_view> words = platform::words(command.line);
  if (words.empty()) {
    return;
  }
  const Words tokens = command_of(words);
  if (tokens.empty()) {
    // Said so that a GUI, which reads only the lines that start with a word
    // of the protocol, passes it over.
    send(session.replies,
         "Unknown command: '" + echo(words[0]) + "'. Type help for more information.");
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
  } else if (name == "eval") {
    evaluate(session);
  } else if (name == "ucinewgame" || name == "position" || name == "d" || name == "go" ||
             name == "bench") {
    on_position(session, command, tokens);
  }
}

}  // namespace

void execute(Session& session, const Command& command) {
  if (!command.notice.empty()) {
    send(session.replies, command.notice);
  }
  try {
    const bool is_long = command.line.size() >= long_line;
    if (is_long && platform::memory_left() / line_cost_factor < command.line.size()) {
      throw std::bad_alloc();  // it would cost the process its life in its memory cgroup
    }
    run_command(session, command);
    if (is_long) {
      platform::give_back_memory();  // what its words and game took on the way
    }
  } catch (const std::bad_alloc&) {
    // What the command built is gone by now; a position it was setting up
    // is not known, and a "go" (whose request is all it allocates before
    // its search is handed over) has no search.
    if (command.is_position) {
      session.position_unknown = Refusal::memory;
    }
    try {
      send(session.replies, ignored_line(Refusal::memory));
      if (command.go) {
        send(session.replies, "bestmove 0000");
      }
    } catch (const std::bad_alloc&) {
      // Nothing can be said now.
    }
  }
}

}  // namespace uci
