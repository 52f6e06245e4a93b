// The UCI front end: moves from the GUI as full chess, and scripted
// protocol sessions with the built chess-uci, its threads among them.
#include "uci/uci.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"
#include "rules/rules.h"
#include "tests/child_process.h"

namespace {

// Everything chess-uci answers to a whole script, line by line.
std::vector<std::string> session(const std::string& script) {
  test_child::Child child;
  EXPECT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  test_child::send(child, script);
  std::fclose(child.to);
  child.to = nullptr;
  std::vector<std::string> lines;
  std::string line;
  while (test_child::read_line(child, line)) {
    lines.push_back(line);
  }
  EXPECT_EQ(test_child::stop(child), 0);
  return lines;
}

// The lines of a search's progress and results, which the tables below
// leave out: "info" lines other than "info string".
bool is_search_info(const std::string& line) {
  return line.starts_with("info ") && !line.starts_with("info string ");
}

// The lines "d" prints around its "Fen:" line (the board, the key, the
// checkers), which the tables below leave out too: UciSession.ShowsTheBoard
// has them.
bool is_board_line(const std::string& line) {
  return line.empty() || line.starts_with(" +") || line.starts_with(" |") ||
         line.starts_with("   a ") || line.starts_with("Key: ") || line.starts_with("Checkers: ");
}

std::vector<std::string> without_search_info(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept), [](const std::string& line) {
    return !is_search_info(line) && !is_board_line(line);
  });
  return kept;
}

// The last scored "info depth" line before the first bestmove.
std::string last_depth_line(const std::vector<std::string>& lines) {
  std::string last;
  for (const std::string& line : lines) {
    if (line.starts_with("bestmove")) {
      break;
    }
    if (line.starts_with("info depth") && line.find(" score ") != std::string::npos) {
      last = line;
    }
  }
  return last;
}

const std::string start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The GUI's moves, played as full chess: what is legal is played, and the
// first move that is not gets its reply and ends the list.
TEST(UciMoves, PlaysExactlyTheLegalMoves) {
  struct Case {
    const char* position;
    const char* illegal;  // the move refused, or nullptr
    const char* fen;      // the position held afterwards
  };
  const Case cases[] = {
      // Castling, both ways and both sides, in either notation.
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8", nullptr,
       "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2"},
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1a1 e8h8", nullptr,
       "r4rk1/8/8/8/8/8/8/2KR3R w - - 2 2"},
      {"startpos moves e2e4 e7e5 e1g1", "e1g1",
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {"fen r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1 moves e1c1 f2f1 c1d2 e8g8", nullptr,
       "r4rk1/8/8/8/8/8/3K4/3R1r1R w - - 4 3"},
      {"fen r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1 moves e1g1", "e1g1",  // through check
       "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1"},
      {"fen 4r1k1/8/8/8/8/8/8/R3K2R w KQ - 0 1 moves e1g1", "e1g1",  // out of check
       "4r1k1/8/8/8/8/8/8/R3K2R w KQ - 0 1"},
      {"fen k5r1/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1", "e1g1",  // into check
       "k5r1/8/8/8/8/8/8/4K2R w K - 0 1"},
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1 moves e1g1", "e1g1",  // no right
       "r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1"},
      // Rights are lost by a king's move, a rook's move or a rook taken.
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1f1 e8d8 f1e1 d8e8 e1g1", "e1g1",
       "r3k2r/8/8/8/8/8/8/R3K2R w - - 4 3"},
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves h1h8 e8d7", nullptr,
       "r6R/3k4/8/8/8/8/8/R3K3 w Q - 1 2"},
      // En passant only right after the double step, and not into check.
      {"startpos moves e2e4 a7a6 e4e5 d7d5 e5d6", nullptr,
       "rnbqkbnr/1pp1pppp/p2P4/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3"},
      {"startpos moves e2e4 a7a6 e4e5 d7d5 h2h3 h7h6 e5d6", "e5d6",
       "rnbqkbnr/1pp1ppp1/p6p/3pP3/8/7P/PPPP1PP1/RNBQKBNR w KQkq - 0 4"},
      {"fen 4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1 moves e5d6", nullptr,
       "4k3/8/3P4/8/8/8/8/4K3 b - - 0 1"},
      {"fen 8/8/8/K2pP2r/8/8/8/7k w - d6 0 1 moves e5d6", "e5d6",
       "8/8/8/K2pP2r/8/8/8/7k w - d6 0 1"},
      {"fen 8/8/8/3kP3/8/8/8/4K3 w - - 0 1 moves e5d6", "e5d6", "8/8/8/3kP3/8/8/8/4K3 w - - 0 1"},
      {"startpos moves f2f3 f7f6 a2a3 f6g5", "f6g5",
       "rnbqkbnr/ppppp1pp/5p2/8/8/P4P2/1PPPP1PP/RNBQKBNR b KQkq - 0 2"},
      // Promotions name their piece in either case, a queen by default.
      {"fen 4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1 moves b7b8n g2g1R", nullptr,
       "1N2k3/8/8/8/8/8/8/4K1r1 w - - 0 2"},
      {"fen 8/1P6/8/7k/8/8/6p1/4K3 w - - 0 1 moves b7b8 g2g1b", nullptr,
       "1Q6/8/8/7k/8/8/8/4K1b1 w - - 0 2"},
      {"fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8k", "b7b8k",
       "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1"},
      {"startpos moves e2e4q", "e2e4q", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      // Moves no piece can make.
      {"startpos moves e1e2", "e1e2", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"startpos moves e2e5", "e2e5", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"startpos moves e1e8", "e1e8", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"startpos moves e7e5", "e7e5", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"fen 4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1 moves e2e4", "e2e4",  // blocked
       "4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1"},
      {"fen 4k3/8/8/8/8/8/8/4K3 b - - 2147483647 2147483647 moves e8d8", nullptr,
       "3k4/8/8/8/8/8/8/4K3 w - - 2147483647 2147483647"},
      {"startpos moves g1f3 g8f6 f3g1 f6g8 b1c3", nullptr,
       "rnbqkbnr/pppppppp/8/8/8/2N5/PPPPPPPP/R1BQKBNR b KQkq - 5 3"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = session(std::string("position ") + c.position + "\nd\n");
    std::vector<std::string> expected;
    if (c.illegal != nullptr) {
      expected.push_back(std::string("info string illegal move: ") + c.illegal);
    }
    expected.push_back(std::string("Fen: ") + c.fen);
    EXPECT_EQ(without_search_info(lines), expected) << c.position;
  }
}

TEST(UciMoves, RefusesMalformedMoves) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  for (const char* move :
       {"", "e2", "e2e", "e2e4qq", "e9e4", "i2i4", "E2E4", "e2e2", "e3e4", "e2e4x", "b1c3k"}) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(start, game), "");
    EXPECT_FALSE(rules::apply_move(game, move)) << move;
    EXPECT_EQ(notation::write_fen(game), start) << move;
  }
}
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
        "option name UCI_Chess960 type check default false", "uciok", "readyok"}},
      {"opening",
       "position startpos\ngo depth 4 wtime 100000 btime 100000\n",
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
       "position fen 6k1/5ppp/8/8/8/8/5PPP/3Q2K1 b - - 0 1 moves g8h8 d1d2 h8g8 d2d1\n"
       "go depth 4\n",
       {"bestmove g8h8"},
       "info depth 4 seldepth 4 score cp 900 nodes "},
      // Since a pawn move the game has repeated; white, ahead, plays on.
      {"the side ahead steers clear of a repetition",
       "position fen 6k1/5ppp/8/8/8/8/5PPP/3Q2K1 b - - 0 1 moves h7h6 d1d2 g8h8 d2d1 h8g8 d1d2 "
       "g8h8 d2d1 h8g8\ngo depth 4\n",
       {"bestmove f2f3 ponder ..."},
       "info depth 4 seldepth 5 score cp 100 nodes "},
      {"moves from the GUI",
       "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1g1 g8f6 d2d4 e5d4 e4e5 d7d5 "
       "e5d6\nucinewgame\nposition fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8n e8e7\n",
       {}},
      {"bad FENs and moves",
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
       "position startpos moves e2e4\ngo nodes 18446744073709551615\n",
       {"bestmove b8c6 ponder ..."},
       "info depth 4 "},
      // Depth 1 takes 20 calls: a limit of 1 stops the search there.
      {"a keyword without its number keeps the limit",
       "go nodes 5 nodes\n",
       {"bestmove a2a3"},
       "info depth 1 "},
      {"a node limit below 1 counts as 1", "go nodes -1\n", {"bestmove a2a3"}, "info depth 1 "},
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
       "position startpos moves e2e4\n" + too_long.line +
           " b7b8n\ngo depth 1\ngo infinite\nstop\nposition startpos\ngo depth 1\n",
       {refused, no_position, "bestmove 0000", no_position, "bestmove 0000", "bestmove a2a3"}},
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
        "option ...", "option ...", "option ...", "option ...", "option ...", "option ...", "uciok",
        "readyok"}},
      {"more line ends", "isready\r\r\nisready\n\risready", {"readyok", "readyok", "readyok"}},
      {"white space",
       "\visready\n\f isready\t\nposition\vstartpos\fmoves\te2e4\nd\n",
       {"readyok", "readyok", "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"}},
      {"options",
       "setoption name Hashes value 16\nsetoption name MOVE overhead value 20\nsetoption name "
       "Ponder value true\nsetoption name Threads value 3\nsetoption name MultiPV value 0\n"
       "setoption name MultiPV\nsetoption name hash value 0\nsetoption name clear HASH\n"
       "go depth 1\n",
       {"info string No such option: Hashes", "bestmove a2a3"}},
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

// "d": the board with white at the foot, the FEN, the position's key (the
// same however the position was reached) and the pieces giving check.
TEST(UciSession, ShowsTheBoard) {
  const std::vector<std::string> lines = session(
      "position startpos moves e2e4 f7f6 d1h5\nd\nposition startpos moves g1f3 g8h6 "
      "e2e4 f7f6 f3g1 h6g8 d1h5\nd\nposition startpos moves e2e4 f7f6\nd\n");
  const std::vector<std::string> board = {
      "",
      " +---+---+---+---+---+---+---+---+",
      " | r | n | b | q | k | b | n | r | 8",
      " +---+---+---+---+---+---+---+---+",
      " | p | p | p | p | p |   | p | p | 7",
      " +---+---+---+---+---+---+---+---+",
      " |   |   |   |   |   | p |   |   | 6",
      " +---+---+---+---+---+---+---+---+",
      " |   |   |   |   |   |   |   | Q | 5",
      " +---+---+---+---+---+---+---+---+",
      " |   |   |   |   | P |   |   |   | 4",
      " +---+---+---+---+---+---+---+---+",
      " |   |   |   |   |   |   |   |   | 3",
      " +---+---+---+---+---+---+---+---+",
      " | P | P | P | P |   | P | P | P | 2",
      " +---+---+---+---+---+---+---+---+",
      " | R | N | B |   | K | B | N | R | 1",
      " +---+---+---+---+---+---+---+---+",
      "   a   b   c   d   e   f   g   h",
      "",
      "Fen: rnbqkbnr/ppppp1pp/5p2/7Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 1 2",
  };
  ASSERT_EQ(lines.size(), 3 * (board.size() + 2));
  EXPECT_EQ(std::vector(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(board.size())),
            board);
  const std::string key = lines[board.size()];
  EXPECT_EQ(key.size(), 5u + 16u);
  EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF", 5), std::string::npos) << key;
  EXPECT_EQ(lines[board.size() + 1], "Checkers: h5 ");
  const std::size_t second = board.size() + 2;
  EXPECT_EQ(lines[second + board.size() - 1],
            "Fen: rnbqkbnr/ppppp1pp/5p2/7Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 3 4");
  EXPECT_EQ(lines[second + board.size()], key);
  EXPECT_NE(lines[2 * second + board.size()], key);
  EXPECT_EQ(lines[2 * second + board.size() + 1], "Checkers: ");
}

// "go perft": a line a legal move, a blank line and the total, as Stockfish
// writes them, castling written as UCI_Chess960 says.
TEST(UciSession, CountsMoveSequences) {
  const std::vector<std::string> start = session("go perft 4\n");
  ASSERT_EQ(start.size(), 22u);
  std::set<std::string> moves;
  for (std::size_t i = 0; i < 20; ++i) {
    const std::size_t colon = start[i].find(": ");
    EXPECT_EQ(colon, 4u) << start[i];
    moves.insert(start[i].substr(0, colon));
  }
  EXPECT_EQ(moves.size(), 20u);
  EXPECT_EQ(start[0], "a2a3: 8457");
  EXPECT_EQ(start[20], "");
  EXPECT_EQ(start[21], "Nodes searched: 197281");

  struct Case {
    std::string script;
    std::vector<std::string> expected;
  };
  const std::string kings_on_b = "position fen rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1\n";
  const Case cases[] = {
      {kings_on_b + "go perft 1\n",
       {"a1a2: 1", "a1a3: 1", "a1a4: 1", "a1a5: 1", "a1a6: 1",           "a1a7: 1", "a1a8: 1",
        "b1c1: 1", "b1b2: 1", "b1c2: 1", "h1g1: 1", "h1f1: 1",           "h1e1: 1", "h1d1: 1",
        "h1c1: 1", "h1h2: 1", "h1h3: 1", "h1h4: 1", "h1h5: 1",           "h1h6: 1", "h1h7: 1",
        "h1h8: 1", "b1g1: 1", "b1c1: 1", "",        "Nodes searched: 24"}},
      {"setoption name UCI_Chess960 value true\n" + kings_on_b + "go perft 1\n",
       {"a1a2: 1", "a1a3: 1", "a1a4: 1", "a1a5: 1", "a1a6: 1",           "a1a7: 1", "a1a8: 1",
        "b1c1: 1", "b1b2: 1", "b1c2: 1", "h1g1: 1", "h1f1: 1",           "h1e1: 1", "h1d1: 1",
        "h1c1: 1", "h1h2: 1", "h1h3: 1", "h1h4: 1", "h1h5: 1",           "h1h6: 1", "h1h7: 1",
        "h1h8: 1", "b1h1: 1", "b1a1: 1", "",        "Nodes searched: 24"}},
      {"position fen k7/8/8/8/8/8/6PP/r6K w - - 0 1\ngo perft 3\n", {"", "Nodes searched: 0"}},
      {"go perft 0\ngo perft\ngo perft x\ngo perft 100\n",
       {"info string go perft needs a depth from 1 to 99",
        "info string go perft needs a depth from 1 to 99",
        "info string go perft needs a depth from 1 to 99",
        "info string go perft needs a depth from 1 to 99"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session(c.script), c.expected) << c.script;
  }
}

// Chess960 through the protocol: castling read in either notation, the
// engine's castlings and the FEN written in Chess960's, the option taking
// effect at once and for each new game.
TEST(UciMoves, Chess960) {
  const std::string on = "setoption name UCI_Chess960 value true\n";
  struct Case {
    std::string script;
    const char* fen;
  };
  const Case cases[] = {
      {on + "position fen rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1 moves b1a1 b8a8\nd\n",
       "2kr3r/8/8/8/8/8/8/2KR3R w - - 2 2"},
      {on + "position fen rk5r/8/8/8/8/8/8/RK5R w KQkq - 0 1 moves b1g1\nd\n",
       "rk5r/8/8/8/8/8/8/R4RK1 b ha - 1 1"},
      {on + "position startpos\nd\n", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1"},
      {on + "ucinewgame\nd\n", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1"},
      {"position startpos\n" + on + "d\nsetoption name UCI_Chess960 value false\nd\n",
       "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = without_search_info(session(c.script));
    ASSERT_FALSE(lines.empty()) << c.script;
    EXPECT_EQ(lines.back(), std::string("Fen: ") + c.fen) << c.script;
    EXPECT_EQ(lines.size(), c.script.find("false") == std::string::npos ? 1u : 2u) << c.script;
  }
  // A castling searched for, in Chess960's notation.
  const std::vector<std::string> answer = without_search_info(session(
      on + "position fen rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1\ngo depth 2 searchmoves b1h1\n"));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_TRUE(answer[0].starts_with("bestmove b1h1 ponder ")) << answer[0];
}

// The next line that is not a search's progress or result, nor d's board,
// or "" at the end of the output. The last search line skipped goes to *info.
std::string next_answer(test_child::Child& child, std::string* info = nullptr) {
  std::string line;
  while (test_child::read_line(child, line)) {
    if (!is_search_info(line) && !is_board_line(line)) {
      return line;
    }
    if (info != nullptr && line.find(" nodes ") != std::string::npos) {
      *info = line;
    }
  }
  return "";
}

TEST(UciSession, ReportsEveryLineOfMultiPV) {
  const std::vector<std::string> lines =
      session("setoption name MultiPV value 3\nposition startpos\ngo depth 3\n");
  std::vector<std::string> depth3;
  for (const std::string& line : lines) {
    if (line.starts_with("info depth 3 ") && line.find(" multipv ") != std::string::npos) {
      depth3.push_back(line);
    }
  }
  // Depth 3's best three: c2c3, c2c4 and d2d3 score a pawn, all else less.
  ASSERT_EQ(depth3.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NE(depth3[k].find(" multipv " + std::to_string(k + 1) + " score "), std::string::npos)
        << depth3[k];
  }
  EXPECT_TRUE(lines.back().starts_with("bestmove ")) << lines.back();
  EXPECT_NE(lines.back().find(" ponder "), std::string::npos) << lines.back();
}

// The first line that starts with prefix; "" if none comes.
std::string read_until(test_child::Child& child, std::string_view prefix) {
  std::string line;
  while (test_child::read_line(child, line)) {
    if (line.starts_with(prefix)) {
      return line;
    }
  }
  return "";
}

// Kills a child that is still running a minute after this is made, unless
// this goes first: a read that waits for an answer that never comes then
// ends. Goes before the child is waited for; what is written to a child it
// killed is lost, without a SIGPIPE.
class Watchdog {
 public:
  explicit Watchdog(pid_t pid)
      : thread_([this, pid] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) {
            kill(pid, SIGKILL);
          }
        }) {
    std::signal(SIGPIPE, SIG_IGN);
  }
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

TEST(UciSession, InfiniteSearchHoldsItsMoveUntilStop) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  test_child::send(child, "position startpos\ngo infinite depth 4\n");
  EXPECT_TRUE(
      read_until(child, "info depth 4 ").starts_with("info depth 4 seldepth 5 score cp 100 "));
  // A ponderhit changes nothing: the move still waits.
  test_child::send(child, "ponderhit\nisready\n");
  EXPECT_EQ(next_answer(child), "readyok");
  test_child::send(child, "stop\n");
  EXPECT_TRUE(next_answer(child).starts_with("bestmove b2b3 ponder "));
  test_child::send(child, "stop\nisready\n");
  EXPECT_EQ(next_answer(child), "readyok");
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);

  // Nor does it keep a search that deepens for ever from the commands
  // after it, which stop it.
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  {
    const Watchdog watchdog(child.pid);
    test_child::send(child, "position startpos\ngo infinite\n");
    read_until(child, "info depth 1 ");
    test_child::send(child, "ponderhit\nposition startpos moves e2e4\nisready\n");
    EXPECT_TRUE(next_answer(child).starts_with("bestmove "));
    EXPECT_EQ(next_answer(child), "readyok");
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}

// A position whose full four-ply search takes many seconds.
constexpr const char* slow_fen = "k7/8/qqqqqqqq/8/8/QQQQQQQQ/8/7K w - - 0 1";

// The number after "nodes" in an info line, or 0.
std::uint64_t reported_nodes(const std::string& info) {
  const auto at = info.find(" nodes ");
  return at == std::string::npos ? 0 : std::stoull(info.substr(at + 7));
}

// Whether a move sent as "bestmove <move> ..." is legal in fen.
bool legal_in(const char* fen, const std::string& bestmove) {
  rules::Game game;
  EXPECT_EQ(notation::read_fen(fen, game), "");
  std::istringstream words(bestmove);
  std::string word;
  std::string move;
  words >> word >> move;
  return word == "bestmove" && rules::parse_move(game, move).has_value();
}

TEST(UciSearch, AnswersAndStopsWhileItSearches) {
  // However the search was started, on one thread or several, "isready" is
  // answered during it, and "stop" or "quit" ends it early with a legal move.
  for (const std::string go : {"go", "go infinite", "go ponder", "go wtime 900000 btime 900000",
                               "go movetime 900000", "go nodes 1000000000", "go depth 5"}) {
    for (const std::string end : {"stop", "quit"}) {
      for (const std::string threads : {"1", "4"}) {
        test_child::Child child;
        ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
        test_child::send(child, "setoption name Threads value " + threads + "\nposition fen " +
                                    slow_fen + "\n" + go + "\nisready\n");
        std::string info;
        EXPECT_EQ(next_answer(child, &info), "readyok") << go;
        test_child::send(child, end + "\n");
        const std::string bestmove = next_answer(child, &info);
        EXPECT_EQ(test_child::stop(child), 0) << go << ", " << end;
        EXPECT_TRUE(legal_in(slow_fen, bestmove)) << go << ": " << bestmove;
        EXPECT_NE(info.find(" score "), std::string::npos) << go << ": " << info;
      }
    }
  }
}

TEST(UciSearch, NodeLimit) {
  // Depth 1 always completes; beyond it, never more than the limit.
  for (const std::uint64_t nodes : {0, 1, 2, 100, 400, 1000}) {
    const std::vector<std::string> lines =
        session("position startpos\ngo nodes " + std::to_string(nodes) + "\n");
    const std::string last = last_depth_line(lines);
    EXPECT_TRUE(last.starts_with("info depth ")) << last;
    EXPECT_LE(reported_nodes(last), std::max<std::uint64_t>(nodes, 20)) << last;
    EXPECT_EQ(last.find("depth 4 seldepth 5 score cp 100 nodes"), std::string::npos) << last;
    EXPECT_TRUE(legal_in(start_fen.c_str(), lines.back())) << nodes << ": " << lines.back();
  }
  // Within the limit the full search gives the four-ply choice, and a
  // search cut short before it leaves the position as it was.
  for (const char* script :
       {"position startpos\ngo nodes 1000000000\n", "position startpos\ngo nodes 5000\ngo\n"}) {
    const std::vector<std::string> lines = session(script);
    ASSERT_GE(lines.size(), 2u) << script;
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("info depth 4 seldepth 5 score cp 100 nodes "))
        << lines[lines.size() - 2];
    EXPECT_TRUE(lines.back().starts_with("bestmove b2b3 ponder ")) << lines.back();
  }
}

TEST(UciSearch, PonderhitTurnsPonderingIntoATimedSearch) {
  // Still searching: from the ponderhit on, the clock's budget applies.
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  test_child::send(child, std::string("position fen ") + slow_fen +
                              "\ngo ponder wtime 2000 btime 2000\nisready\n");
  EXPECT_EQ(next_answer(child), "readyok");
  test_child::send(child, "ponderhit\n");
  EXPECT_TRUE(legal_in(slow_fen, next_answer(child)));
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);

  // Done already: the bestmove held back goes out at the ponderhit, or
  // before whatever changes the position.
  for (const char* next : {"ponderhit\n", "position startpos moves b2b3\n"}) {
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    test_child::send(child, "go ponder depth 4 wtime 2000 btime 2000\n");
    EXPECT_TRUE(
        read_until(child, "info depth 4 ").starts_with("info depth 4 seldepth 5 score cp 100"));
    test_child::send(child, std::string(next) + "isready\n");
    // A "position" is done once the search is over; a ponderhit at once, so
    // that its bestmove and the readyok may come in either order.
    std::vector<std::string> answers = {next_answer(child), next_answer(child)};
    if (next == std::string("ponderhit\n")) {
      std::sort(answers.begin(), answers.end());
    }
    EXPECT_TRUE(answers[0].starts_with("bestmove b2b3 ponder ")) << next << answers[0];
    EXPECT_EQ(answers[1], "readyok") << next;
    EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
  }
}

// The answer to a ponderhit in a child just started: it follows a "go
// ponder" on the start position at once, or once its search runs. "" if
// none comes within a minute. Ends the child, and gives its exit status.
std::string answer_to_ponderhit(test_child::Child& child, bool once_searching, int& status) {
  std::string answer;
  {
    const Watchdog watchdog(child.pid);
    test_child::send(child, "position startpos\ngo ponder wtime 1000 btime 1000\n");
    if (once_searching) {
      read_until(child, "info depth 1 ");
    }
    test_child::send(child, "ponderhit\n");
    answer = next_answer(child);
  }
  status = test_child::stop(child, "quit\n");
  return answer;
}

// A ponderhit however soon after "go ponder": before its search begins,
// as it begins, or once it runs. The move comes without a "stop".
TEST(UciSearch, APonderhitIsNeverLost) {
  for (const bool once_searching : {false, true}) {
    for (int run = 0; run < 20; ++run) {
      test_child::Child child;
      ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
      int status = -1;
      const std::string bestmove = answer_to_ponderhit(child, once_searching, status);
      EXPECT_EQ(status, 0);
      ASSERT_TRUE(legal_in(start_fen.c_str(), bestmove)) << run << ": " << bestmove;
    }
  }
}

// What the clock shows of the GUI's round trip, seen through the time a
// "go movetime 900" is given: a move charged 950 ms beyond its time leaves
// it none, so that it stops after depth 1. A new game, a position that
// does not play on from the last, or a drop that no GUI charges leave the
// estimate at the option, and the search deeper.
TEST(UciSearch, TheRoundTripSeenRestartsWithEachGame) {
  struct Case {
    const char* name;
    const char* clock;    // of the second move, after 10 s
    const char* between;  // commands between it and "go movetime 900"
    bool measured;
  };
  const Case cases[] = {
      {"charged", "wtime 9050", "", true},
      {"the next move", "wtime 9050", "position startpos moves e2e4 e7e5 g1f3 b8c6\n", true},
      {"a new game", "wtime 9050", "ucinewgame\n", false},
      {"another game", "wtime 9050", "position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1\n", false},
      {"a takeback", "wtime 9050", "position startpos\n", false},
      {"a clock set by hand", "wtime 5000", "", false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines =
        session(std::string("position startpos\ngo depth 1 wtime 10000 btime 10000\n") +
                "position startpos moves e2e4 e7e5\ngo depth 1 btime 10000 " + c.clock + "\n" +
                c.between + "go movetime 900\n");
    // The last search's lines: after the second bestmove.
    const auto second =
        std::find_if(lines.begin(), lines.end(), [seen = 0](const std::string& line) mutable {
          return line.starts_with("bestmove ") && ++seen == 2;
        });
    ASSERT_NE(second, lines.end()) << c.name;
    const std::string last = last_depth_line(std::vector<std::string>(second + 1, lines.end()));
    EXPECT_EQ(last.starts_with("info depth 1 "), c.measured) << c.name << ": " << last;
  }
}

// The test's own clock: games at a second a side with no increment (ten in
// a sanitizer's build), the engine playing both sides, and a move's time
// counted from the end of "go" to the end of "bestmove". The clock must
// never run out.
TEST(UciSearch, KeepsToTheClock) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  using Clock = std::chrono::steady_clock;
  // A sanitizer slows every move tenfold or more: give it ten seconds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr long long clock = 10000;
#else
  constexpr long long clock = 1000;
#endif
  long long left[2] = {clock, clock};  // milliseconds, white's and black's
  long long longest = 0;
  std::string moves;
  std::string line;
  int mover = 0;
  int games = 1;
  for (int ply = 0; ply < 120; ++ply) {
    const std::string go = "go wtime " + std::to_string(left[0]) + " btime " +
                           std::to_string(left[1]) + " winc 0 binc 0";
    test_child::send(child, "position startpos" + (moves.empty() ? "" : " moves" + moves) + "\n");
    const Clock::time_point sent = Clock::now();
    test_child::send(child, go + "\n");
    line = read_until(child, "bestmove ");
    ASSERT_FALSE(line.empty());
    const long long used =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    longest = std::max(longest, used);
    left[mover] -= used;
    ASSERT_GT(left[mover], 0) << "flag at ply " << ply << " after " << moves;
    std::istringstream words(line);
    std::string move;
    words >> move >> move;
    if (move == "(none)") {  // mate or stalemate: a new game on the same clocks
      moves.clear();
      mover = 0;
      ++games;
      continue;
    }
    moves += ' ' + move;
    mover = 1 - mover;
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
  std::printf("120 plies in %d game(s); clock left %lld ms and %lld ms; longest move %lld ms\n",
              games, left[0], left[1], longest);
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

TEST(UciSession, ExitsWithOneWhenARepliesCannotBeWritten) {
  for (const char* script : {"uci", "uci\nquit", "position startpos\ngo", "d\nquit", "isready"}) {
    for (const char* output : {"/dev/full", "&-"}) {
      const std::string command =
          std::string("printf '") + script + "\\n' | '" + CHESS_UCI_PROGRAM + "' >" + output;
      EXPECT_EQ(test_child::shell_status(command), 1) << command;
    }
    const std::string heard =
        std::string("printf '") + script + "\\n' | '" + CHESS_UCI_PROGRAM + "' > /dev/null";
    EXPECT_EQ(test_child::shell_status(heard), 0) << heard;
  }
}

TEST(UciSession, WaitsOnANonBlockingInput) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start_with_late_input(child, CHESS_UCI_PROGRAM, "isready\n"));
  std::string line;
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line, "readyok");
  EXPECT_EQ(test_child::stop(child), 0);
}

TEST(UciSession, StopsWhenItsRepliesCannotBeWritten) {
  EXPECT_EQ(test_child::shell_status(std::string("yes isready | '") + CHESS_UCI_PROGRAM +
                                     "' > /dev/full"),
            1);
}

// Waits for the child to exit, for at most a minute (or the ticks of 10 ms
// given); its exit status, or -1 if it is still running (then it is
// killed) or did not exit normally.
int exit_status_within_a_minute(test_child::Child& child, int ticks = 6000) {
  for (int tick = 0; tick < ticks; ++tick) {
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
      child.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child.pid, SIGKILL);
  return -1;
}

// A search of hours, then commands that must wait for it: "stop" and
// "quit" behind them are still heard at once, and the commands are done in
// order once the search is over.
TEST(UciThreads, CommandsThatWaitForTheSearchDoNotMakeItDeaf) {
  const std::string endless = std::string("position fen ") + slow_fen + "\ngo depth 6\n";
  {
    test_child::Child child;
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    test_child::send(child, endless + "position startpos\nisready\nd\ngo depth 1\nstop\n");
    EXPECT_TRUE(legal_in(slow_fen, next_answer(child)));
    EXPECT_EQ(next_answer(child), "readyok");
    EXPECT_EQ(next_answer(child), "Fen: " + start_fen);
    EXPECT_EQ(next_answer(child), "bestmove a2a3");
    EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
  }
  for (const char* waiting : {"position startpos\n", "ucinewgame\n", "d\n", "go\n"}) {
    test_child::Child child;
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    test_child::send(child, endless);
    read_until(child, "info depth 1 ");
    test_child::send(child, std::string(waiting) + "quit\n");
    EXPECT_TRUE(legal_in(slow_fen, next_answer(child))) << waiting;
    EXPECT_EQ(exit_status_within_a_minute(child), 0) << waiting;
    test_child::stop(child);
  }
}

// Searches queued behind one of hours: "stop" stops them all, each still
// answered with a legal move; "quit" drops them, answering only the one
// that runs, and ends the program.
TEST(UciThreads, StopAnswersEveryQueuedGoAndQuitDropsThem) {
  std::string gos = std::string("position fen ") + slow_fen + "\n";
  for (int k = 0; k < 100; ++k) {
    gos += "go depth 5\n";
  }
  const std::vector<std::string> stopped = without_search_info(session(gos + "stop\n"));
  EXPECT_EQ(stopped.size(), 100u);
  for (const std::string& bestmove : stopped) {
    EXPECT_TRUE(legal_in(slow_fen, bestmove)) << bestmove;
  }
  EXPECT_LE(without_search_info(session(gos + "quit\n")).size(), 1u);
}

// A flood of positions behind a search of hours: it is read in bounded
// memory (each position takes the place of the one before once the queue
// is full), the "stop" after it is heard, and the last position stands.
TEST(UciThreads, ReadsAFloodBehindASearch) {
  std::string script = std::string("position fen ") + slow_fen + "\ngo depth 6\n";
  for (int k = 0; k < 200000; ++k) {
    script += "position startpos moves e2e4\n";
  }
  script += "position startpos moves d2d4\nstop\nd\n";
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  {
    const Watchdog watchdog(child.pid);
    test_child::send(child, script);
    EXPECT_TRUE(legal_in(slow_fen, next_answer(child)));
    EXPECT_EQ(next_answer(child),
              "Fen: rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1");
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}

// A closed standard input is the end of the input, not a wait for ever.
TEST(UciSession, EndsAtAClosedInput) {
  EXPECT_EQ(test_child::shell_status(std::string("timeout 60 '") + CHESS_UCI_PROGRAM +
                                     "' <&- > /dev/null"),
            0);
}

// stdin and stdout one socket, set non-blocking by the GUI's side, and a
// GUI that reads late: every reply still arrives, whole and in order.
TEST(UciThreads, WaitsOnANonBlockingOutput) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int small = 4096;
  setsockopt(sockets[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setsockopt(sockets[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(sockets[1], STDIN_FILENO);
    dup2(sockets[1], STDOUT_FILENO);
    close(sockets[0]);
    close(sockets[1]);
    fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    execl(CHESS_UCI_PROGRAM, CHESS_UCI_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sockets[1]);
  std::string script;
  for (int i = 0; i < 1000; ++i) {
    script += "isready\n";
  }
  script += "go nodes 100\n";
  std::thread writer([&] {
    for (std::size_t at = 0; at < script.size();) {
      const ssize_t n = write(sockets[0], script.data() + at, script.size() - at);
      if (n <= 0) {
        break;
      }
      at += static_cast<std::size_t>(n);
    }
    shutdown(sockets[0], SHUT_WR);  // the end of the input: the search is let finish
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(sockets[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  writer.join();
  close(sockets[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(output);
  std::string line;
  int ready = 0;
  std::string last;
  while (std::getline(lines, line)) {
    ready += line == "readyok";
    last = line;
  }
  EXPECT_EQ(ready, 1000);
  EXPECT_TRUE(last.starts_with("bestmove ")) << last;
}

// chess-uci run as an unprivileged user under a limit of processes (its
// threads count among them, and where one cannot be had its work is done
// by the thread that would have started it), from a copy in a folder of
// its own that anyone may enter wherever the build is. Needs root.
class Limited {
 public:
  Limited() {
    char name[] = "/tmp/chess-uci-XXXXXX";
    EXPECT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    std::filesystem::copy_file(CHESS_UCI_PROGRAM, dir_ / "chess-uci");
  }
  ~Limited() { std::filesystem::remove_all(dir_); }
  Limited(const Limited&) = delete;
  Limited& operator=(const Limited&) = delete;

  // The limit counts every process of the user, so each test runs as a
  // user of its own, which no other test shares, rather than as nobody.
  std::string command(int processes) const {
    return "prlimit --nproc=" + std::to_string(processes) +
           " setpriv --reuid=" + std::to_string(40000 + getpid() % 20000) +
           " --regid=nogroup --clear-groups '" + (dir_ / "chess-uci").string() + "'";
  }

 private:
  std::filesystem::path dir_;
};

// No thread to be had (a process limit, as in many containers): the
// engine still answers, searching on the thread that reads.
TEST(UciThreads, AnswersWithoutThreads) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run chess-uci as another user under a process limit";
  }
  const Limited limited;
  const std::string command =
      "printf 'isready\\ngo nodes 100\\ngo infinite\\nisready\\nstop\\nquit\\n' | " +
      limited.command(1) + " | grep -c -E '^(readyok|bestmove [a-h][1-8][a-h][1-8])'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char count[16] = {};
  ASSERT_NE(std::fgets(count, sizeof count, pipe), nullptr);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(std::string(count), "4\n");
}

// A ponderhit reaches a pondering search that has no thread of its own,
// whichever thread runs it: the move comes without a "stop".
TEST(UciThreads, APonderhitReachesASearchWithoutItsOwnThread) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run chess-uci as another user under a process limit";
  }
  const Limited limited;
  // One process: the reading thread searches. Three: the command thread.
  for (const int processes : {1, 3}) {
    test_child::Child child;
    ASSERT_TRUE(
        test_child::start(child, "/bin/sh", "-c", ("exec " + limited.command(processes)).c_str()));
    // The exit status is not looked at: a sanitizer's leak check at the
    // exit needs a process of its own, which the limit may refuse.
    int status = -1;
    const std::string bestmove = answer_to_ponderhit(child, true, status);
    EXPECT_TRUE(legal_in(start_fen.c_str(), bestmove)) << processes << ": " << bestmove;
  }
}

// The GUI stops reading before a timed bestmove: the engine ends, with
// status 1, as soon as the reply fails, without waiting for more input.
TEST(UciThreads, EndsAsSoonAsAReplyFails) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  test_child::send(child, std::string("position fen ") + slow_fen + "\ngo movetime 300\n");
  std::fclose(child.from);
  child.from = nullptr;
  EXPECT_EQ(exit_status_within_a_minute(child), 1);
  test_child::stop(child);
}

// The GUI dies during a search of hours: with nothing left to read its
// replies, the engine stops at once, whatever the search's limit.
TEST(UciThreads, EndsWhenTheGuiIsGone) {
  for (const char* go : {"go depth 30\n", "go wtime 600000 btime 600000\n", "go infinite\n"}) {
    test_child::Child child;
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    test_child::send(child, std::string("position fen ") + slow_fen + "\n" + go);
    read_until(child, "info depth 1 ");
    std::fclose(child.to);
    child.to = nullptr;
    std::fclose(child.from);
    child.from = nullptr;
    EXPECT_EQ(exit_status_within_a_minute(child, 100), 1) << go;
    test_child::stop(child);
  }
}

// The lines of the last search in lines, without what varies from run to
// run (node counts, speed, time and the table's fill) and without progress.
std::vector<std::string> last_search(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (!found.empty() && found.back().starts_with("bestmove ")) {
      found.clear();
    }
    std::string text = line;
    if (const auto nodes = text.find(" nodes "); nodes != std::string::npos) {
      text.erase(nodes, text.find(" pv") - nodes);
    }
    if ((text.starts_with("info depth ") && text.find(" currmove ") == std::string::npos) ||
        text.starts_with("bestmove ")) {
      found.push_back(text);
    }
  }
  return found;
}

// Every entry of the table is exact, so what it holds, and its size, change
// no answer.
TEST(UciTable, ChangesNoAnswer) {
  const std::string fen = "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 1";
  const std::string search =
      "setoption name MultiPV value 3\nposition fen " + fen + "\ngo depth 5\n";
  const std::string others =
      "position startpos moves e2e4 e7e5\ngo depth 5\nposition fen 8/5pk1/6p1/7p/7P/6P1/3q1PK1/"
      "4Q3 w - - 0 1\ngo depth 6\n";
  const std::vector<std::string> alone = last_search(session(search));
  ASSERT_GE(alone.size(), 16u);
  for (const std::string& before : {std::string("setoption name Hash value 1\n"),
                                    std::string("setoption name Hash value 1024\n"), others,
                                    others + "setoption name Clear Hash\n", others + "ucinewgame\n",
                                    "setoption name Hash value 1\n" + others}) {
    EXPECT_EQ(last_search(session(before + search)), alone) << before;
  }
}

// The resident memory of process pid, in MiB.
long resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string word; status >> word;) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib >> 10;
    }
  }
  return -1;
}

// The answers to script up to its "isready", which it must end with.
std::vector<std::string> answers_until_ready(test_child::Child& child, const std::string& script) {
  test_child::send(child, script);
  std::vector<std::string> answers;
  for (std::string line = next_answer(child); line != "readyok" && !line.empty();
       line = next_answer(child)) {
    answers.push_back(line);
  }
  return answers;
}

// A table is made and emptied with every page touched, by all the threads,
// so that the search finds its memory in place rather than waiting on the
// system for each page as it first writes it.
TEST(UciTable, IsInMemoryBeforeTheSearch) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  for (const std::string& script :
       {std::string("setoption name Threads value 3\nsetoption name Hash value 256\nisready\n"),
        std::string("ucinewgame\nsetoption name Clear Hash\nisready\n")}) {
    EXPECT_TRUE(answers_until_ready(child, script).empty()) << script;
    EXPECT_GE(resident_mib(child.pid), 256) << script;
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}

// Under a limit on the address space: a table too big for it fails at once,
// naming the size kept, and the table kept is whole; the old table goes
// before a larger one is made (600 and 900 MiB do not fit together); the
// size the table has already is no change. The sanitized builds leave it
// out, as they leave out the memcheck test: their shadow memory needs more
// address space than the limit leaves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(UciTable, KeepsItsSizeWhenMemoryIsShort) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, "/usr/bin/prlimit", "--as=1600000000", CHESS_UCI_PROGRAM));
  EXPECT_EQ(answers_until_ready(child, "setoption name Hash value 4096\nisready\n"),
            std::vector<std::string>{
                "info string not enough memory for Hash 4096: the table keeps its size of 16 MiB"});
  EXPECT_TRUE(answers_until_ready(child,
                                  "setoption name Hash value 600\nsetoption name Hash value "
                                  "900\nsetoption name Hash value 900\nisready\n")
                  .empty());
  EXPECT_EQ(
      answers_until_ready(child, "setoption name Hash value 2048\nisready\n"),
      std::vector<std::string>{
          "info string not enough memory for Hash 2048: the table keeps its size of 900 MiB"});
  EXPECT_GE(resident_mib(child.pid), 900);
  test_child::send(child, "position startpos\ngo depth 5\n");
  std::string info;
  EXPECT_TRUE(next_answer(child, &info).starts_with("bestmove "));
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}
#endif

// The node count of the search over the benchmark positions: a change that
// alters what the search visits must say why and update it here.
TEST(UciBench, PinsTheSearch) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM, "bench"));
  std::string line;
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line, "Bench: 978892");
  EXPECT_EQ(test_child::stop(child), 0);
}

// "chess-uci bench" takes a depth, and refuses anything more or else.
TEST(UciBench, TakesOneDepth) {
  const std::string program = std::string("'") + CHESS_UCI_PROGRAM + "' bench";
  const auto bench_1 = test_child::run_captured(program + " 1", "");
  EXPECT_EQ(bench_1.status, 0);
  EXPECT_TRUE(bench_1.out.starts_with("Bench: ")) << bench_1.out;
  EXPECT_EQ(test_child::run_captured(program + " 6", "").out, "Bench: 978892\n");
  for (const char* wrong : {" 16 1 6", " extra", " 0", " 100", " -3", " 6x"}) {
    const auto refused = test_child::run_captured(program + wrong, "");
    EXPECT_EQ(refused.status, 2) << wrong;
    EXPECT_EQ(refused.out, "") << wrong;
    EXPECT_EQ(refused.err, std::string("chess-uci: bench takes at most one argument, a depth from "
                                       "1 to 99 (6 when not given), not '") +
                               (wrong + 1) + "'\n")
        << wrong;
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
    const std::string first = line->substr(0, line->find(' '));
    for (const char* gui_word : {"id", "uciok", "readyok", "bestmove", "copyprotection",
                                 "registration", "info", "option"}) {
      EXPECT_NE(first, gui_word) << *line;
    }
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

// "bench" searches from an empty table and empty move ordering tables of
// its own: the same count after other searches, at any Hash and any
// Threads, as "chess-uci bench" prints; and the session's search after it
// visits what it would have visited without it.
TEST(UciBench, IsTheSameInEverySession) {
  const std::string first = "position startpos moves e2e4 e7e5 g1f3\ngo depth 6\n";
  const std::string second =
      "position fen r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 1\ngo "
      "depth 6\n";
  const std::vector<std::string> lines =
      session("bench\n" + first + "bench\nsetoption name Hash value 1\nbench\n" +
              "setoption name Hash value 1024\nsetoption name Threads value 4\nbench\n" + first +
              "bench\n");
  std::vector<std::string> benches;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(benches),
               [](const std::string& line) { return line.starts_with("Bench: "); });
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM, "bench"));
  std::string alone;
  ASSERT_TRUE(test_child::read_line(child, alone));
  EXPECT_EQ(test_child::stop(child), 0);
  EXPECT_EQ(benches, std::vector<std::string>(5, alone));

  // The lines of the last search, node counts and hashfull among them.
  const auto last_lines = [](const std::vector<std::string>& all) {
    std::vector<std::string> found;
    std::vector<std::string> last;
    for (std::string line : all) {
      if (line.starts_with("bestmove ")) {
        last = std::move(found);
        found.clear();
      } else if (line.starts_with("info depth ") && line.find(" pv ") != std::string::npos) {
        line.erase(line.find(" nps "), line.find(" hashfull ") - line.find(" nps "));
        line.erase(line.find(" time "), line.find(" pv ") - line.find(" time "));
        found.push_back(line);
      }
    }
    return last;
  };
  const std::vector<std::string> without = last_lines(session(first + second + "isready\n"));
  ASSERT_EQ(without.size(), 6u);
  EXPECT_EQ(last_lines(session(first + "bench\n" + second + "isready\n")), without);
}

}  // namespace
