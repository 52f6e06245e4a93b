// The rules against an independent referee: over seeded random games, the
// moves the program's play step accepts in each position must be exactly
// the legal moves that Stockfish lists for it, less castling (which the
// position never allows, as it is given without castling rights) and less
// the under-promotions, since a pawn here always becomes a queen.
//
// Each test case plays its own share of the games, so that CTest can run
// the shares side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "tests/child_process.h"
#include "tests/position.h"

namespace {

constexpr const char* stockfish_path = "/usr/games/stockfish";
constexpr int shares = 6;
constexpr int games_per_share = 55;
constexpr int max_plies = 300;
// A game ends this many plies after only the two kings are left.
constexpr int bare_king_plies = 6;

using MoveSet = std::set<std::string>;

// Stockfish's legal moves in the engine's position, written as the play
// step takes them: a promotion to a queen without its letter, and no other
// promotion.
MoveSet referee_moves(test_child::Child& referee, bool& answered) {
  test_child::send(referee, "position fen " + notation::write_fen(test_position::held_game()) +
                                "\ngo perft 1\n");
  MoveSet moves;
  std::string line;
  answered = false;
  while (test_child::read_line(referee, line)) {
    if (line.rfind("Nodes searched", 0) == 0) {
      answered = true;
      break;
    }
    const auto colon = line.find(':');
    if (colon == 4) {
      moves.insert(line.substr(0, 4));
    } else if (colon == 5 && line[4] == 'q') {
      moves.insert(line.substr(0, 4));
    }
  }
  return moves;
}

std::string move_name(const test_position::Move& move) {
  return notation::square_name(move.first) + notation::square_name(move.second);
}

std::string listed(const MoveSet& moves) {
  std::string text;
  for (const std::string& move : moves) {
    text += move + ' ';
  }
  return text;
}

class Conformance : public ::testing::TestWithParam<int> {};

TEST_P(Conformance, PlayStepAcceptsExactlyTheLegalMoves) {
  if (access(stockfish_path, X_OK) != 0) {
    GTEST_SKIP() << "Stockfish is not installed: apt-get install stockfish";
  }
  test_child::Child referee;
  ASSERT_TRUE(test_child::start(referee, stockfish_path));

  long positions = 0;
  long moves_compared = 0;
  long promotions = 0;
  long bare_king_games = 0;
  long ends = 0;
  const int share = GetParam();
  for (int game = 0; game < games_per_share; ++game) {
    std::mt19937 random(static_cast<unsigned>(share * games_per_share + game));
    engine::set_up();
    int bare_kings = 0;
    for (int ply = 0; ply < max_plies && bare_kings <= bare_king_plies; ++ply) {
      std::vector<test_position::Move> accepted;
      MoveSet ours;
      for (const auto& move : test_position::accepted_moves()) {
        accepted.push_back(move);
        ours.insert(move_name(move));
      }
      bool answered = false;
      const MoveSet theirs = referee_moves(referee, answered);
      ASSERT_TRUE(answered) << "Stockfish stopped answering";
      ++positions;
      moves_compared += static_cast<long>(theirs.size());
      ASSERT_EQ(ours, theirs) << "position " << notation::write_fen(test_position::held_game())
                              << "\n  play step accepts: " << listed(ours)
                              << "\n  legal moves:       " << listed(theirs);
      if (accepted.empty()) {
        ++ends;  // mate or stalemate
        break;
      }
      // Captures are preferred, so that games reach the endgame.
      std::vector<test_position::Move> captures;
      for (const auto& move : accepted) {
        if (engine::board[move.second] != 0) {
          captures.push_back(move);
        }
      }
      const auto& pool = !captures.empty() && random() % 3 != 0 ? captures : accepted;
      const auto move = pool[random() % pool.size()];
      engine::move_from = move.first;
      engine::move_to = move.second;
      const bool pawn = (engine::board[move.first] & 7) <= engine::black_pawn;
      ASSERT_TRUE(engine::play());
      promotions += pawn && (engine::board[move.second] & 7) == engine::queen;
      engine::side = engine::opponent(engine::side);
      int pieces = 0;
      for (const std::int8_t cell : engine::board) {
        pieces += cell != 0;
      }
      if (pieces == 2 && bare_kings++ == 0) {
        ++bare_king_games;
      }
    }
  }
  test_child::stop(referee, "quit\n");
  std::printf(
      "share %d: %d games, %ld positions, %ld legal moves compared; %ld promotions, "
      "%ld games down to bare kings, %ld ended by mate or stalemate\n",
      share, games_per_share, positions, moves_compared, promotions, bare_king_games, ends);
  EXPECT_GT(positions, 0);
}

INSTANTIATE_TEST_SUITE_P(Games, Conformance, ::testing::Range(0, shares));

}  // namespace
