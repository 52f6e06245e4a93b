// Chess960 against an independent referee: chess-uci's "go perft" with
// UCI_Chess960 on, and the perft of the full-chess position that its search
// is to use, must count every root move of Chess960 start positions and
// middlegames exactly as Stockfish's does, castlings written alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "notation/fen.h"
#include "notation/move_text.h"
#include "position/movegen.h"
#include "position/position.h"
#include "rules/rules.h"
#include "tests/child_process.h"

namespace {

constexpr const char* stockfish_path = "/usr/games/stockfish";

// What "go perft" printed: each move's count, and the total.
struct Perft {
  std::map<std::string, std::string> counts;
  std::string total;
  friend bool operator==(const Perft&, const Perft&) = default;
};

// program's "go perft depth" in fen with UCI_Chess960 on.
Perft perft(const char* program, const std::string& fen, int depth) {
  Perft perft;
  test_child::Child child;
  EXPECT_TRUE(test_child::start(child, program)) << program;
  test_child::send(child, "setoption name UCI_Chess960 value true\nposition fen " + fen +
                              "\ngo perft " + std::to_string(depth) + "\n");
  std::string line;
  while (test_child::read_line(child, line)) {
    if (line.rfind("Nodes searched: ", 0) == 0) {
      perft.total = line.substr(16);
      break;
    }
    if (const auto colon = line.find(": "); colon == 4 || colon == 5) {
      perft.counts[line.substr(0, colon)] = line.substr(colon + 2);
    }
  }
  test_child::stop(child, "quit\n");
  return perft;
}

struct Case {
  const char* fen;
  int depth;
};

const Case cases[] = {
    // Start positions, by their numbers 0, 1, 87, 105, 226, 357, 470,
    // 518 (full chess), 712 and 959: kings from the b to the g file.
    {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 4},
    {"bqnbnrkr/pppppppp/8/8/8/8/PPPPPPPP/BQNBNRKR w HFhf - 0 1", 4},
    {"nnbrkrqb/pppppppp/8/8/8/8/PPPPPPPP/NNBRKRQB w FDfd - 0 1", 4},
    {"qnrbbnkr/pppppppp/8/8/8/8/PPPPPPPP/QNRBBNKR w HChc - 0 1", 4},
    {"bnrqkbnr/pppppppp/8/8/8/8/PPPPPPPP/BNRQKBNR w HChc - 0 1", 4},
    {"nrbbkrqn/pppppppp/8/8/8/8/PPPPPPPP/NRBBKRQN w FBfb - 0 1", 4},
    {"rnbnkbrq/pppppppp/8/8/8/8/PPPPPPPP/RNBNKBRQ w GAga - 0 1", 4},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4},
    {"rbkqbnnr/pppppppp/8/8/8/8/PPPPPPPP/RBKQBNNR w HAha - 0 1", 4},
    {"rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1", 4},
    // Middlegames, with rights in X-FEN and Shredder-FEN.
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 4},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", 3},
    {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", 4},
    {"qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9", 3},
    {"1nbbnrkr/p1p1ppp1/3p4/1p3P1p/3Pq2P/8/PPP1P1P1/QNBBNRKR w HFhf - 0 9", 3},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3},
    // Castlings whose king crosses its rook's square, stays where it is,
    // swaps squares with its rook, or is shielded by its rook until it
    // castles.
    {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", 4},
    {"rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1", 4},
    {"2rkr3/8/8/8/8/8/8/2RKR3 w CEce - 0 1", 4},
    {"4k3/8/8/8/8/8/8/1KR2N2 w C - 0 1", 4},
    {"6kr/8/8/8/8/8/8/5KR1 b Gh - 0 1", 4},
    {"1r4k1/8/8/8/8/8/8/rR4K1 w Bb - 0 1", 4},
};

// Whether Stockfish is there to referee.
bool have_stockfish() { return access(stockfish_path, X_OK) == 0; }

// Expects what count gives for each case to be Stockfish's counts.
void expect_stockfish_counts(const std::function<Perft(const Case&)>& count) {
  for (const Case& c : cases) {
    const Perft expected = perft(stockfish_path, c.fen, c.depth);
    ASSERT_FALSE(expected.total.empty()) << "Stockfish gave no count for " << c.fen;
    const Perft counted = count(c);
    EXPECT_EQ(counted.total, expected.total) << c.fen;
    for (const auto& [move, count] : expected.counts) {
      const auto found = counted.counts.find(move);
      EXPECT_TRUE(found != counted.counts.end() && found->second == count)
          << c.fen << ": " << move << " is " << count << " for Stockfish";
    }
    EXPECT_EQ(counted.counts.size(), expected.counts.size()) << c.fen;
  }
}

TEST(Chess960, CountsMoveSequencesAsStockfishDoes) {
  if (!have_stockfish()) {
    GTEST_SKIP() << "Stockfish is not installed: apt-get install stockfish";
  }
  expect_stockfish_counts([](const Case& c) { return perft(CHESS_UCI_PROGRAM, c.fen, c.depth); });
}

// The same counts from the full-chess position's own move generator.
TEST(Chess960, PositionCountsMoveSequencesAsStockfishDoes) {
  if (!have_stockfish()) {
    GTEST_SKIP() << "Stockfish is not installed: apt-get install stockfish";
  }
  expect_stockfish_counts([](const Case& c) {
    rules::Game game;
    game.chess960 = true;
    EXPECT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    position::Position pos(game);
    Perft counted;
    std::uint64_t total = 0;
    for (const position::Move move : position::MoveList<position::legal>(pos)) {
      pos.do_move(move);
      const std::uint64_t count = position::perft(pos, c.depth - 1);
      pos.undo_move(move);
      counted.counts[notation::move_text(pos.rules_move(move))] = std::to_string(count);
      total += count;
    }
    counted.total = std::to_string(total);
    return counted;
  });
}

}  // namespace
