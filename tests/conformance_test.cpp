// The rules against an independent referee: over seeded random games, the
// moves the program's play step accepts in each position must be exactly
// the legal moves that Stockfish lists for it, less castling (which the
// position never allows, as it is given without castling rights) and less
// the under-promotions, since a pawn here always becomes a queen.
//
// Each test case plays its own share of the games, so that CTest can run
// the shares side by side.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"
#include "tests/position.h"

namespace {

constexpr const char* stockfish_path = "/usr/games/stockfish";
constexpr int shares = 6;
constexpr int games_per_share = 55;
constexpr int max_plies = 300;
// A game ends this many plies after only the two kings are left.
constexpr int bare_king_plies = 6;

using MoveSet = std::set<std::string>;

// A Stockfish process spoken to over two pipes.
struct Referee {
  pid_t pid = -1;
  std::FILE* to = nullptr;
  std::FILE* from = nullptr;
};

bool start(Referee& referee) {
  int down[2];
  int up[2];
  if (pipe(down) != 0 || pipe(up) != 0) {
    return false;
  }
  referee.pid = fork();
  if (referee.pid == 0) {
    dup2(down[0], STDIN_FILENO);
    dup2(up[1], STDOUT_FILENO);
    close(down[0]);
    close(down[1]);
    close(up[0]);
    close(up[1]);
    execl(stockfish_path, stockfish_path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(down[0]);
  close(up[1]);
  referee.to = fdopen(down[1], "w");
  referee.from = fdopen(up[0], "r");
  return referee.pid > 0 && referee.to != nullptr && referee.from != nullptr;
}

void stop(Referee& referee) {
  if (referee.to != nullptr) {
    std::fputs("quit\n", referee.to);
    std::fclose(referee.to);
  }
  if (referee.from != nullptr) {
    std::fclose(referee.from);
  }
  if (referee.pid > 0) {
    waitpid(referee.pid, nullptr, 0);
  }
}

// Stockfish's legal moves in the engine's position, written as the play
// step takes them: a promotion to a queen without its letter, and no other
// promotion.
MoveSet referee_moves(Referee& referee, bool& answered) {
  std::fprintf(referee.to, "position fen %s - - 0 1\ngo perft 1\n", notation::write_fen().c_str());
  std::fflush(referee.to);
  MoveSet moves;
  char text[256];
  answered = false;
  while (std::fgets(text, sizeof text, referee.from) != nullptr) {
    const std::string line = text;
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
  Referee referee;
  ASSERT_TRUE(start(referee));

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
      ASSERT_EQ(ours, theirs) << "position " << notation::write_fen()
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
      engine::side ^= engine::white | engine::black;
      int pieces = 0;
      for (const std::int8_t cell : engine::board) {
        pieces += cell != 0;
      }
      if (pieces == 2 && bare_kings++ == 0) {
        ++bare_king_games;
      }
    }
  }
  stop(referee);
  std::printf(
      "share %d: %d games, %ld positions, %ld legal moves compared; %ld promotions, "
      "%ld games down to bare kings, %ld ended by mate or stalemate\n",
      share, games_per_share, positions, moves_compared, promotions, bare_king_games, ends);
  EXPECT_GT(positions, 0);
}

INSTANTIATE_TEST_SUITE_P(Games, Conformance, ::testing::Range(0, shares));

}  // namespace
