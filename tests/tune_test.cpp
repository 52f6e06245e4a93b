// The tuner: its quiet-leaf search (a hanging piece taken, a defended one
// left, a check answered, a mate left out), the game records turned into
// data lines, and Texel's local search moving a weight toward the value
// that made a synthetic set's labels, the error falling, over threads alike,
// and stopping when the held-out error rises.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "evaluation/evaluate.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "tests/full_position.h"
#include "tune/quiet.h"
#include "tune/records.h"
#include "tune/tuner.h"

namespace {

TEST(Tune, TheQuietLeafEndsThePrincipalVariationOfCapturesAndEvasions) {
  struct Case {
    const char* fen;
    const char* leaf;  // nullptr: no leaf (the line ends in a mate)
    const char* what;
  };
  const Case cases[] = {
      {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "4k3/8/8/3P4/8/8/8/4K3 b - - 0 1",
       "a hanging queen taken"},
      {"4k3/8/2p5/3n4/8/8/8/3QK3 w - - 0 1", "4k3/8/2p5/3n4/8/8/8/3QK3 w - - 0 1",
       "a knight the pawn defends left: the exchange loses"},
      {"3rk3/8/8/8/8/8/3B4/3QK3 w - - 0 1", "3rk3/8/8/8/8/8/3B4/3QK3 w - - 0 1",
       "the rook's x-ray: no capture on the d-file"},
      {"4k3/8/8/8/1b6/8/3P4/4K3 w - - 0 1", "4k3/8/8/8/1b6/8/3P4/4K3 w - - 0 1", "quiet already"},
      {"4k3/8/8/8/8/2n5/8/R3K2R w - - 0 1", "4k3/8/8/8/8/2n5/8/R3K2R w - - 0 1", "nothing to take"},
      {"4k3/8/8/8/8/3q4/3P4/4K3 b - - 0 1", "4k3/8/8/8/8/3q4/3P4/4K3 b - - 0 1",
       "a queen's capture of a defended pawn loses"},
      {"4k3/4r3/8/8/8/8/4Q3/4K3 b - - 0 1", "4k3/8/8/8/8/8/4K3/8 b - - 0 2",
       "the queen taken for the rook, the king retaking"},
      {"6k1/5ppp/8/8/8/8/3r4/4K3 w - - 0 1", "6k1/5ppp/8/8/8/8/3K4/8 b - - 0 1",
       "in check: the evasion that takes the checker"},
      {"r5k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", nullptr, "the capture mates"},
  };
  for (const Case& c : cases) {
    position::Position pos(game_of(c.fen));
    const std::optional<position::Position> leaf =
        tune::quiet_leaf(pos, evaluation::default_weights);
    EXPECT_EQ(fen_of(pos), c.fen) << c.what;  // left as it was
    if (c.leaf == nullptr) {
      EXPECT_FALSE(leaf.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(leaf.has_value()) << c.what;
    EXPECT_EQ(fen_of(*leaf), c.leaf) << c.what;
    // The search's score is the leaf's evaluation, for the root's side.
    std::vector<position::Move> pv;
    const int score =
        tune::quiescence(pos, -tune::mate_score, tune::mate_score, evaluation::default_weights, pv);
    const int leaf_value = evaluation::evaluate(*leaf);
    EXPECT_EQ(score, leaf->side_to_move() == pos.side_to_move() ? leaf_value : -leaf_value)
        << c.what;
  }
}

// A game's record as the match referee writes it: its positions from the
// start through moves, with fields of every kind about them.
std::string record(const std::vector<std::string>& moves, const std::string& result,
                   std::vector<std::string>* fens) {
  rules::Game game = rules::start_game();
  std::string plies;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const std::string fen = notation::write_fen(game);
    fens->push_back(fen);
    plies += std::string(i ? "," : "") + R"({"ply":)" + std::to_string(i + 2) + R"(,"side":")" +
             (i % 2 ? "b" : "w") + R"(","engine":"project","fen":")" + fen + R"(","move":")" +
             moves[i] + R"(","wall":12.5,"info":{"depth":4,"score":"cp -35"},"clockLeft":-1.5e1})";
    EXPECT_TRUE(notation::apply_move(game, moves[i])) << moves[i];
  }
  return R"({"white":"project","black":"fmax1","opening":"Petrov \"quoted\"",)"
         R"("openingMoves":["e2e4"],"plies":[)" +
         plies + R"(],"faults":[{"fen":"8/8/8/8/8/8/8/K6k w - - 0 1"}],"clock":null,"result":")" +
         result + R"(","reason":"checkmate","pids":{"w":1,"b":2},"flag":true})";
}

TEST(Tune, AGameRecordGivesItsPositionsLabelledByTheResultLessOpeningAndChecks) {
  // Two checks: the positions before 6... and 7... of white's answers (plies
  // 11 and 13 of the record), both left out.
  const std::vector<std::string> moves = {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "f8c5",
                                          "c2c3", "g8f6", "d2d4", "e5d4", "c3d4", "c5b4",
                                          "c1d2", "b4d2", "b1d2", "d7d5"};
  for (const auto& [result, label] : {std::pair{"0-1", "0"}, {"1-0", "1"}, {"1/2-1/2", "0.5"}}) {
    std::vector<std::string> fens;
    const std::vector<std::string> lines = tune::data_lines(record(moves, result, &fens));
    std::vector<std::string> expected;
    for (std::size_t i = tune::skipped_plies; i < fens.size(); ++i) {
      if (i != 12 && i != 14) {
        expected.push_back(fens[i] + ";" + label);
      }
    }
    EXPECT_EQ(lines, expected) << result;
    for (const std::string& line : lines) {
      const auto labelled = tune::read_data_line(line);
      ASSERT_TRUE(labelled.has_value()) << line;
      EXPECT_EQ(labelled->fen + ";" + label, line);
      EXPECT_EQ(labelled->result, std::stod(label));
    }
  }
  std::vector<std::string> fens;
  EXPECT_TRUE(tune::data_lines(record(moves, "*", &fens)).empty());                   // no result
  EXPECT_TRUE(tune::data_lines(record(moves, "1-0", &fens).substr(0, 300)).empty());  // cut
  EXPECT_FALSE(tune::read_data_line("8/8/8/8/8/8/8/K6k w - - 0 1;draw").has_value());
}

TEST(Tune, TheLocalSearchMovesAWeightTowardTheValueThatMadeTheLabels) {
  // Positions with a knight more or less, each side to move; labels made by
  // a knight worth 60 more than its weight, the tuner starting from the weight.
  const char* fens[] = {
      "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1",
      "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/R1BQKBNR b KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKB1R w KQkq - 0 1",
      "4k3/pppp4/8/8/8/8/PPPP4/1N2K3 w - - 0 1",
      "4k3/pppp4/8/2n5/8/8/PPPP4/4K3 b - - 0 1",
      "1n2k3/pppp4/8/8/8/8/PPPP4/1NN1K3 w - - 0 1",
  };
  const double k = 1.0;
  evaluation::Weights truth = evaluation::default_weights;
  truth.piece_value[position::knight].mg += 60;
  truth.piece_value[position::knight].eg += 60;
  std::vector<tune::Sample> samples;
  for (const char* fen : fens) {
    position::Position pos(game_of(fen));
    int q = evaluation::evaluate(pos, truth);
    if (pos.side_to_move() == position::black) {
      q = -q;
    }
    samples.push_back({pos, tune::expected_result(q, k)});
  }
  const evaluation::Weights start = evaluation::default_weights;
  tune::SearchOptions options;
  options.threads = 3;
  options.tuned = [](const std::string& name) { return name.starts_with("piece_value[2]"); };
  const evaluation::Weights tuned = tune::local_search(samples, start, k, options);
  const double before = tune::mean_error(samples, start, k, 1);
  const double after = tune::mean_error(samples, tuned, k, 1);
  EXPECT_GT(before, 1e-4);
  EXPECT_LT(after, before / 100);
  EXPECT_NEAR(tuned.piece_value[position::knight].mg, truth.piece_value[position::knight].mg, 3);
  EXPECT_GT(tuned.piece_value[position::knight].eg, start.piece_value[position::knight].eg);
  // Nothing else moved.
  evaluation::Weights rest = tuned;
  rest.piece_value[position::knight] = start.piece_value[position::knight];
  EXPECT_EQ(tune::initialiser(rest), tune::initialiser(start));
  // The error is the same, whichever threads count its slices.
  for (const int threads : {1, 2, 3, 8, 20}) {
    EXPECT_NEAR(tune::mean_error(samples, tuned, k, threads), after, 1e-12) << threads;
  }
  // A change the constraint refuses is never kept.
  options.acceptable = [&](const evaluation::Weights& w) {
    return w.piece_value[position::knight].mg <= start.piece_value[position::knight].mg;
  };
  const evaluation::Weights held = tune::local_search(samples, start, k, options);
  EXPECT_EQ(held.piece_value[position::knight].mg, start.piece_value[position::knight].mg);
  // Held-out positions that the start's weights predict exactly: the first
  // pass raises their error, so the search gives back the start.
  std::vector<tune::Sample> others = samples;
  for (tune::Sample& s : others) {
    const int q = evaluation::evaluate(s.leaf, start);
    s.result = tune::expected_result(s.leaf.side_to_move() == position::black ? -q : q, k);
  }
  options.acceptable = nullptr;
  int validations = 0;
  options.validation = [&](const evaluation::Weights& w) {
    ++validations;
    return tune::mean_error(others, w, k, 1);
  };
  EXPECT_EQ(tune::initialiser(tune::local_search(samples, start, k, options)),
            tune::initialiser(start));
  EXPECT_EQ(validations, 2);  // the start's, and the first pass's
}

TEST(Tune, KIsFittedWhereTheErrorIsLeast) {
  // Labels made at k = 1.5 from the positions' own evaluations.
  std::vector<tune::Sample> samples;
  for (const char* fen :
       {"4k3/pppp4/8/8/8/8/PPPP4/1N2K3 w - - 0 1", "4k3/pppp4/8/2n5/8/8/PPPP4/4K3 b - - 0 1",
        "4k3/ppp5/8/8/8/8/PPPP4/4K3 w - - 0 1", "4k3/8/8/8/8/8/PP6/4K3 b - - 0 1"}) {
    position::Position pos(game_of(fen));
    int q = evaluation::evaluate(pos);
    q = pos.side_to_move() == position::black ? -q : q;
    samples.push_back({pos, tune::expected_result(q, 1.5)});
  }
  EXPECT_NEAR(tune::fit_k(samples, evaluation::default_weights, 2), 1.5, 0.01);
}

}  // namespace
