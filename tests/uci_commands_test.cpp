// chess-uci's commands beyond the protocol: "d" shows the board, "go
// perft" counts move sequences, "eval" prints the evaluation's terms, and
// "bench" (in a session and as "chess-uci bench") pins the search's node
// count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "evaluation/evaluate.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "position/position.h"
#include "tests/child_process.h"
#include "tests/uci_session.h"

namespace {

using namespace test_uci;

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

  // Ended by "quit" between two root moves, it gives the moves counted and
  // says how far it came, with no total that could pass for the whole.
  const std::vector<std::string> stopped = session("go perft 5\nquit\n");
  ASSERT_FALSE(stopped.empty());
  const std::size_t counted = stopped.size() - 1;
  EXPECT_GE(counted, 1u);
  EXPECT_LT(counted, 20u);
  EXPECT_EQ(stopped.front(), "a2a3: 181046");
  EXPECT_EQ(stopped.back(),
            "info string go perft stopped after " + std::to_string(counted) + " of 20 moves");
}

// The value an evaluation in centipawns prints as, in pawns.
std::string in_pawns(int centipawns) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", centipawns / 100.0);
  return text;
}

// The X of eval's last line "Final evaluation: X (white side)" among lines,
// or "" if there is none.
std::string final_evaluation(const std::vector<std::string>& lines) {
  const std::string before = "Final evaluation: ";
  const std::string after = " (white side)";
  for (const std::string& line : lines) {
    if (line.starts_with(before) && line.ends_with(after)) {
      return line.substr(before.size(), line.size() - before.size() - after.size());
    }
  }
  return "";
}

// "eval" on the position held after "position ... moves": the header, a row
// a term (its name, then white's, black's and the total, middlegame and
// endgame, in pawns) with the evaluation's own numbers, the total row, and
// last "Final evaluation: X (white side)" with the value for white, though
// black is to move. No line is one a GUI reads.
TEST(UciEval, PrintsTheTermsOfThePositionHeld) {
  const std::string fen = "r1b2rk1/2q1bppp/p2p1n2/npp1p3/3PP3/2P2N1P/PPB2PP1/RNBQR1K1 w - - 1 12";
  rules::Game game;
  ASSERT_EQ(notation::read_fen(fen, game), "");
  for (const char* move : {"d4d5", "c5c4", "b2b4"}) {  // an en passant open to black at the end
    ASSERT_TRUE(notation::apply_move(game, move));
  }
  const evaluation::Trace trace = evaluation::trace(position::Position(game));
  ASSERT_NE(trace.value, 0);
  const std::vector<std::string> lines =
      session("position fen " + fen + " moves d4d5 c5c4 b2b4\neval\n");

  ASSERT_GE(lines.size(), 3u + evaluation::term_count + 4u);
  EXPECT_EQ(lines[0], "         Term |    White    |    Black    |    Total");
  EXPECT_EQ(lines[1], "              |   MG    EG  |   MG    EG  |   MG    EG");
  const std::string rule = " -------------+-------------+-------------+------------";
  EXPECT_EQ(lines[2], rule);
  // A row's name and its six numbers, in centipawns.
  const auto row_of = [](const std::string& line, std::string& name) {
    std::array<long, 6> cents{};
    std::istringstream columns(line);
    std::getline(columns, name, '|');
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    for (std::size_t i = 0; i < cents.size(); i += 2) {
      double mg = 0;
      double eg = 0;
      char bar = '|';
      columns >> mg >> eg;
      if (i + 2 < cents.size()) {
        columns >> bar;
      }
      EXPECT_TRUE(columns && bar == '|') << line;
      cents[i] = std::lround(mg * 100);
      cents[i + 1] = std::lround(eg * 100);
    }
    return cents;
  };
  evaluation::Score white;
  evaluation::Score black;
  for (int term = 0; term < evaluation::term_count; ++term) {
    const std::string& line = lines[3 + static_cast<std::size_t>(term)];
    std::string name;
    const std::array<long, 6> cents = row_of(line, name);
    EXPECT_EQ(name, evaluation::term_names[term]) << line;
    const evaluation::Score w = trace.terms[term][position::white];
    const evaluation::Score b = trace.terms[term][position::black];
    EXPECT_EQ(cents, (std::array<long, 6>{w.mg, w.eg, b.mg, b.eg, w.mg - b.mg, w.eg - b.eg}))
        << line;
    white += w;
    black += b;
  }
  const std::size_t after_terms = 3 + evaluation::term_count;
  EXPECT_EQ(lines[after_terms], rule);
  std::string name;
  EXPECT_EQ(row_of(lines[after_terms + 1], name),
            (std::array<long, 6>{white.mg, white.eg, black.mg, black.eg, trace.total.mg,
                                 trace.total.eg}));
  EXPECT_EQ(name, "Total");
  EXPECT_EQ(lines.back(), "Final evaluation: " + in_pawns(trace.value) + " (white side)");
  for (const std::string& line : lines) {
    EXPECT_FALSE(gui_reads(line)) << line;
  }
}

// A position and its colour mirror, the other side to move, held through
// "position fen" or "position startpos moves": eval's final value for
// white is the one negated. So are positions without a legal move, whose
// evaluation is still printed.
TEST(UciEval, GivesTheMirroredPositionTheNegatedValue) {
  struct Case {
    std::string position;
    std::string mirror;
  };
  const Case cases[] = {
      {"startpos moves e2e4 e7e5 g1f3",
       "fen rnbqkb1r/pppp1ppp/5n2/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 1 2"},
      {"fen r1b2rk1/2q1bppp/p2p1n2/npp1p3/3PP3/2P2N1P/PPB2PP1/RNBQR1K1 w - - 1 12",
       "fen rnbqr1k1/ppb2pp1/2p2n1p/3pp3/NPP1P3/P2P1N2/2Q1BPPP/R1B2RK1 b - - 1 12"},
      {"fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "fen 8/8/8/8/8/6k1/5q2/7K w - - 0 1"},  // stalemate
      {"fen 6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1", "fen 6k1/8/8/8/8/8/5nPP/6RK w - - 0 1"},  // mate
  };
  for (const Case& c : cases) {
    const std::string value = final_evaluation(session("position " + c.position + "\neval\n"));
    ASSERT_FALSE(value.empty()) << c.position;
    ASSERT_NE(value, "0.00") << c.position;
    EXPECT_EQ(final_evaluation(session("position " + c.mirror + "\neval\n")),
              value.starts_with('-') ? value.substr(1) : "-" + value)
        << c.mirror;
  }
}

// "eval" during "go infinite" is answered at once, before any bestmove, with
// the position's evaluation, and leaves the search running: "isready" is
// answered after it, still without a bestmove, and "stop" then ends the
// search with a legal move.
TEST(UciEval, AnswersWhileASearchRuns) {
  const std::string alone = final_evaluation(session("position startpos moves e2e4\neval\n"));
  ASSERT_FALSE(alone.empty());
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  {
    const Watchdog watchdog(child.pid);
    test_child::send(child, "position startpos moves e2e4\ngo infinite\n");
    ASSERT_NE(read_until(child, "info depth 1 "), "");
    test_child::send(child, "eval\n");
    // Up to the table's last line, or a bestmove were the search stopped
    // (or "" were eval to wait for it: the watchdog ends the child).
    std::vector<std::string> answer;
    do {
      answer.push_back(next_answer(child));
    } while (!answer.back().empty() && !answer.back().starts_with("bestmove") &&
             !answer.back().starts_with("Final evaluation: "));
    EXPECT_EQ(final_evaluation(answer), alone) << answer.back();
    test_child::send(child, "isready\n");
    EXPECT_EQ(next_answer(child), "readyok");
    test_child::send(child, "stop\n");
    const std::string bestmove = next_answer(child);
    EXPECT_TRUE(legal_in("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", bestmove))
        << bestmove;
  }
  EXPECT_EQ(test_child::stop(child, "quit\n"), 0);
}

// The node count of the search over the benchmark positions, for each of
// its functions: a change that alters what a search visits must say why and
// update it here. "chess-uci bench" runs the selective full-chess search;
// "bench" in a session the one that Material Only and Exact Search choose.
constexpr const char* chess_bench = "Bench: 701484";
constexpr const char* exact_bench = "Bench: 2817396";
constexpr const char* material_bench = "Bench: 983820";

TEST(UciBench, PinsTheSearch) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM, "bench"));
  std::string line;
  ASSERT_TRUE(test_child::read_line(child, line));
  EXPECT_EQ(line, chess_bench);
  EXPECT_EQ(test_child::stop(child), 0);
  const struct {
    const char* options;
    const char* bench;
  } functions[] = {
      {"setoption name Material Only value true\n", material_bench},
      {"setoption name Exact Search value true\n", exact_bench},
      {"setoption name Material Only value false\nsetoption name Exact Search value false\n",
       chess_bench},
  };
  for (const auto& function : functions) {
    const std::vector<std::string> answers =
        without_search_info(session(std::string(function.options) + "bench\n"));
    ASSERT_EQ(answers.size(), 1u) << function.options;
    EXPECT_EQ(answers[0], function.bench) << function.options;
  }
}

// "chess-uci bench" takes a depth, and refuses anything more or else.
TEST(UciBench, TakesOneDepth) {
  const std::string program = std::string("'") + CHESS_UCI_PROGRAM + "' bench";
  const auto bench_1 = test_child::run_captured(program + " 1", "");
  EXPECT_EQ(bench_1.status, 0);
  EXPECT_TRUE(bench_1.out.starts_with("Bench: ")) << bench_1.out;
  EXPECT_EQ(test_child::run_captured(program + " 6", "").out, std::string(chess_bench) + "\n");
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

// "bench" runs as a search does: "isready" is answered while it runs, and
// "stop" and "quit" end it, which it says in place of its count; a stop
// ends only what was read before it. A bench of depth 99 would not end
// within a lifetime.
TEST(UciBench, IsStoppedAsASearchIs) {
  const auto depth_1 =
      test_child::run_captured(std::string("'") + CHESS_UCI_PROGRAM + "' bench 1", "");
  ASSERT_TRUE(depth_1.out.starts_with("Bench: ")) << depth_1.out;
  test_child::Child child;
  ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
  {
    const Watchdog watchdog(child.pid);
    test_child::send(child, "bench 99\nisready\n");
    EXPECT_EQ(next_answer(child), "readyok");
    test_child::send(child, "stop\nbench 1\n");
    EXPECT_TRUE(next_answer(child).starts_with("info string bench stopped after "));
    EXPECT_EQ(next_answer(child) + "\n", depth_1.out);
    test_child::send(child, "bench 99\nisready\n");
    EXPECT_EQ(next_answer(child), "readyok");
    test_child::send(child, "quit\n");
    EXPECT_TRUE(next_answer(child).starts_with("info string bench stopped after "));
    EXPECT_EQ(next_answer(child), "");  // the program has ended
  }
  EXPECT_EQ(test_child::stop(child), 0);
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
