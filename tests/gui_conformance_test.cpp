// The GUI's moves against an independent referee: over seeded random games
// of full chess, built from Stockfish's own lists of legal moves and leaning
// toward castling, en passant and promotions, the rules must list exactly
// the moves Stockfish lists, chess-uci must accept them and refuse a wide
// sample of others, and both must hold the same FEN after every move. Now
// and then, every move of the principal variations chess-uci's search
// reports must be legal for Stockfish too, and a line scored as mate must
// end where Stockfish finds no move.
//
// Each test case plays its own share of the games, so that CTest can run
// the shares side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/search.h"
#include "engine/engine.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "tests/child_process.h"
#include "uci/info.h"
#include "uci/uci.h"

namespace {

constexpr const char* stockfish_path = "/usr/games/stockfish";
constexpr int shares = 6;
constexpr int games_per_share = 16;
constexpr int max_plies = 160;
constexpr int bare_king_plies = 6;  // a game ends this many plies after only the kings are left

// Games start from these, in turn: castling rights, en-passant squares and
// pawns about to promote.
constexpr const char* starts[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w Kq c6 0 1",
    "4k2r/6P1/8/8/3Pp3/8/1p6/R3K3 b Qk d3 0 1",
};

struct Referee {
  test_child::Child process;
  std::set<std::string> moves;  // the legal moves, as Stockfish writes them
  std::string fen;              // its FEN of the position
};

// Sets up start + moves in Stockfish and reads its legal moves and FEN.
bool consult(Referee& referee, const std::string& start, const std::string& moves) {
  test_child::send(
      referee.process,
      "position fen " + start + (moves.empty() ? "" : " moves" + moves) + "\nd\ngo perft 1\n");
  referee.moves.clear();
  referee.fen.clear();
  std::string line;
  while (test_child::read_line(referee.process, line)) {
    if (const auto colon = line.find(':'); (colon == 4 || colon == 5) && line[0] >= 'a') {
      referee.moves.insert(line.substr(0, colon));
    } else if (line.rfind("Fen: ", 0) == 0) {
      referee.fen = line.substr(5);
    } else if (line.rfind("Nodes searched", 0) == 0) {
      return !referee.fen.empty();
    }
  }
  return false;
}

// Whether chess-uci should accept a move, given Stockfish's legal moves: a
// promotion without a letter is a queen's, and a king taking its own rook
// is castling.
bool legal(const rules::Game& game, const std::string& move, const std::set<std::string>& moves) {
  if (moves.count(move) != 0) {
    return true;
  }
  if (move.size() == 4 && moves.count(move + 'q') != 0) {
    return true;
  }
  const int from = notation::square_index(move.substr(0, 2));
  const int to = notation::square_index(move.substr(2, 2));
  for (const rules::Castling& castling : rules::castlings) {
    if (move.size() == 4 && from == castling.king_from && to == castling.rook_from &&
        game.board[from] == castling.side + engine::king) {
      return moves.count(move.substr(0, 2) + notation::square_name(castling.king_to)) != 0;
    }
  }
  return false;
}

// Moves to try in game: every legal one, every king move to
// any square, each pawn's steps and a few more, a few for every other
// piece, captures of the other king, and each promotion letter.
std::vector<std::string> candidates(const rules::Game& game, const std::set<std::string>& moves,
                                    std::mt19937& random) {
  std::set<std::string> tried(moves.begin(), moves.end());
  int other_king = -1;
  for (int square = 0; square < 128; ++square) {
    if (engine::on_board(square) &&
        game.board[square] == engine::opponent(game.side) + engine::king) {
      other_king = square;
    }
  }
  for (int from = 0; from < 128; ++from) {
    if (!engine::on_board(from) || (game.board[from] & game.side) == 0) {
      continue;
    }
    const int type = game.board[from] & 7;
    std::vector<int> targets = {other_king};
    if (type == engine::king) {
      for (int to = 0; to < 128; ++to) {
        targets.push_back(to);
      }
    } else {
      if (engine::is_pawn(type)) {
        const int forward = game.side == engine::white ? -16 : 16;
        targets.insert(targets.end(), {from + forward, from + 2 * forward, from + forward - 1,
                                       from + forward + 1, from - forward, from + 3 * forward});
      }
      for (int i = 0; i < 6; ++i) {
        targets.push_back(static_cast<int>(random() % 8) + 16 * static_cast<int>(random() % 8));
      }
    }
    for (const int to : targets) {
      if (!engine::on_board(to)) {
        continue;
      }
      const std::string move = notation::square_name(from) + notation::square_name(to);
      tried.insert(move);
      if (engine::promotes(type, to)) {
        for (const char letter : {'q', 'r', 'b', 'n', 'k'}) {
          tried.insert(move + letter);
        }
      }
    }
  }
  return {tried.begin(), tried.end()};
}

// The move to play next: castling, en passant and promotions first, then
// captures, then anything.
std::string pick(const rules::Game& game, const std::set<std::string>& moves,
                 std::mt19937& random) {
  std::vector<std::string> rare;
  std::vector<std::string> captures;
  std::vector<std::string> all(moves.begin(), moves.end());
  for (const std::string& move : moves) {
    const int from = notation::square_index(move.substr(0, 2));
    const int to = notation::square_index(move.substr(2, 2));
    const int type = game.board[from] & 7;
    const bool castling = type == engine::king && (to - from == 2 || from - to == 2);
    const bool en_passant = engine::is_pawn(type) && (to & 7) != (from & 7) && game.board[to] == 0;
    if (castling || en_passant || move.size() == 5) {
      rare.push_back(move);
    } else if (game.board[to] != 0) {
      captures.push_back(move);
    }
  }
  const auto& pool = !rare.empty() && random() % 4 != 0       ? rare
                     : !captures.empty() && random() % 3 != 0 ? captures
                                                              : all;
  return pool[random() % pool.size()];
}

// A line the search reports: its moves, and whether it is scored as mate.
struct Line {
  std::vector<std::string> moves;
  bool mate = false;
};

// The lines of a search to depth 3 with MultiPV 3, of every depth.
std::vector<Line> search_lines(const rules::Game& game) {
  static control::Helpers helpers;
  control::Signals signals;
  control::Request request;
  request.game = game;
  request.max_depth = 3;
  request.multipv = 3;
  control::begin(signals, request);
  std::vector<Line> lines;
  control::run(request, signals, helpers, uci::as_text([&](std::string_view text) {
                 std::istringstream words{std::string(text)};
                 std::string word;
                 Line line;
                 bool pv = false;
                 while (words >> word) {
                   if (pv) {
                     line.moves.push_back(word);
                   }
                   line.mate = line.mate || word == "mate";
                   pv = pv || word == "pv";
                 }
                 if (!line.moves.empty()) {
                   lines.push_back(line);
                 }
               }));
  return lines;
}

class GuiMoves : public ::testing::TestWithParam<int> {};

TEST_P(GuiMoves, AcceptsExactlyTheLegalMovesAndKeepsTheSameFen) {
  if (access(stockfish_path, X_OK) != 0) {
    GTEST_SKIP() << "Stockfish is not installed: apt-get install stockfish";
  }
  Referee referee;
  ASSERT_TRUE(test_child::start(referee.process, stockfish_path));

  long positions = 0;
  long accepted = 0;
  long refused = 0;
  long castlings = 0;
  long en_passants = 0;
  long promotions = 0;
  long pv_moves = 0;
  long mates = 0;
  const int share = GetParam();
  for (int game_number = 0; game_number < games_per_share; ++game_number) {
    std::mt19937 random(static_cast<unsigned>(share * games_per_share + game_number));
    const std::string start = starts[(share + game_number) % std::size(starts)];
    rules::Game game;
    ASSERT_EQ(notation::read_fen(start, game), "") << start;
    std::string moves;
    int bare_kings = 0;
    for (int ply = 0; ply < max_plies && bare_kings <= bare_king_plies; ++ply) {
      ASSERT_TRUE(consult(referee, start, moves))
          << "Stockfish stopped answering after " << start << " moves" << moves;
      ++positions;
      ASSERT_EQ(notation::write_fen(game), referee.fen) << "after " << start << " moves" << moves;
      std::multiset<std::string> listed;
      for (const rules::Move& move : rules::legal_moves(game)) {
        listed.insert(notation::move_text(move));
      }
      ASSERT_EQ(listed, std::multiset<std::string>(referee.moves.begin(), referee.moves.end()))
          << referee.fen << " (after " << start << " moves" << moves << ")";
      for (const std::string& move : candidates(game, referee.moves, random)) {
        const bool expected = legal(game, move, referee.moves);
        ASSERT_EQ(notation::parse_move(game, move).has_value(), expected)
            << move << " in " << referee.fen << " (after " << start << " moves" << moves << ")";
        ++(expected ? accepted : refused);
      }
      if (ply % 8 == 0) {
        for (const Line& line : search_lines(game)) {
          std::string played = moves;
          for (const std::string& move : line.moves) {
            ASSERT_TRUE(consult(referee, start, played));
            ASSERT_EQ(referee.moves.count(move), 1u)
                << "pv move " << move << " in " << referee.fen << " (after " << start << " moves"
                << played << ")";
            played += ' ' + move;
            ++pv_moves;
          }
          if (line.mate) {
            ASSERT_TRUE(consult(referee, start, played));
            EXPECT_TRUE(referee.moves.empty()) << "no mate after " << start << " moves" << played;
            ++mates;
          }
        }
        ASSERT_TRUE(consult(referee, start, moves));
      }
      if (referee.moves.empty()) {
        break;  // mate or stalemate
      }
      const std::string move = pick(game, referee.moves, random);
      const int from = notation::square_index(move.substr(0, 2));
      const int to = notation::square_index(move.substr(2, 2));
      const int type = game.board[from] & 7;
      castlings += type == engine::king && (to - from == 2 || from - to == 2);
      en_passants += engine::is_pawn(type) && (to & 7) != (from & 7) && game.board[to] == 0;
      promotions += move.size() == 5;
      ASSERT_TRUE(notation::apply_move(game, move)) << move << " in " << referee.fen;
      moves += ' ' + move;
      int pieces = 0;
      for (const std::int8_t cell : game.board) {
        pieces += cell != 0;
      }
      bare_kings += pieces == 2;
    }
  }
  test_child::stop(referee.process, "quit\n");
  std::printf(
      "gui share %d: %d games, %ld positions, %ld legal moves accepted, %ld others refused; "
      "%ld castlings, %ld en passant, %ld promotions played; %ld pv moves legal, %ld mates "
      "found\n",
      share, games_per_share, positions, accepted, refused, castlings, en_passants, promotions,
      pv_moves, mates);
  EXPECT_GT(positions, 0);
}

INSTANTIATE_TEST_SUITE_P(Games, GuiMoves, ::testing::Range(0, shares));

}  // namespace
