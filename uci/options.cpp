// chess-uci's options: "setoption", their declarations and "help".
#include "uci/options.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "alphabeta/table.h"
#include "uci/parse.h"
#include "uci/session.h"
#include "uci/uci.h"

namespace uci {
namespace {

// Carries out "setoption" and writes the replies that describe the options. A command's words are
// split into a name and a value, the value is checked against its type and range, and the result
// is stored in the session's options, where the next "go" picks it up, or applied at once to the
// table or the game. A value that fails its check leaves the setting as it was, without a reply.
// Whatever touches the table or the game first waits for the running search to end. One list of
// declarations serves both the answer to "uci" and the names that "help" prints.
std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char above 127 can be.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// A spin option: its name as declared, and its range.
struct Spin {
  std::string_view name;
  long long initial;
  long long low;
  long long high;
};

constexpr Spin threads_option{"Threads", 1, 1, 256};
constexpr Spin multipv_option{"MultiPV", 1, 1, 256};
constexpr Spin hash_option{"Hash", alphabeta::table::default_mib, 1, alphabeta::table::largest_mib};
constexpr Spin move_overhead_option{"Move Overhead", control::default_move_overhead, 0,
                                    control::longest_move_overhead};
constexpr Spin skill_level_option{"Skill Level", control::strongest_level, control::weakest_level,
                                  control::strongest_level};
constexpr Spin elo_option{"UCI_Elo", control::lowest_elo, control::lowest_elo,
                          control::highest_elo};

// The declaration of a spin option.
std::string declaration(const Spin& option) {
  return "option name " + std::string(option.name) + " type spin default " +
         std::to_string(option.initial) + " min " + std::to_string(option.low) + " max " +
         std::to_string(option.high);
}

// The Debug Log File's value for no log, as GUIs write an empty string.
constexpr std::string_view no_log = "<empty>";

// Every option's declaration, in the order "uci" lists them.
std::vector<std::string> option_declarations() {
  return {declaration(threads_option),
          declaration(multipv_option),
          declaration(hash_option),
          "option name Clear Hash type button",
          "option name Ponder type check default false",
          declaration(move_overhead_option),
          declaration(skill_level_option),
          "option name UCI_LimitStrength type check default false",
          declaration(elo_option),
          "option name UCI_Chess960 type check default false",
          "option name Material Only type check default false",
          "option name Exact Search type check default false",
          "option name Debug Log File type string default " + std::string(no_log)};
}

// "setoption"'s name, its words after "name" joined by single spaces, and
// its value, the text from the first word after "value" to the end of the
// last as the line has it (a file's name may hold any spaces). The words
// are views of one line.
std::pair<std::string, std::string> name_and_value(Words words) {
  std::string name;
  bool in_name = false;
  for (std::size_t at = 1; at < words.size(); ++at) {
    const std::string_view word = words[at];
    if (word == "name") {
      in_name = true;
    } else if (word == "value" && in_name) {
      if (at + 1 == words.size()) {
        break;
      }
      const char* first = words[at + 1].data();
      return {name, std::string(first, words.back().data() + words.back().size())};
    } else if (in_name) {
      if (!name.empty()) {
        name += ' ';
      }
      name += word;
    }
  }
  return {name, ""};
}

// A spin option's value: a number, brought into the option's range and
// said so where it was outside; nothing if it is not a number.
std::optional<long long> spin(Session& session, const Spin& option, std::string_view value) {
  const auto number = integer(value);
  if (!number) {
    return std::nullopt;
  }
  const long long kept = std::clamp(*number, option.low, option.high);
  if (kept != *number) {
    send(session.replies, "info string " + std::string(option.name) + " " + echo(value) +
                              " is out of its range " + std::to_string(option.low) + " to " +
                              std::to_string(option.high) + ": set to " + std::to_string(kept));
  }
  return kept;
}

// Sets field, an option of type T, to value where it is a number.
template <typename T>
void set_spin(Session& session, const Spin& option, std::string_view value, T& field) {
  field = static_cast<T>(spin(session, option, value).value_or(field));
}

// A check option's value, in any case, or nothing.
std::optional<bool> check(std::string_view value) {
  const std::string lower = lower_case(value);
  if (lower != "true" && lower != "false") {
    return std::nullopt;
  }
  return lower == "true";
}

// What the session may need besides the table, kept free when a table is
// made: its queue at its bound, a line of the longest being read, one such
// "position" line held as words and played as a game (what one costs is
// its bytes a few times over), and the stacks its threads may use.
std::uint64_t session_needs(const Session& session) {
  constexpr std::uint64_t position_line = line_cost_factor * max_line;
  constexpr std::uint64_t stack = 1 << 20;
  return max_queued_bytes + max_line + position_line +
         (2 + static_cast<std::uint64_t>(session.options.threads)) * stack;
}

// Hash: the table's new size, once no search reads it.
void set_hash(Session& session, std::string_view value) {
  if (const auto mib = spin(session, hash_option, value)) {
    wait_for_search(session);
    if (!alphabeta::table::resize(static_cast<std::size_t>(*mib), table_threads(session),
                                  session_needs(session))) {
      send(session.replies, "info string not enough memory for Hash " + std::to_string(*mib) +
                                ": the table keeps its size of " +
                                std::to_string(alphabeta::table::mib()) + " MiB");
    }
  }
}

// Debug Log File: the log kept from now on, none for an empty value; a
// file that cannot be opened is said so, and the log kept as it was.
void set_log(Session& session, const std::string& path) {
  if (path.empty() || path == no_log) {
    stop_log(session.replies);
  } else if (const int error = start_log(session.replies, path); error != 0) {
    send(session.replies, "info string Debug Log File " + echo(path) + " cannot be opened (" +
                              std::generic_category().message(error) +
                              "): the log is kept as it was");
  }
}

}  // namespace

void set_option(Session& session, Words words) {
  const auto [name, value] = name_and_value(words);
  Options& options = session.options;
  const std::string key = lower_case(name);
  if (key == "threads") {
    set_spin(session, threads_option, value, options.threads);
  } else if (key == "multipv") {
    set_spin(session, multipv_option, value, options.multipv);
  } else if (key == "ponder") {
    // Nothing to keep: the option only tells the GUI that it may ponder.
  } else if (key == "move overhead") {
    set_spin(session, move_overhead_option, value, options.move_overhead);
  } else if (key == "hash") {
    set_hash(session, value);
  } else if (key == "clear hash") {
    wait_for_search(session);
    alphabeta::table::clear(table_threads(session));
  } else if (key == "skill level") {
    set_spin(session, skill_level_option, value, options.skill_level);
  } else if (key == "uci_limitstrength") {
    options.limit_strength = check(value).value_or(options.limit_strength);
  } else if (key == "uci_chess960") {
    options.chess960 = check(value).value_or(options.chess960);
    wait_for_search(session);  // it reads the game state
    session.game.chess960 = options.chess960;
  } else if (key == "material only") {
    options.material_only = check(value).value_or(options.material_only);
  } else if (key == "exact search") {
    options.exact_search = check(value).value_or(options.exact_search);
  } else if (key == "uci_elo") {
    set_spin(session, elo_option, value, options.elo);
  } else if (key == "debug log file") {
    set_log(session, value);
  } else {
    send(session.replies, "info string No such option: " + echo(name));
  }
}

// "uciok" must come last, since it tells the GUI that the list of options is complete.
void identify(Session& session) {
  Replies& replies = session.replies;
  send(replies, "id name chess-uci " CHESS_VERSION);
  send(replies, "id author the chess developers");
  for (const std::string& declaration : option_declarations()) {
    send(replies, declaration);
  }
  send(replies, "uciok");
}

void help(Session& session) {
  for (const char* line : {
           "chess-uci " CHESS_VERSION ", a chess engine for GUIs and match tools. Commands:",
           "  uci, isready, ucinewgame, setoption name <name> [value <value>],",
           "  position startpos | fen <FEN> [moves <move>...],",
           "  go [depth N] [nodes N] [movetime MS] [wtime MS] [btime MS] [winc MS]",
           "     [binc MS] [movestogo N] [searchmoves <move>...] [ponder] [infinite],",
           "  go perft N (the legal move paths N plies deep),",
           "  stop, ponderhit, quit; and d (the position), eval (its evaluation's terms),",
           "  bench [depth], help.",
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

}  // namespace uci
