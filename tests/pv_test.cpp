// The lines a search reports, against the full-width reference with the
// same end-of-game rules: every root move's score, mates shown exactly
// when forced and by their distance, the shortest mate played, the lines'
// ends, and the same move at any MultiPV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "control/search.h"
#include "engine/engine.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "rules/rules.h"
#include "tests/reference.h"
#include "tests/search_fixture.h"
#include "uci/info.h"

namespace {

using namespace search_fixture;
using Iterations = EmptyTable;

// The keys of a game's positions that a search may repeat, as a Request
// takes them.
std::vector<std::uint64_t> keys_of(const reference::Game& game) {
  std::vector<std::uint64_t> keys;
  for (const reference::Seen& seen : game.positions) {
    std::int8_t cells[128];
    std::memcpy(cells, seen.board.data(), sizeof cells);
    keys.push_back(alphabeta::table::keys::of(cells, seen.side));
  }
  return keys;
}

// A position to search: a FEN, the moves played from it (whose positions
// the search may repeat), and the depth the reference affords there.
struct Searched {
  std::string fen;
  std::string moves;
  int depth;
};

std::vector<Searched> searched_positions() {
  std::vector<Searched> table = {
      {"7k/8/6K1/8/8/8/8/6Q1 w - - 0 1", "", 5},                 // a queen: stalemate or mate
      {"8/5p1p/1pR5/1P1k1p2/5P2/3K2P1/7P/8 b - - 6 36", "", 5},  // a stalemate White need not allow
      {"6k1/5ppp/8/8/8/8/5PPP/3Q2K1 b - - 0 1", "g8h8 d1d2 h8g8 d2d1", 4},  // repetition
      {"8/5pk1/6p1/7p/7P/6P1/3q1PK1/4Q3 w - - 0 1", "e1e2 d2d4 e2e1 d4d2", 4},
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "", 5},      // mate in 1
      {"k7/8/2K5/8/8/8/8/6R1 w - - 0 1", "", 5},     // mate in 2
      {"k7/8/8/2K5/8/8/8/6R1 w - - 0 1", "", 6},     // mate in 2, the king further off
      {"8/8/8/8/4k2K/8/8/6q1 b - - 52 95", "", 6},   // a king that holds out, or not
      {"6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1", "", 4},  // mated at once
  };
  for (const std::string& fen : positions()) {
    table.push_back({fen, "", 4});  // where none applies: the engine's own search
  }
  return table;
}

// Every depth reports every root move (MultiPV 256) with the reference's
// score (tests/reference.h), each line legal in full chess, ranked by score
// and then in generation order; "mate N" exactly when the score is a mate's,
// whose line ends in checkmate N moves on, as its distance says. MultiPV 1
// and 5 show the same line first and play the same move. Depth 4 chooses what the engine's
// own move choice chooses where no end-of-game rule changes a root score.
TEST_F(Iterations, ScoreEveryRootMoveAsTheReferenceDoes) {
  int mates = 0;
  for (const Searched& p : searched_positions()) {
    const std::string what = p.fen + " moves " + p.moves;
    const reference::Game reference_game = reference::game_of(p.fen, p.moves);
    const rules::Game game = reference_game.state;
    std::vector<rules::Move> root = rules::legal_moves(game);
    std::erase_if(root, [&](const rules::Move& m) { return !rules::engine_makes(game, m); });
    ASSERT_FALSE(root.empty()) << what;

    control::Request request;
    request.max_depth = p.depth;
    request.repeatable = keys_of(reference_game);
    request.multipv = 256;
    const Outcome outcome = run_search(game, request);
    ASSERT_EQ(outcome.lines.size(), p.depth * root.size()) << what;
    bool rules_apply = false;  // an end-of-game rule changes a root score at depth 4
    for (int d = 1; d <= p.depth; ++d) {
      // (-score, generation index)
      std::vector<std::pair<int, std::size_t>> expected;
      std::map<std::string, std::pair<int, std::string>> reported;  // move -> line, score
      for (std::size_t k = 0; k < root.size(); ++k) {
        const Reported& line = outcome.lines[(d - 1) * root.size() + k];
        EXPECT_EQ(line.depth, d) << what;
        EXPECT_EQ(line.multipv, static_cast<int>(k) + 1) << what;
        ASSERT_FALSE(line.pv.empty());
        reported[line.pv[0]] = {
            line_end(game, line.pv, d) == 1 ? static_cast<int>(line.pv.size()) : 0, line.score};
      }
      rules::enter_engine(game);  // the reference searches the engine's board
      for (std::size_t i = 0; i < root.size(); ++i) {
        const int score = reference::move_score(game.side, root[i], d, &reference_game);
        rules_apply =
            rules_apply || (d == 4 && score != reference::move_score(game.side, root[i], d));
        const auto found = reported.find(notation::move_text(root[i]));
        ASSERT_NE(found, reported.end()) << what << ": " << notation::move_text(root[i]);
        const auto [mated_after, text] = found->second;
        if (alphabeta::is_mate(score)) {
          // The line ends in checkmate where the score's distance says.
          EXPECT_EQ(mated_after, alphabeta::mate_distance(score) - 1) << what << " depth " << d;
          const int moves = mated_after % 2 == 1 ? (mated_after + 1) / 2 : -mated_after / 2;
          EXPECT_EQ(text, "mate " + std::to_string(moves)) << what << " depth " << d;
          // Forced in that many moves, however the mated side replies.
          const int forced = reference::move_score(
              game.side, root[i], moves > 0 ? 2 * moves : -2 * moves + 1, &reference_game);
          EXPECT_TRUE(alphabeta::is_mate(moves > 0 ? forced : -forced) && forced * moves > 0)
              << what << " depth " << d << " " << text;
          ++mates;
        } else {
          EXPECT_EQ(text, "cp " + std::to_string(score * 100)) << what << " depth " << d;
        }
        expected.emplace_back(-score, i);
      }
      std::sort(expected.begin(), expected.end());
      for (std::size_t k = 0; k < root.size(); ++k) {
        const Reported& line = outcome.lines[(d - 1) * root.size() + k];
        EXPECT_EQ(line.pv[0], notation::move_text(root[expected[k].second]))
            << what << " depth " << d << " line " << k + 1;
      }
    }
    ASSERT_TRUE(outcome.result.best.has_value());
    const Reported& first = outcome.lines[(p.depth - 1) * root.size()];
    EXPECT_EQ(notation::move_text(*outcome.result.best), first.pv[0]);
    for (const int multipv : {1, 5}) {
      request.multipv = multipv;
      const Outcome fewer = run_search(game, request);
      ASSERT_TRUE(fewer.result.best.has_value());
      EXPECT_EQ(*fewer.result.best, *outcome.result.best) << what << " MultiPV " << multipv;
      const auto line1 = std::find_if(fewer.lines.rbegin(), fewer.lines.rend(),
                                      [](const Reported& r) { return r.multipv == 1; });
      ASSERT_NE(line1, fewer.lines.rend());
      EXPECT_EQ(line1->pv, first.pv) << what << " MultiPV " << multipv;
      EXPECT_EQ(line1->score, first.score) << what << " MultiPV " << multipv;
    }

    // The engine's own four-ply choice, where it is a legal move.
    if (p.depth == 4 && !rules_apply) {
      rules::enter_engine(game);
      engine::move_from = -1;
      const int think_score = engine::think();
      const rules::Move chosen = *outcome.result.best;
      if (std::find(root.begin(), root.end(),
                    rules::Move{engine::move_from, engine::move_to, chosen.promotion}) !=
          root.end()) {
        EXPECT_EQ(chosen.from, engine::move_from) << what;
        EXPECT_EQ(chosen.to, engine::move_to) << what;
        if (std::abs(think_score) < engine::king_capture) {
          EXPECT_EQ(first.score, "cp " + std::to_string(think_score * 100)) << what;
        }
      }
    }
  }
  EXPECT_GT(mates, 0);
}

// The shortest mate is played and shown, however much a longer one wins on
// the way and whichever comes first in generation order, at every depth that
// sees it and at any MultiPV: "mate N", its line checkmate after 2N - 1
// moves. Each N is Stockfish's shortest mate there.
TEST_F(Iterations, PlayTheShortestMateThoughALongerOneWinsMaterial) {
  struct Case {
    const char* fen;
    const char* move;
    int moves;           // to mate
    int deepest;         // depth searched up to
    const char* longer;  // what a longer mate takes, or does
  };
  const Case cases[] = {
      {"6k1/8/6K1/8/8/8/8/R7 w - - 0 1", "a1a8", 1, 10, "a1b1 comes first"},
      {"6k1/8/6K1/8/8/1p6/8/3Q4 w - - 0 1", "d1d8", 1, 6, "d1b3 takes a pawn, checking"},
      {"k7/8/2K5/8/8/8/6p1/6R1 w - - 0 1", "c6c7", 2, 6, "g1g2 takes a pawn"},
      {"7k/8/5K2/8/8/8/8/R5n1 w - - 0 1", "f6g6", 2, 6, "a1g1 takes a knight"},
      {"k7/8/8/2K5/8/8/8/n5R1 w - - 0 1", "c5b6", 2, 6, "g1a1 takes a knight"},
      {"k7/8/8/2K5/8/8/8/5nR1 w - - 0 1", "c5b6", 3, 7, "the rook takes the knight"},
  };
  for (const Case& c : cases) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    for (int d = 2 * c.moves; d <= c.deepest; ++d) {
      for (const int multipv : {1, 5}) {
        const std::string what = std::string(c.fen) + " (" + c.longer + ") depth " +
                                 std::to_string(d) + " MultiPV " + std::to_string(multipv);
        control::Request request;
        request.max_depth = d;
        request.multipv = multipv;
        const Outcome outcome = run_search(game, request);
        ASSERT_TRUE(outcome.result.best.has_value()) << what;
        EXPECT_EQ(notation::move_text(*outcome.result.best), c.move) << what;
        const auto first = std::find_if(outcome.lines.rbegin(), outcome.lines.rend(),
                                        [](const Reported& r) { return r.multipv <= 1; });
        ASSERT_NE(first, outcome.lines.rend()) << what;
        EXPECT_EQ(first->depth, d) << what;
        EXPECT_EQ(first->score, "mate " + std::to_string(c.moves)) << what;
        EXPECT_EQ(first->pv.size(), static_cast<std::size_t>(2 * c.moves - 1)) << what;
        EXPECT_EQ(line_end(game, first->pv, d), 1) << what;
      }
    }
  }
}

// A king's loss that only en passant, which the engine's moves lack,
// escapes is not claimed as a mate: its line says a king's worth, while a
// real mate beside it says mate.
TEST_F(Iterations, ClaimNoMateThatEnPassantEscapes) {
  rules::Game game;
  // After b7b5 check, c5b6 takes the pawn en passant; b1b4 mates.
  ASSERT_EQ(notation::read_fen("8/1pb5/8/2P5/K7/8/2n5/1r5k b - - 0 1", game), "");
  control::Request request;
  request.max_depth = 2;
  request.multipv = 256;
  std::map<std::string, std::string> scores;  // the root move's score at depth 2
  for (const Reported& line : run_search(game, request).lines) {
    if (line.depth == 2) {
      scores[line.pv[0]] = line.score;
    }
  }
  EXPECT_EQ(scores["b7b5"], "cp 9400");
  EXPECT_EQ(scores["b1b4"], "mate 1");
}

// A search of game to depth d showing multipv lines.
Outcome searched(const rules::Game& game, int d, int multipv) {
  control::Request request;
  request.max_depth = d;
  request.multipv = multipv;
  return run_search(game, request);
}

// Each root move's score at depth d, from its line.
std::map<std::string, std::string> scores_at(const Outcome& outcome, int d) {
  std::map<std::string, std::string> scores;
  for (const Reported& line : outcome.lines) {
    if (line.depth == d) {
      scores[line.pv[0]] = line.score;
    }
  }
  return scores;
}

// A mate the material search finds, but which the side it mates escapes in
// full chess at a later move (a castling, or an under-promotion giving
// check), is shown as a king's worth, for the side mating or the side
// mated; a real mate beside it, which Stockfish confirms, is still shown
// as one.
TEST_F(Iterations, ClaimNoMateThatACastlingOrAnUnderPromotionEscapes) {
  struct Case {
    const char* fen;
    const char* escaped;  // the root move of the mate escaped
    int claimed;          // the moves to that mate, as the search counts them
    const char* escape;   // the line to the reply that escapes it, that reply last
    const char* mating;   // a root move whose mate is real
    int moves;            // to that mate
  };
  const Case cases[] = {
      {"4k2r/1pK2pp1/1R3R2/8/1B6/8/8/8 w k - 0 1", "b6d6", 2, "b6d6 e8g8", "b6b7", 2},
      {"4R3/3Q4/8/k1b5/2R5/1K6/2p5/8 w - - 0 1", "e8b8", 2, "e8b8 c2c1n", "c4a4", 2},
      {"7Q/8/8/7R/1p2K3/8/5pk1/8 w - - 0 1", "h5h1", 2, "h5h1 f2f1n", "h8g8", 3},
      {"7Q/8/8/7R/1p2K3/8/5pk1/8 b - - 0 1", "b4b3", -2, "b4b3 h5h1 f2f1n", "g2g1", -2},
  };
  // The depth at which a mate in that many moves is first seen.
  const auto seen_at = [](int moves) { return moves > 0 ? 2 * moves : 1 - 2 * moves; };
  for (const Case& c : cases) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    std::istringstream line(c.escape);
    rules::Game before_escape = game;
    std::string move;
    std::string next;
    line >> move;
    while (line >> next) {
      ASSERT_TRUE(notation::apply_move(before_escape, move)) << c.fen;
      move = next;
    }
    ASSERT_TRUE(notation::parse_move(before_escape, move).has_value()) << c.fen;
    for (const int d : {4, 6, 8}) {
      for (const int multipv : {1, 256}) {
        const std::string what = std::string(c.fen) + " depth " + std::to_string(d) + " MultiPV " +
                                 std::to_string(multipv);
        const Outcome outcome = searched(game, d, multipv);
        std::map<std::string, std::string> scores = scores_at(outcome, d);
        if (d >= seen_at(c.claimed) && (multipv > 1 || c.claimed > 0)) {
          EXPECT_EQ(scores[c.escaped], c.claimed > 0 ? "cp 9400" : "cp -9400") << what;
        }
        if (multipv > 1 && d >= seen_at(c.moves)) {
          EXPECT_EQ(scores[c.mating], "mate " + std::to_string(c.moves)) << what;
        }
      }
    }
  }
}

// A mate through a position where the mated side may castle, and is mated
// all the same when it does, is shown as the mate it is.
TEST_F(Iterations, ShowAMateThatCastlingDoesNotEscape) {
  rules::Game game;
  ASSERT_EQ(notation::read_fen("3Nk2r/8/5K2/8/3Q4/8/8/8 w k - 0 1", game), "");
  rules::Game after = game;
  ASSERT_TRUE(notation::apply_move(after, "d8f7"));
  ASSERT_TRUE(notation::parse_move(after, "e8g8").has_value());  // then d4g1 g8h7 g1g6
  for (const int d : {6, 8}) {
    const Outcome outcome = searched(game, d, 1);
    ASSERT_FALSE(outcome.lines.empty());
    const Reported& last = outcome.lines.back();
    EXPECT_EQ(last.score, "mate 3") << "depth " << d;
    ASSERT_FALSE(last.pv.empty());
    EXPECT_EQ(last.pv[0], "d8f7") << "depth " << d;
    EXPECT_EQ(line_end(game, last.pv, d), 1) << "depth " << d;
  }
}

// The end of a line: mate reported in moves, positions without a move.
TEST_F(Iterations, ReportsMatesAndPositionsWithoutAMove) {
  struct Case {
    const char* fen;
    int depth;
    const char* last_line;  // its score and pv
    const char* bestmove;
  };
  const Case cases[] = {
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", 2, "mate 1|h1h8", "h1h8"},
      {"7k/8/6K1/8/8/8/8/R7 b - - 0 1", 3, "mate -1|h8g8 a1a8", "h8g8"},
      {"k7/8/8/8/8/8/6PP/r6K w - - 0 1", 4, "mate 0|", ""},                      // mated
      {"7k/8/8/8/8/1q6/8/K7 w - - 0 1", 4, "cp 0|", ""},                         // stalemate
      {"kr6/8/4p3/3pP3/8/2n5/8/K7 w - d6 0 1", 4, "mate -1|e5d6 b8b1", "e5d6"},  // only en passant
      // The last ply's capture that the score counts ends the line.
      {"r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3", 1, "cp -100|c6e7 b5d7",
       "c6e7"},
  };
  for (const Case& c : cases) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(c.fen, game), "") << c.fen;
    control::Signals signals;
    control::Request request;
    request.game = game;
    request.max_depth = c.depth;
    std::vector<std::string> lines;
    control::begin(signals, request);
    const control::Result result =
        control::run(request, signals, helpers,
                     uci::as_text([&](std::string_view line) { lines.emplace_back(line); }));
    ASSERT_FALSE(lines.empty());
    const std::string last = lines.back();
    const std::string text = std::string(c.last_line);
    const std::string score = text.substr(0, text.find('|'));
    const std::string pv = text.substr(text.find('|') + 1);
    EXPECT_NE(last.find(" score " + score), std::string::npos) << c.fen << ": " << last;
    if (!pv.empty()) {
      EXPECT_EQ(last.substr(last.find(" pv ") + 4), pv) << c.fen << ": " << last;
    }
    EXPECT_EQ(result.best ? notation::move_text(*result.best) : "", c.bestmove) << c.fen;
  }
}

// A depth cut short after a mate keeps the mating line, and says so.
TEST_F(Iterations, ACutDepthKeepsAMateItFound) {
  rules::Game game;
  ASSERT_EQ(notation::read_fen("k7/8/1K6/8/8/8/8/7R w - - 0 1", game), "");
  int cuts = 0;
  for (std::uint64_t nodes = 50; nodes < 2000; nodes += 25) {
    control::Request request;
    request.max_depth = 3;
    request.nodes = nodes;
    const Outcome outcome = run_search(game, request);
    const Reported& last = outcome.lines.back();
    if (last.depth == 3 && last.score.find("lowerbound") != std::string::npos) {
      EXPECT_EQ(last.score, "mate 1 lowerbound") << nodes;
      EXPECT_EQ(last.pv, std::vector<std::string>{"h1h8"}) << nodes;
      ++cuts;
    }
  }
  EXPECT_GT(cuts, 0);
}

// Positions where lines once showed a mate that the replies could avoid, or
// one that ended in a stalemate the other side need not allow: no line
// claims a mate, and MultiPV does not change the move.
TEST_F(Iterations, ClaimNoMateTheRepliesAvoidAndPlayTheSameMoveAtAnyMultiPV) {
  const std::pair<const char*, int> cases[] = {
      {"5rk1/1r1bbp2/1p2q1p1/p1p1Bn1p/PnNp2PP/3P3B/1P1NPP2/2RQ1K1R b - - 0 24", 4},
      {"r1bb1rk1/1p3npp/p1p5/2Pp4/1Q1Ppp2/N6P/PP2PPPN/3RKB1R b K - 5 16", 7},
      {"8/5p1p/1pR5/1P1k1p2/5P2/3K2P1/7P/8 b - - 6 36", 6},
  };
  for (const auto& [fen, depth] : cases) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(fen, game), "") << fen;
    std::optional<rules::Move> best;
    for (const int multipv : {1, 5, 256}) {
      control::Request request;
      request.max_depth = depth;
      request.multipv = multipv;
      const Outcome outcome = run_search(game, request);
      ASSERT_TRUE(outcome.result.best.has_value()) << fen;
      for (const Reported& line : outcome.lines) {
        EXPECT_EQ(line.score.rfind("cp ", 0), 0u)
            << fen << " MultiPV " << multipv << ": " << line.score;
      }
      if (best) {
        EXPECT_EQ(*outcome.result.best, *best) << fen << " MultiPV " << multipv;
      }
      best = outcome.result.best;
    }
  }
}

}  // namespace
