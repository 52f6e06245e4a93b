// The UCI protocol as chess-uci speaks it, on scripted sessions: the
// handshake and its options, positions and searches answered, refusals,
// line ends and white space, long lines, what it echoes escaped, and a
// "help" that no GUI mistakes for the engine's answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/uci_session.h"
#include "uci/uci.h"

namespace {

using namespace test_uci;

TEST(UciSession, AnswersTheProtocol) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> expected;  // a line ending in "..." is matched by its start
    std::string last_depth = "";        // the start of the last "info depth" line, if given
  };
  // A legal game of knight moves of at least bytes, its line without the
  // last move, which is an under-promotion that a cut line would turn into
  // a queen, and the FEN after it.
  struct LongGame {
    std::string line;
    std::string fen;
  };
  const auto long_game = [](std::size_t bytes) {
    std::string moves = "position fen 4k3/1P6/8/8/8/8/8/4K1N1 w - - 0 1 moves";
    int fullmove = 1;
    for (; moves.size() < bytes; fullmove += 2) {
      moves += " g1f3 e8d8 f3g1 d8e8";
    }
    return LongGame{moves, "1N2k3/8/8/8/8/8/8/4K1N1 b - - 0 " + std::to_string(fullmove)};
  };
  const LongGame mebibyte = long_game(1 << 20);
  LongGame too_long = long_game(uci::max_line);
  too_long.line.resize(uci::max_line);
  const std::string refused = "info string ignored a line longer than 4194304 bytes";
  const std::string no_position =
      "info string no position to search: the last position line was longer than 4194304 bytes";
  // The cases that pin the material search's moves, scores and depths
  // (its repetition rule, its depth 1 of 20 calls whose best is the first
  // legal move) ask for it first.
  const std::string& material = material_only;
  const Case cases[] = {
      {"handshake",
       "uci\nisready\nquit\nisready\n",
       {"id name chess-uci 1.0.0", "id author the chess developers",
        "option name Threads type spin default 1 min 1 max 256",
        "option name MultiPV type spin default 1 min 1 max 256",
        "option name Hash type spin default 16 min 1 max 65536",
        "option name Clear Hash type button", "option name Ponder type check default false",
        "option name Move Overhead type spin default 1 min 0 max 5000",
        "option name Skill Level type spin default 20 min 0 max 20",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Elo type spin default 900 min 900 max 1300",
        "option name UCI_Chess960 type check default false",
        "option name Material Only type check default false",
        "option name Exact Search type check default false",
        "option name Debug Log File type string default <empty>", "uciok", "readyok"}},
      {"opening",
       material + "position startpos\ngo depth 4 wtime 100000 btime 100000\n",
       {"bestmove b2b3 ponder ..."},
       "info depth 4 seldepth 5 score cp 100 nodes "},
      {"depth asked",
       "position fen k1r4r/8/8/8/8/3n4/6P1/2N4K w - - 0 1\ngo depth 3\n",
       {"bestmove h1g1 ponder ..."},
       "info depth 3 "},
      {"mated",
       "position fen k7/8/8/8/8/8/6PP/r6K w - - 0 1\ngo\n",
       {"bestmove (none)"},
       "info depth 0 score mate 0"},
      {"stalemated",
       "position fen 7k/8/8/8/8/1q6/8/K7 w - - 0 1\ngo\n",
       {"bestmove (none)"},
       "info depth 0 score cp 0"},
      // Black, a queen down, repeats the game's position: a draw, worth the
      // queen it would otherwise stay down. Its line ends there.
      {"a repetition of the game's positions",
       material + "position fen 6k1/5ppp/8/8/8/8/5PPP/3Q2K1 b - - 0 1 moves g8h8 d1d2 h8g8 d2d1\n"
                  "go depth 4\n",
       {"bestmove g8h8"},
       "info depth 4 seldepth 4 score cp 900 nodes "},
      // Since a pawn move the game has repeated; white, ahead, plays on.
      {"the side ahead steers clear of a repetition",
       material +
           "position fen 6k1/5ppp/8/8/8/8/5PPP/3Q2K1 b - - 0 1 moves h7h6 d1d2 g8h8 d2d1 h8g8 d1d2 "
           "g8h8 d2d1 h8g8\ngo depth 4\n",
       {"bestmove f2f3 ponder ..."},
       "info depth 4 seldepth 5 score cp 100 nodes "},
      {"moves from the GUI",
       "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1g1 g8f6 d2d4 e5d4 e4e5 d7d5 "
       "e5d6\nucinewgame\nposition fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8n e8e7\n",
       {}},
      {"bad FENs and moves",
       material +
           "position fen 8/8/8/8 w\nposition fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w\n"
           "position fen 8/8/8/8/8/8/8/8 w\nposition fen P3k3/8/8/8/8/8/8/4K3 w\n"
           "position fen 4k3/8/8/8/8/8/8/4R1K1 w\nposition fen\nposition startpos moves e2e4 e2e4 "
           "e7e5\ngo\n",
       {"info string invalid fen: not eight ranks", "info string invalid fen: unknown letter 'X'",
        "info string invalid fen: not exactly one king a side",
        "info string invalid fen: pawn on a8",
        "info string invalid fen: side not to move is in check",
        "info string invalid fen: not eight ranks", "info string illegal move: e2e4",
        "bestmove b8c6 ponder ..."}},  // black to move after e2e4
      {"a node limit too large to count is no limit",
       material + "position startpos moves e2e4\ngo nodes 18446744073709551615\n",
       {"bestmove b8c6 ponder ..."},
       "info depth 4 "},
      // Depth 1 takes 20 calls: a limit of 1 stops the search there.
      {"a keyword without its number keeps the limit",
       material + "go nodes 5 nodes\n",
       {"bestmove a2a3"},
       "info depth 1 "},
      {"a node limit below 1 counts as 1",
       material + "go nodes -1\n",
       {"bestmove a2a3"},
       "info depth 1 "},
      // Each named in its turn, the word cut to keep the line short.
      {"unknown commands and stray stops",
       "stop\nhello there\nfoo isready\n\n\r\n" + std::string(200000, 'x') + "\n" +
           std::string(uci::max_line + 1, 'x') + "\nponderhit\nisready\n",
       {"Unknown command: 'hello'. Type help for more information.", "readyok",
        "Unknown command: '" + std::string(64, 'x') + "'. Type help for more information.", refused,
        "readyok"}},
      {"a long game is read whole",
       mebibyte.line + " b7b8n\nd\ngo depth 1\n",
       {"Fen: " + mebibyte.fen, "bestmove e8..."}},  // black's king, the only piece
      // No "go" may answer for the position before it, until a position
      // comes that the engine can read.
      {"a position line too long is refused whole",
       material + "position startpos moves e2e4\n" + too_long.line +
           " b7b8n\ngo depth 1\neval\ngo infinite\nstop\nposition startpos\ngo depth 1\n",
       {refused, no_position, "bestmove 0000",
        "info string no position to evaluate: the last position line was longer than 4194304 "
        "bytes",
        no_position, "bestmove 0000", "bestmove a2a3"}},
      {"bench takes a depth and nothing else",
       "bench 1\nbench 0\nbench 100\nbench 1 1\nbench x\n",
       {"Bench: ...",
        "bench takes at most one argument, a depth from 1 to 99 (6 when not given), not '0'",
        "bench takes at most one argument, a depth from 1 to 99 (6 when not given), not '100'",
        "bench takes at most one argument, a depth from 1 to 99 (6 when not given), not '1 1'",
        "bench takes at most one argument, a depth from 1 to 99 (6 when not given), not 'x'"}},
      {"line ends",
       "uci\risready\r",
       {"id name ...", "id author ...", "option ...", "option ...", "option ...", "option ...",
        "option ...", "option ...", "option ...", "option ...", "option ...", "option ...",
        "option ...", "option ...", "option ...", "uciok", "readyok"}},
      {"more line ends", "isready\r\r\nisready\n\risready", {"readyok", "readyok", "readyok"}},
      {"white space",
       "\visready\n\f isready\t\nposition\vstartpos\fmoves\te2e4\nd\n",
       {"readyok", "readyok", "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"}},
      {"options",
       material +
           "setoption name Hashes value 16\nsetoption name MOVE overhead value 20\nsetoption name "
           "Ponder value true\nsetoption name Threads value 3\nsetoption name MultiPV value 0\n"
           "setoption name MultiPV\nsetoption name hash value 0\nsetoption name clear HASH\n"
           "go depth 1\n",
       {"info string No such option: Hashes",
        "info string MultiPV 0 is out of its range 1 to 256: set to 1",
        "info string Hash 0 is out of its range 1 to 65536: set to 1", "bestmove a2a3"}},
      // Each spin option past its range is set to the end of its range, and
      // said so; MultiPV at 256 reports all 20 moves.
      {"spin values past their range",
       material +
           "setoption name Threads value 0\nsetoption name MultiPV value 99999999999999999999999\n"
           "setoption name Move Overhead value -1\nsetoption name Move Overhead value 5001\n"
           "setoption name Skill Level value 21\nsetoption name UCI_Elo value 1400\n"
           "setoption name UCI_Elo value 899\ngo depth 1\n",
       {"info string Threads 0 is out of its range 1 to 256: set to 1",
        "info string MultiPV 99999999999999999999999 is out of its range 1 to 256: set to 256",
        "info string Move Overhead -1 is out of its range 0 to 5000: set to 0",
        "info string Move Overhead 5001 is out of its range 0 to 5000: set to 5000",
        "info string Skill Level 21 is out of its range 0 to 20: set to 20",
        "info string UCI_Elo 1400 is out of its range 900 to 1300: set to 1300",
        "info string UCI_Elo 899 is out of its range 900 to 1300: set to 900", "bestmove a2a3"},
       "info depth 1 seldepth 1 multipv 20 "},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = session(c.script);
    const std::vector<std::string> answers = without_search_info(lines);
    ASSERT_EQ(answers.size(), c.expected.size())
        << c.name << ": " << uci::printable(answers.empty() ? "" : answers.back());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const std::string& expected = c.expected[i];
      if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
        EXPECT_TRUE(answers[i].starts_with(expected.substr(0, expected.size() - 3)))
            << c.name << ": " << answers[i];
      } else {
        EXPECT_EQ(answers[i], expected) << c.name;
      }
    }
    EXPECT_TRUE(last_depth_line(lines).starts_with(c.last_depth))
        << c.name << ": " << last_depth_line(lines);
  }
}

TEST(UciSession, EscapesWhatItEchoes) {
  struct Case {
    std::string script;
    std::string reply;
  };
  const Case cases[] = {
      {std::string("position startpos moves e2\0e4\n", 30), "info string illegal move: e2\\x00e4"},
      {"position startpos moves e2e4\x7f"
       "e7e5 \x1b[2J\n",
       "info string illegal move: e2e4\\x7fe7e5"},
      {"position startpos moves \x1b[2J\n", "info string illegal move: \\x1b[2J"},
      {"position startpos moves e7\xff\n", "info string illegal move: e7\\xff"},
      {std::string("position fen rnbqkbnr/ppp\0pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w\n", 59),
       "info string invalid fen: unknown letter '\\x00'"},
      {"position fen rnbqkbnr/ppp\x7fpppp/8/8/8/8/PPPPPPPP/RNBQKBNR w\n",
       "info string invalid fen: unknown letter '\\x7f'"},
      {"position fen rnbqkbnr/ppp\x1bpppp/8/8/8/8/PPPPPPPP/RNBQKBNR w\n",
       "info string invalid fen: unknown letter '\\x1b'"},
      {"position fen rnbqkbnr/ppp\xffpppp/8/8/8/8/PPPPPPPP/RNBQKBNR w\n",
       "info string invalid fen: unknown letter '\\xff'"},
      {"setoption name \x1b[2J value 1\n", "info string No such option: \\x1b[2J"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = session(c.script);
    ASSERT_EQ(lines.size(), 1u) << uci::printable(c.script);
    EXPECT_EQ(lines[0], c.reply);
  }
}

// Whatever an input line holds, a reply echoes at most 64 bytes of it, each
// shown as at most four: no reply is longer than 1 KiB.
TEST(UciSession, EchoesBoundedText) {
  const std::string junk(1 << 20, '\xff');
  std::string shown;
  for (std::size_t i = 0; i < 64; ++i) {
    shown += "\\xff";
  }
  struct Case {
    std::string line;
    std::string reply;  // the first reply but search lines
  };
  const Case cases[] = {
      {junk, "Unknown command: '" + shown + "'. Type help for more information."},
      {"setoption name " + junk, "info string No such option: " + shown},
      {"setoption name " + junk + " value 1", "info string No such option: " + shown},
      {"setoption name MultiPV value " + std::string(1 << 20, '9'),
       "info string MultiPV " + std::string(64, '9') + " is out of its range 1 to 256: set to 256"},
      {"position startpos moves " + junk, "info string illegal move: " + shown},
      {"position startpos moves e2e4 " + junk + " e7e5", "info string illegal move: " + shown},
      {"position fen " + junk, "info string invalid fen: unknown letter '\\xff'"},
      {"bench " + junk,
       "bench takes at most one argument, a depth from 1 to 99 (6 when not given), not '" + shown +
           "'"},
      {"bench 1 " + junk,
       "bench takes at most one argument, a depth from 1 to 99 (6 when not "
       "given), not '1 " +
           shown.substr(0, 62 * 4) + "'"},
      // No move read: all are searched, and the material search's best at
      // depth 1 is the first legal one.
      {material_only + "go depth 1 searchmoves " + junk, "bestmove a2a3"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = session(c.line + "\ngo depth 1\n");
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 1024u) << uci::echo(c.line) << ": " << uci::echo(line);
    }
    const std::vector<std::string> answers = without_search_info(lines);
    ASSERT_FALSE(answers.empty()) << uci::echo(c.line);
    EXPECT_EQ(answers.front(), c.reply) << uci::echo(c.line);
    EXPECT_TRUE(answers.back().starts_with("bestmove ")) << uci::echo(c.line);
  }
}

// "help" names every option the handshake declares, and none of its lines
// starts with a word that a GUI reads from an engine.
TEST(UciSession, HelpIsForPeople) {
  const std::vector<std::string> lines = session("uci\nhelp\n");
  const auto uciok = std::find(lines.begin(), lines.end(), "uciok");
  ASSERT_NE(uciok, lines.end());
  ASSERT_GE(lines.end() - uciok, 4);
  std::string help;
  for (auto line = uciok + 1; line != lines.end(); ++line) {
    help += *line + "\n";
    EXPECT_FALSE(gui_reads(*line)) << *line;
  }
  for (auto line = lines.begin(); line != uciok; ++line) {
    if (line->starts_with("option name ")) {
      const std::string name = line->substr(12, line->find(" type ") - 12);
      EXPECT_TRUE(help.find(" " + name + ",") != std::string::npos ||
                  help.find(" " + name + ".") != std::string::npos)
          << name;
    }
  }
}

}  // namespace
