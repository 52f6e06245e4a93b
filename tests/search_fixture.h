// What the tests of the search a "go" runs share: the helper threads of
// every search, a search run on a game with its reported lines taken apart,
// positions to search, and checks of how a line ends.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "alphabeta/table.h"
#include "control/search.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "uci/info.h"

namespace search_fixture {

// The helper threads of every search here, as chess-uci keeps them.
inline control::Helpers helpers;

// Every test of a search starts from an empty table, as the first search
// of a session does, whatever the tests before it stored: a depth that a
// node limit cuts is cut where it would be in a test run alone.
class EmptyTable : public ::testing::Test {
 protected:
  void SetUp() override { alphabeta::table::clear(); }
};

// One reported line, taken apart.
struct Reported {
  int depth = 0;
  int multipv = 1;
  std::string score;  // "cp 100", "mate 2", with " lowerbound" when so
  std::vector<std::string> pv;
};

inline std::vector<Reported> parse(const std::vector<std::string>& lines) {
  std::vector<Reported> parsed;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string word;
    Reported reported;
    bool has_pv = false;
    while (words >> word) {
      if (word == "depth") {
        words >> reported.depth;
      } else if (word == "multipv") {
        words >> reported.multipv;
      } else if (word == "score") {
        std::string kind;
        std::string value;
        words >> kind >> value;
        reported.score = kind + " " + value;
      } else if (word == "lowerbound") {
        reported.score += " lowerbound";
      } else if (word == "pv") {
        has_pv = true;
        while (words >> word) {
          reported.pv.push_back(word);
        }
      }
    }
    if (has_pv) {
      parsed.push_back(reported);
    }
  }
  return parsed;
}

struct Outcome {
  control::Result result;
  std::vector<Reported> lines;
};

inline Outcome run_search(const rules::Game& game, control::Request request) {
  control::Signals signals;
  std::vector<std::string> lines;
  control::begin(signals, request);
  Outcome outcome;
  request.game = game;
  outcome.result =
      control::run(request, signals, helpers,
                   uci::as_text([&](std::string_view line) { lines.emplace_back(line); }));
  outcome.lines = parse(lines);
  return outcome;
}

// Positions to search: some set ones, and some reached by seeded random
// games of full chess.
inline std::vector<std::string> positions() {
  std::vector<std::string> fens = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "k1r4r/8/8/8/8/3n4/6P1/2N4K w - - 0 1",  // in check
      "7k/1P6/8/8/8/8/6p1/K7 w - - 0 1",       // promotions
      "r3k2r/ppp2ppp/2n1bn2/3pp3/3PP3/2N1BN2/PPP2PPP/R3K2R w KQkq - 0 1",
  };
  std::mt19937 random(12345);
  for (int game = 0; game < 6; ++game) {
    rules::Game state;
    EXPECT_EQ(notation::read_fen(fens[0], state), "");
    for (int ply = 0; ply < 12 + 6 * game; ++ply) {
      const std::vector<rules::Move> moves = rules::legal_moves(state);
      if (moves.empty()) {
        break;
      }
      rules::make_move(state, moves[random() % moves.size()]);
    }
    fens.push_back(notation::write_fen(state));
  }
  return fens;
}

// How a line ends, replayed in full chess from game: 1 for checkmate, 0
// for stalemate, -1 for neither. Checks that every move is legal in turn,
// and that a move past depth d is a capture.
inline int line_end(const rules::Game& game, const std::vector<std::string>& pv, int d) {
  rules::Game state = game;
  for (std::size_t i = 0; i < pv.size(); ++i) {
    if (i == static_cast<std::size_t>(d)) {
      EXPECT_EQ(i + 1, pv.size()) << "one capture at most past the depth";
      EXPECT_NE(state.board[notation::square_index(pv[i].substr(2, 2))], 0) << pv[i];
    }
    EXPECT_TRUE(notation::apply_move(state, pv[i])) << pv[i];
  }
  int end = -1;
  if (rules::legal_moves(state).empty()) {
    end = rules::in_check(state) ? 1 : 0;
  }
  return end;
}

// The place of a move in the generation order of the legal moves.
inline std::size_t generation_index(const rules::Game& game, const std::string& move) {
  const std::vector<rules::Move> legal = rules::legal_moves(game);
  for (std::size_t i = 0; i < legal.size(); ++i) {
    if (notation::move_text(legal[i]) == move) {
      return i;
    }
  }
  ADD_FAILURE() << move << " is not legal";
  return legal.size();
}

}  // namespace search_fixture
