// Fuzz target: arbitrary bytes as chess-uci's standard input, through the
// real protocol loop. A "d" is put after every line of the input, so that
// the output shows the position held after each command; and every line
// that may start a search gets " nodes 3000", so that a search costs a
// millisecond or so rather than up to many seconds; a line that names
// perft becomes "go perft 1", a perft's depth being no limit; a line that
// could name the Debug Log File option (any line with "log" in it, in any
// case) is left out, so that no input makes the fuzzer write files. After
// each input it checks that:
// - no reply holds a byte outside printable ASCII but its line feed, nor
//   is longer than 1 KiB, whatever it echoes;
// - every position shown is one that read_fen takes (one king a side, no
//   pawn on the first or last rank, the side not to move out of check,
//   consistent castling rights and en-passant square);
// - every bestmove is a legal move in the position it was chosen in (the
//   one shown next), and one the play step accepts unless it is an en
//   passant or a castling (named by searchmoves, or the only moves legal),
//   which the engine never makes itself; and its ponder move, if any, a
//   legal reply to it;
// - every "go" is answered by one bestmove, but those that a "quit" finds
//   still waiting, which none is.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "uci/uci.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "uci fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// The input as it is fed.
struct Fed {
  std::string text;  // each line (ended, as chess-uci ends it, by LF, CR or CR LF) and "d"
  int gos = 0;       // the "go" lines read before any "quit"
  bool quit = false;
};

// The input fed with each line followed by "d", search limited.
Fed with_checks(std::string_view input) {
  Fed fed;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t feed = input.find_first_of("\r\n", start);
    std::size_t end = feed == std::string_view::npos ? input.size() : feed;
    const std::string_view line = input.substr(start, end - start);
    if (end + 1 < input.size() && input[end] == '\r' && input[end + 1] == '\n') {
      ++end;
    }
    std::string checked(line);
    std::string lower(line);
    for (char& c : lower) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const bool perft = line.find("perft") != std::string_view::npos;
    if (lower.find("log") != std::string::npos) {
      checked.clear();
    } else if (perft) {
      checked = "go perft 1";  // a perft of any depth runs to its end: one ply is enough here
    } else if (line.find("go") != std::string_view::npos) {
      checked += " nodes 3000";
    }
    if (checked.size() <= uci::max_line && !fed.quit) {
      const std::string_view name = uci::command_name(checked);
      fed.gos += name == "go" && !perft;  // a perft sends no bestmove
      fed.quit = name == "quit";
    }
    fed.text += checked + "\nd\n";
    start = end + 1;
  }
  return fed;
}

void check_bestmove(std::string_view move, std::string_view fen) {
  rules::Game game;
  if (!notation::read_fen(fen, game).empty()) {
    fail("a position shown cannot be read back", fen);
  }
  const std::string_view text = move;
  const std::size_t space = text.find(' ');
  move = text.substr(0, space);
  if (move == "(none)") {
    return;
  }
  const std::optional<rules::Move> legal = notation::parse_move(game, move);
  if (!legal) {
    fail("a bestmove is not legal", text);
  }
  if (space != std::string_view::npos) {
    // "bestmove M ponder R": R is a legal reply to M.
    const std::string_view ponder = text.substr(space);
    rules::Game after = game;
    rules::make_move(after, *legal);
    if (ponder.substr(0, 8) != " ponder " || !notation::parse_move(after, ponder.substr(8))) {
      fail("a ponder move is not a legal reply", text);
    }
  }
  rules::enter_engine(game);
  engine::move_from = legal->from;
  engine::move_to = legal->to;
  if (rules::engine_makes(game, *legal) ? !engine::play()
                                        : legal->rook < 0 && legal->to != game.en_passant) {
    fail("the play step refuses a bestmove", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fed fed = with_checks(std::string_view(reinterpret_cast<const char*>(data), size));
  static char nothing[1];
  std::FILE* in = fmemopen(fed.text.empty() ? nothing : fed.text.data(), fed.text.size(), "r");
  char* printed = nullptr;
  std::size_t printed_size = 0;
  std::FILE* out = open_memstream(&printed, &printed_size);
  if (in == nullptr || out == nullptr) {
    fail("cannot open the memory streams", "");
  }
  const int status = uci::run(in, out);
  std::fclose(in);
  std::fclose(out);
  if (status != 0) {
    fail("chess-uci did not exit with status 0", "");
  }

  const std::string_view output(printed, printed_size);
  for (const char c : output) {
    if (c != '\n' && (c < 0x20 || c > 0x7e)) {
      fail("a reply holds a byte outside printable ASCII", output);
    }
  }
  std::string_view bestmove;  // waiting for the position it was chosen in
  int bestmoves = 0;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) {
      fail("the last reply does not end with a line feed", output.substr(start));
    }
    const std::string_view line = output.substr(start, end - start);
    if (line.size() > 1024) {
      fail("a reply is longer than 1 KiB", line);
    }
    if (line.substr(0, 9) == "bestmove ") {
      bestmove = line.substr(9);
      ++bestmoves;
    } else if (line.substr(0, 5) == "Fen: ") {
      const std::string fen(line.substr(5));
      if (!bestmove.empty()) {
        check_bestmove(bestmove, fen);
        bestmove = {};
      } else if (rules::Game game; !notation::read_fen(fen, game).empty()) {
        fail("a position shown cannot be read back", fen);
      }
    }
    start = end + 1;
  }
  if (fed.quit ? bestmoves > fed.gos : bestmoves != fed.gos) {
    fail("the bestmoves do not answer the gos", output);
  }
  std::free(printed);
  return 0;
}
