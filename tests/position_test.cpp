// The full-chess position and its move generator against the rules of full
// chess: perft counts (the rules' table and published ones), and along
// every line of perft trees the legal moves as the rules list them, the
// captures and quiet moves sharing them out, check and the checks a move
// gives, the game given back as the rules play it, the keys kept move by
// move (and the piece sums the evaluation reads) as computed afresh, and
// each take-back; the same over seeded random games; the null move; the
// static exchange evaluation.
#include "position/position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "notation/fen.h"
#include "notation/move_text.h"
#include "position/movegen.h"
#include "rules/rules.h"
#include "tests/full_position.h"

namespace {

struct Counted {
  const char* fen;
  int depth;
  std::uint64_t count;
};

// The rules' perft table, deeper where the published counts are known, and
// the other positions of the published set: castling through and out of
// check, en passant with the king on the pawns' rank, promotions (both
// colours' mirror), and Chess960 castling with rooks on the f and h files.
const Counted counted[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 4865609},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4, 4085603},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333},
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 4, 422333},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4, 2103487},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4, 3894594},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 4, 326672},
};

TEST(Position, CountsMoveSequencesAsTheRulesAndPublishedTablesDo) {
  for (const Counted& c : counted) {
    const rules::Game game = game_of(c.fen);
    position::Position pos(game);
    EXPECT_EQ(position::perft(pos, c.depth), c.count) << c.fen;
    EXPECT_EQ(position::perft(pos, 0), 1u);
    EXPECT_EQ(fen_of(pos), notation::write_fen(game)) << "perft left the position changed";
    // The rules' own count, two plies less so that it stays quick.
    EXPECT_EQ(position::perft(pos, c.depth - 2), rules::perft(game, c.depth - 2)) << c.fen;
  }
}

std::set<std::string> texts(const std::vector<rules::Move>& moves) {
  std::set<std::string> set;
  for (const rules::Move& move : moves) {
    set.insert(notation::move_text(move));
  }
  return set;
}

// The legal moves among the pseudo-legal moves of type, as the rules write
// them.
template <position::GenType type>
std::set<std::string> legal_texts(const position::Position& pos) {
  std::set<std::string> set;
  for (const position::Move move : position::MoveList<type>(pos)) {
    if (type == position::legal || pos.legal(move)) {
      set.insert(notation::move_text(pos.rules_move(move)));
    }
  }
  return set;
}

// How many of the 65,536 moves a table could hold Position::pseudo_legal
// tells otherwise than the generator gives them.
int wrongly_told(const position::Position& pos) {
  std::set<std::uint16_t> generated;
  const auto add = [&](const auto& moves) {
    for (const position::Move move : moves) {
      generated.insert(move.raw());
    }
  };
  if (pos.in_check()) {
    add(position::MoveList<position::evasions>(pos));
  } else {
    add(position::MoveList<position::non_evasions>(pos));
  }
  int wrong = 0;
  for (unsigned raw = 0; raw < 65536; ++raw) {
    const position::Move move(static_cast<std::uint16_t>(raw));
    wrong += pos.pseudo_legal(move) != generated.contains(move.raw());
  }
  return wrong;
}

// How pos, reached by the same moves as game, differs from it, or "".
std::string disagreement(position::Position& pos, const rules::Game& game) {
  const std::string fen = notation::write_fen(game);
  const rules::Game given = pos.game();
  if (notation::write_fen(given) != fen || given.castling_rook_files != game.castling_rook_files ||
      given.chess960 != game.chess960) {
    return "the game given back is " + notation::write_fen(given) + ", the rules' " + fen;
  }
  if (pos.key() != pos.computed_key() || pos.pawn_key() != pos.computed_pawn_key()) {
    return "a key kept move by move is not the key computed afresh in " + fen;
  }
  if (pos.piece_sums() != position::piece_sums(pos, evaluation::default_weights)) {
    return "the piece sums kept move by move are not those counted afresh in " + fen;
  }
  if (position::Position again(given);
      again.key() != pos.key() || again.piece_sums() != pos.piece_sums()) {
    return "the same position set afresh has another key or other piece sums: " + fen;
  }
  if (pos.in_check() != rules::in_check(game)) {
    return "check told otherwise in " + fen;
  }
  const std::vector<rules::Move> rules_moves = rules::legal_moves(game);
  const std::set<std::string> expected = texts(rules_moves);
  if (legal_texts<position::legal>(pos) != expected) {
    return "other legal moves in " + fen;
  }
  if (pos.in_check()) {
    if (legal_texts<position::evasions>(pos) != expected) {
      return "other evasions in " + fen;
    }
  } else {
    std::set<std::string> captures = legal_texts<position::captures>(pos);
    std::set<std::string> quiets = legal_texts<position::quiets>(pos);
    std::set<std::string> shared;
    std::ranges::set_intersection(captures, quiets, std::inserter(shared, shared.end()));
    quiets.merge(captures);
    if (!shared.empty() || quiets != expected) {
      return "captures and quiet moves do not share out the legal moves in " + fen;
    }
  }
  for (const rules::Move& rules_move : rules_moves) {
    const position::Move move = pos.from_rules(rules_move);
    const std::string text = notation::move_text(rules_move);
    if (pos.rules_move(move) != rules_move) {
      return text + " not read back in " + fen;
    }
    const bool captures = position::MoveList<position::captures>(pos).contains(move);
    const bool tactical = pos.capture(move) || (move.type() == position::promotion &&
                                                move.promoted() == position::queen);
    if (!pos.in_check() && captures != tactical) {
      return text + (captures ? " is" : " is not") + " among the captures in " + fen;
    }
    const bool gives_check = pos.gives_check(move);
    pos.do_move(move);
    const bool checks = pos.in_check();
    pos.undo_move(move);
    if (gives_check != checks) {
      return text + (checks ? " checks" : " does not check") + " in " + fen;
    }
    if (fen_of(pos) != fen || pos.key() != pos.computed_key() ||
        pos.piece_sums() != position::piece_sums(pos, evaluation::default_weights)) {
      return text + " taken back leaves " + fen_of(pos) + " from " + fen;
    }
  }
  return "";
}

// Checks every position of the tree of depth moves from pos against the
// rules, game played alongside. Returns false at the first disagreement,
// which it reports.
bool agrees_along_every_line(position::Position& pos, const rules::Game& game, int depth) {
  if (const std::string why = disagreement(pos, game); !why.empty()) {
    ADD_FAILURE() << why;
    return false;
  }
  if (depth == 0) {
    return true;
  }
  for (const position::Move move : position::MoveList<position::legal>(pos)) {
    rules::Game after = game;
    rules::make_move(after, pos.rules_move(move));
    pos.do_move(move);
    const bool agrees = agrees_along_every_line(pos, after, depth - 1);
    pos.undo_move(move);
    if (!agrees) {
      return false;
    }
  }
  return true;
}

// The trees walked: positions and depths.
struct Walk {
  const char* fen;
  bool chess960;
  int depth;
};
const Walk walks[] = {
    {counted[0].fen, false, 3},
    {counted[1].fen, false, 2},
    {counted[2].fen, false, 4},
    {counted[3].fen, false, 3},
    {counted[5].fen, false, 2},
    {counted[6].fen, false, 2},
    {counted[7].fen, true, 3},
    {counted[7].fen, false, 2},
    // En passant into check, out of check, and along a pinned rank.
    {"4k3/8/8/2PpP3/8/8/8/4K2R w K d6 0 1", false, 3},
    {"8/8/8/K2pP2q/8/8/8/7k w - d6 0 1", false, 3},
    {"8/8/8/3pP3/4K3/8/8/7k w - d6 0 1", false, 3},
    {"4k3/8/8/8/3Pp3/8/8/4K2B b - d3 0 1", false, 3},
    // Double check, castling right held.
    {"4k3/8/8/8/8/5n2/4B3/R3K2r w Q - 0 1", false, 3},
    // Every promotion, taking and not, into and out of check.
    {"n1n1k3/1P6/8/8/8/8/6p1/4K2R w K - 0 1", false, 3},
    // Chess960: kings on b, a king swapping squares with its rook or
    // staying put, a rook that shields its king, a crossed square
    // attacked, a knight where the rook lands.
    {"rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1", true, 3},
    {"rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1", false, 2},
    {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", true, 3},
    {"4k3/8/8/8/8/8/8/6KR w H - 0 1", true, 3},
    {"4k3/8/8/8/8/8/8/rR4K1 w B - 0 1", true, 3},
    {"4kr2/8/8/8/8/8/8/1K5R w H - 0 1", true, 3},
    {"4k3/8/8/8/8/8/8/1KR2N2 w C - 0 1", true, 3},
    {"1r2k1r1/8/8/8/8/8/8/R3K1R1 w GAgb - 0 1", true, 3},
    // Mate and stalemate.
    {"k7/8/8/8/8/8/6PP/r6K w - - 0 1", false, 1},
    {"7k/8/8/8/8/1q6/8/K7 w - - 0 1", false, 1},
};

TEST(Position, AgreesWithTheRulesAlongEveryLine) {
  for (const Walk& c : walks) {
    const rules::Game game = game_of(c.fen, c.chess960);
    position::Position pos(game);
    EXPECT_TRUE(agrees_along_every_line(pos, game, c.depth)) << c.fen;
  }
}

// Seeded random games, longer than the states the position holds at first:
// at every ply the same as the rules (and every 25th, which of all moves
// are pseudo-legal), and all the moves taken back at the end giving the
// start again, the piece sums as counted afresh after each take-back.
TEST(Position, AgreesWithTheRulesOverRandomGames) {
  std::mt19937 random(34);
  std::size_t longest = 0;
  for (int round = 0; round < 4; ++round) {
    for (const char* fen : random_game_starts) {
      rules::Game game = game_of(fen, round % 2 == 1);
      position::Position pos(game);
      const std::vector<position::Move> line = random_line(pos, random, 300);
      for (std::size_t ply = 0; ply <= line.size(); ++ply) {
        if (const std::string why = disagreement(pos, game); !why.empty()) {
          FAIL() << why << ", after " << ply << " plies from " << fen;
        }
        if (ply % 25 == 0) {
          EXPECT_EQ(wrongly_told(pos), 0) << fen_of(pos);
        }
        if (ply < line.size()) {
          rules::make_move(game, pos.rules_move(line[ply]));
          pos.do_move(line[ply]);
        }
      }
      for (auto move = line.rbegin(); move != line.rend(); ++move) {
        pos.undo_move(*move);
        ASSERT_EQ(pos.piece_sums(), position::piece_sums(pos, evaluation::default_weights))
            << fen_of(pos);
      }
      EXPECT_EQ(fen_of(pos), notation::write_fen(game_of(fen, round % 2 == 1))) << fen;
      EXPECT_EQ(pos.ply(), 0);
      longest = std::max(longest, line.size());
    }
  }
  EXPECT_GT(longest, 256u) << "no game grew its stack of states past 256";
}

// Every one of the 65,536 moves a table could hold, at the root of each
// tree walked: pseudo-legal exactly when the generator gives it.
TEST(Position, TellsWhichOfAllMovesTheGeneratorGives) {
  for (const Walk& c : walks) {
    EXPECT_EQ(wrongly_told(position::Position(game_of(c.fen, c.chess960))), 0) << c.fen;
  }
}

TEST(Position, NullMovePassesTheTurnAndComesBack) {
  const rules::Game game = game_of("4k3/8/8/2PpP3/8/8/8/4K2R w K d6 0 1");
  position::Position pos(game);
  pos.do_null_move();
  EXPECT_EQ(fen_of(pos), "4k3/8/8/2PpP3/8/8/8/4K2R b K - 1 1");
  EXPECT_EQ(pos.key(), pos.computed_key());
  EXPECT_EQ(pos.key(), position::Position(pos.game()).key());
  EXPECT_EQ(position::perft(pos, 2), rules::perft(pos.game(), 2));
  pos.undo_null_move();
  EXPECT_EQ(fen_of(pos), notation::write_fen(game));
  EXPECT_EQ(pos.key(), pos.computed_key());
  EXPECT_EQ(pos.en_passant_square(), position::make_square(3, 5));
}

// The static exchange on a move's square, each side taking with its least
// valuable piece or standing pat: exactly value, so at least value and not
// at least value + 1.
TEST(Position, StaticExchangeCountsTheBestSequence) {
  struct Case {
    const char* fen;
    const char* move;
    int value;
  };
  const Case cases[] = {
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 100},     // undefended
      {"4k3/8/2p5/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0},     // retaken
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -800},   // the queen lost
      {"4k3/8/4p3/3b4/8/4N3/8/4K3 w - - 0 1", "e3d5", 0},     // knight for bishop
      {"3rk3/8/8/3r4/8/8/3R4/4K3 w - - 0 1", "d2d5", 0},      // rook for rook
      {"3rk3/8/8/3r4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 500},   // an x-ray behind
      {"4k3/8/2p5/3p4/B3P3/8/8/4K3 w - - 0 1", "e4d5", 100},  // the defender pinned
      {"8/8/4k3/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -800},     // the king retakes
      {"8/8/4k3/3p4/8/8/3Q4/3RK3 w - - 0 1", "d2d5", 100},    // but not when guarded
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 100},     // en passant
      {"4k3/2p5/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},     // en passant retaken
      {"3nk3/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7d8q", 200},     // a queen made and lost
      {"3nk3/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7c8q", 800},     // a queen made
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 0},          // castling
      {"1k1r3q/1ppn3p/p4b2/4p3/8/P2N2P1/1PP1R1BP/2K1Q3 w - - 0 1", "d3e5", -200},
  };
  for (const Case& c : cases) {
    const rules::Game game = game_of(c.fen);
    const position::Position pos(game);
    const std::optional<rules::Move> move = notation::parse_move(game, c.move);
    ASSERT_TRUE(move) << c.fen << " " << c.move;
    const position::Move m = pos.from_rules(*move);
    EXPECT_TRUE(pos.see_ge(m, c.value)) << c.fen << " " << c.move;
    EXPECT_FALSE(pos.see_ge(m, c.value + 1)) << c.fen << " " << c.move;
  }
}

}  // namespace
