// The evaluation of the full-chess position: a position and its colour
// mirror valued alike (and alike through a pawn table); evaluate's value
// the trace's, with the default weights and others, and along random games
// the same from the piece sums the position keeps as counted afresh; the
// terms that must rise or fall (a passed pawn by its rank, a broken king
// shelter, the bishop pair); the phase; the trace's table, its rows summing to its
// total; a lone king's value as it nears the edge or the bishop's corner;
// drawish endings valued nearer 0 than their material; and every weight
// of the table named once for a tuner, none left out.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_positions.h"
#include "evaluation/evaluate.h"
#include "notation/fen.h"
#include "tests/full_position.h"

namespace {

using evaluation::Score;
using evaluation::Trace;

position::Position position_of(const std::string& fen) { return position::Position(game_of(fen)); }

// fen with the colours swapped: the board turned upside down, white's
// pieces black's and black's white's, the other side to move.
std::string colour_mirror(const std::string& fen) {
  std::istringstream fields(fen);
  std::string placement, side, castling = "-", en_passant = "-", rest;
  fields >> placement >> side >> castling >> en_passant;
  std::getline(fields, rest);
  std::vector<std::string> ranks;
  std::istringstream rows(placement);
  for (std::string rank; std::getline(rows, rank, '/');) {
    ranks.insert(ranks.begin(), rank);
  }
  std::string mirrored;
  for (const std::string& rank : ranks) {
    mirrored += (mirrored.empty() ? "" : "/") + rank;
  }
  const auto swap_case = [](std::string text) {
    for (char& c : text) {
      c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    }
    return text;
  };
  if (en_passant != "-") {
    en_passant[1] = en_passant[1] == '3' ? '6' : '3';
  }
  return swap_case(mirrored) + " " + (side == "w" ? "b" : "w") + " " +
         (castling == "-" ? castling : swap_case(castling)) + " " + en_passant + rest;
}

// Positions from games: openings of master games as played, and positions
// further on in games played on from them.
const char* const game_positions[] = {
    "r1b2rk1/2q1bppp/p2p1n2/npp1p3/3PP3/2P2N1P/PPB2PP1/RNBQR1K1 w - - 1 12",
    "r2q1rk1/1p1nbppp/p2pbn2/4p3/4P1P1/1NN1BP2/PPPQ3P/2KR1B1R b - - 0 11",
    "rnbq1rk1/p1p1bpp1/1p2pn1p/3p4/2PP3B/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "r1bq1rk1/pppnn1bp/3p2p1/3Ppp2/2P1P3/2NN4/PP2BPPP/R1BQ1RK1 w - - 0 11",
    "rnb1k1r1/ppq1np1Q/4p3/3pP3/3p4/P1P5/2P2PPP/R1B1KBNR w KQq - 0 10",
    "r2qkbnr/pp1nppp1/2p4p/7P/3P4/3Q1NN1/PPP2PP1/R1B1K2R b KQkq - 0 10",
    "4kb1r/p2r1ppp/4qn2/1B2p1B1/4P3/1Q6/PPP2PPP/2KR4 w k - 2 15",
    "rnb1k1nr/p2p1ppp/3B4/1pbN1N1P/4P1P1/3P1Q2/PqP5/R4KR1 b kq - 1 18",
    "1r2k1r1/pbppnp1p/1bn2P2/7q/Q7/B1PB1N2/P4PPP/3RR1K1 b - - 2 19",
    "rn1q1rk1/1bp1bppp/p3pn2/1p6/3P4/5NP1/PPQ1PPBP/RNB2RK1 w - - 2 10",
    "r1bq1rk1/pp2ppbp/2n3p1/2p5/2BPP3/2P1B3/P3NPPP/R2Q1RK1 b - - 5 10",
    "2rq1rk1/pp1bppb1/3p1np1/4n2p/3NP2P/1BN1BP2/PPPQ2P1/2KR3R w - - 0 13",
    "r1b1kb1r/ppp2pp1/2p4p/4Pn2/8/2N2N1P/PPP2PP1/R1B2RK1 w - - 0 11",
    "r1bq1rk1/pp3ppp/2nbpn2/2pp4/3P4/2PBPNB1/PP1N1PPP/R2QK2R b KQ - 5 8",
    "r3kb1r/p1ppqppp/b1p5/3nP3/2P5/8/PP2QPPP/RNB1KB1R w KQkq - 1 9",
    "rn1q1rk1/pbp2ppp/1p1ppn2/6B1/2PP4/P1Q1P3/1P3PPP/R3KBNR w KQ - 0 9",
    "r1b2rk1/5ppp/p1pb4/1p1n4/3P4/1BP3Pq/PP3P1P/RNBQR1K1 w - - 1 15",
    "rn2kb1r/pp3ppp/2p1pn2/q4b2/2BP4/2N2N2/PPPB1PPP/R2QK2R w KQkq - 0 8",
    "r2q2k1/1n3pp1/3p3p/1b1PN3/pP2P3/3BQ2P/2R2PPK/8 b - - 0 37",
    "5n2/6pk/7p/8/1P5P/4Q3/6PK/8 w - - 1 57",
    "6k1/5pp1/p2Rn3/1pr1N2p/5P2/4P3/P4PK1/8 b - - 1 33",
    "8/8/4k3/p6p/1p3R1K/1N6/r7/8 w - - 4 53",
    "1k6/pp4p1/4p2p/5p1P/P1N1n3/1P3RP1/K1P2P2/3r4 w - - 2 36",
    "8/8/p3kn2/1P6/7p/K5p1/2P5/4R3 b - - 1 55",
    "2r2b2/3N2kp/pn4p1/1p2Np2/8/1P2P3/P2R1PKP/8 b - - 3 35",
    "8/R7/8/8/p7/1k2PK2/5P2/4r3 w - - 13 55",
    "4k3/2p2pp1/1p6/p1pPPr2/5P1p/1P3K1P/P7/2R5 b - - 1 36",
    "8/2p5/8/p2P4/2pK4/P3pk2/8/8 w - - 2 56",
    "8/p3kp1p/1p4pP/1rn2PP1/2pKP3/P7/1PB5/1R6 b - - 2 34",
    "3k4/8/5r2/P7/2K5/5p2/8/5R2 w - - 1 54",
};

std::vector<std::string> mirror_table() {
  std::vector<std::string> fens(std::begin(bench::bench_positions),
                                std::end(bench::bench_positions));
  fens.insert(fens.end(), std::begin(game_positions), std::end(game_positions));
  // Endings that their own rules value, and one with an en-passant square.
  fens.insert(fens.end(),
              {"8/8/8/4k3/8/8/8/R3K3 w - - 0 1", "8/8/2k5/8/8/4BN2/8/K7 b - - 0 1",
               "8/8/4k3/8/2K5/3P4/8/8 w - - 0 1", "4k3/5p2/8/8/2b5/8/2B1P3/4K3 w - - 0 1",
               "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"});
  return fens;
}

TEST(Evaluation, AColourMirrorIsValuedAlikeForItsSideToMove) {
  evaluation::PawnTable table;
  int valued = 0;
  for (int round = 0; round < 2; ++round) {  // the second with the table full
    for (const std::string& fen : mirror_table()) {
      const std::string mirror = colour_mirror(fen);
      const position::Position pos = position_of(fen);
      const position::Position flipped = position_of(mirror);
      const int value = evaluation::evaluate(pos);
      EXPECT_EQ(value, evaluation::evaluate(flipped)) << fen << " and " << mirror;
      EXPECT_EQ(value, evaluation::evaluate(pos, table)) << fen;
      EXPECT_EQ(value, evaluation::evaluate(flipped, table)) << mirror;
      const Trace trace = evaluation::trace(pos);
      const Trace mirrored = evaluation::trace(flipped);
      EXPECT_EQ(trace.value, -mirrored.value) << fen;
      for (int term = 0; term < evaluation::term_count; ++term) {
        EXPECT_EQ(trace.terms[term][position::white], mirrored.terms[term][position::black])
            << fen << ": " << evaluation::term_names[term];
      }
      valued += value != 0;
    }
  }
  EXPECT_GT(valued, 50);  // not a table of zeros
}

// A table of weights unlike the default one in every number, so that every
// term counts otherwise.
evaluation::Weights other_weights() {
  evaluation::Weights w = evaluation::default_weights;
  int n = 0;
  evaluation::for_each_weight(w, [&n](const std::string&, int& number) { number += 1 + n++ % 5; });
  return w;
}

// evaluate's value, counted without the terms, in the sign of the side to
// move and with a pawn table or without; the trace's, each term counted; and
// with the default weights (the position's own piece sums) and a copy of
// them (counted afresh): "" when all are alike, else how they differ.
std::string values_differ(const position::Position& pos, evaluation::PawnTable& table,
                          const evaluation::Weights& weights) {
  const int sign = pos.side_to_move() == position::white ? 1 : -1;
  const int value = evaluation::evaluate(pos, weights);
  const evaluation::Weights copy = weights;
  const int values[] = {evaluation::evaluate(pos, table, weights),
                        sign * evaluation::trace(pos, weights).value,
                        evaluation::evaluate(pos, copy), sign * evaluation::trace(pos, copy).value};
  for (const int other : values) {
    if (other != value) {
      return fen_of(pos) + ": " + std::to_string(value) + " against " + std::to_string(other);
    }
  }
  return "";
}

TEST(Evaluation, EvaluateGivesTheTracesValueOverBenchmarkAndGamePositions) {
  const evaluation::Weights other = other_weights();
  evaluation::PawnTable table;
  evaluation::PawnTable other_table;
  std::set<int> values;
  for (const std::string& fen : mirror_table()) {
    for (const std::string& f : {fen, colour_mirror(fen)}) {
      const position::Position pos = position_of(f);
      EXPECT_EQ(values_differ(pos, table, evaluation::default_weights), "");
      EXPECT_EQ(values_differ(pos, other_table, other), "");
      values.insert(evaluation::evaluate(pos));
      values.insert(evaluation::evaluate(pos, other));
    }
  }
  EXPECT_GT(values.size(), 50u);  // not a table of a few values
}

// Along seeded random games, move by move and take-back by take-back: the
// value counted from the piece sums kept move by move the one counted
// afresh, and the trace's.
TEST(Evaluation, TheSumsKeptMoveByMoveGiveTheValueCountedAfresh) {
  std::mt19937 random(58);
  evaluation::PawnTable table;
  for (int round = 0; round < 2; ++round) {
    for (const char* fen : random_game_starts) {
      position::Position pos(game_of(fen, round == 1));
      const std::vector<position::Move> line = random_line(pos, random, 200);
      for (const position::Move move : line) {
        pos.do_move(move);
        ASSERT_EQ(values_differ(pos, table, evaluation::default_weights), "") << "from " << fen;
      }
      for (auto move = line.rbegin(); move != line.rend(); ++move) {
        pos.undo_move(*move);
        ASSERT_EQ(values_differ(pos, table, evaluation::default_weights), "") << "from " << fen;
      }
    }
  }
}

// A position of a table, and what it shows.
struct Case {
  const char* fen;
  const char* what;
};

Score term_of(const std::string& fen, evaluation::Term term, position::Color c) {
  return evaluation::trace(position_of(fen)).terms[term][c];
}

TEST(Evaluation, APassedPawnIsWorthMoreTheFurtherItStands) {
  int previous = 0;
  for (int rank = 2; rank <= 7; ++rank) {
    std::string ranks[8] = {"1n5k", "8", "8", "8", "8", "8", "8", "1N5K"};
    ranks[8 - rank] = "4P3";
    std::string placement;
    for (const std::string& row : ranks) {
      placement += (placement.empty() ? "" : "/") + row;
    }
    const std::string fen = placement + " w - - 0 1";
    const int value = evaluation::evaluate(position_of(fen));
    if (rank > 2) {
      EXPECT_GT(value, previous) << fen;
    }
    EXPECT_GT(term_of(fen, evaluation::passed_pawns, position::white).eg, 0) << fen;
    previous = value;
  }
  // Blocked by a pawn on the next file, the pawn is no longer passed.
  EXPECT_EQ(
      term_of("1n5k/3p4/8/8/4P3/8/8/1N5K w - - 0 1", evaluation::passed_pawns, position::white),
      Score{});
}

TEST(Evaluation, ABrokenKingShelterIsWorseThanAnIntactOne) {
  // Each worse for white's king than the one before it.
  const Case shelters[] = {
      {"r4rk1/pppq1ppp/2n5/8/8/2N5/PPPQ1PPP/R4RK1 w - - 0 1", "intact"},
      {"r4rk1/pppq1ppp/2n5/8/6P1/2N5/PPPQ1P1P/R4RK1 w - - 0 1", "the g-pawn two squares on"},
      {"r4rk1/pppq1ppp/2n5/8/8/2N5/PPPQ1P2/R4RK1 w - - 0 1", "the g- and h-pawns gone"},
      {"r4rk1/ppp2ppp/2n5/8/8/2N4q/PPPQ1P2/R4RK1 w - - 0 1", "and a queen at its door"},
  };
  int previous = 0;
  for (const Case& s : shelters) {
    const int safety = term_of(s.fen, evaluation::king_safety, position::white).mg;
    if (&s != shelters) {
      EXPECT_LT(safety, previous) << s.what;
    }
    // Black's king, untouched, is as safe throughout.
    EXPECT_EQ(term_of(s.fen, evaluation::king_safety, position::black),
              term_of(shelters[0].fen, evaluation::king_safety, position::white))
        << s.what;
    previous = safety;
  }
}

TEST(Evaluation, TheBishopPairIsTwoBishopsOnSquaresOfBothColours) {
  struct Pair {
    const char* fen;
    bool white_pair;
    bool black_pair;
  };
  const Pair pairs[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, true},
      {"rnbqk1nr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, false},
      {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", true, false},    // c1 and f1: both colours
      {"4k3/8/8/8/8/8/8/2B1K1B1 w - - 0 1", false, false},  // c1 and g1: one colour
      {"2b1kb2/8/8/8/8/8/8/2B1KN2 w - - 0 1", false, true},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(term_of(p.fen, evaluation::bishops, position::white).eg > 0, p.white_pair) << p.fen;
    EXPECT_EQ(term_of(p.fen, evaluation::bishops, position::black).eg > 0, p.black_pair) << p.fen;
  }
}

TEST(Evaluation, ThePhaseCountsMinorsRooksAndQueens) {
  struct Phase {
    const char* fen;
    int phase;
  };
  const Phase phases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", evaluation::max_phase},
      {"8/5pk1/6p1/7p/7P/6P1/5PK1/8 w - - 0 1", 0},  // a pawn ending
      {"6k1/5ppp/2b5/8/8/2N5/r4PPP/3R2K1 w - - 0 1", 6},
      {"qqqqk3/8/8/8/8/8/8/QQQQK3 w - - 0 1", evaluation::max_phase},  // eight queens: capped
  };
  for (const Phase& p : phases) {
    const position::Position pos = position_of(p.fen);
    EXPECT_EQ(evaluation::phase(pos), p.phase) << p.fen;
    EXPECT_EQ(evaluation::trace(pos).phase, p.phase) << p.fen;
  }
}

// The numbers of a row of the table after its name.
std::vector<double> numbers(const std::string& row) {
  std::vector<double> found;
  std::istringstream fields(row.substr(row.find('|')));
  for (std::string field; fields >> field;) {
    if (field != "|") {
      found.push_back(std::stod(field));
    }
  }
  return found;
}

TEST(Evaluation, TheTraceTableSumsItsTermsToTheFinalEvaluation) {
  const std::string fen = "r1bq1rk1/pppnn1bp/3p2p1/3Ppp2/2P1P3/2N2P2/PP2BBPP/R2QNRK1 b - - 0 1";
  const position::Position pos = position_of(fen);
  const Trace trace = evaluation::trace(pos);
  std::istringstream text(evaluation::format_trace(trace));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  ASSERT_GT(lines.size(), 4u + evaluation::term_count);
  EXPECT_NE(lines[0].find("Term |    White    |    Black    |    Total"), std::string::npos);
  EXPECT_NE(lines[1].find("|   MG    EG  |   MG    EG  |   MG    EG"), std::string::npos);
  std::vector<double> sum(6, 0.0);
  for (int term = 0; term < evaluation::term_count; ++term) {
    const std::string& row = lines[3 + term];
    EXPECT_NE(row.find(evaluation::term_names[term]), std::string::npos) << row;
    const std::vector<double> values = numbers(row);
    ASSERT_EQ(values.size(), 6u) << row;
    for (int i = 0; i < 6; ++i) {
      sum[i] += values[i];
    }
    EXPECT_NEAR(values[4], values[0] - values[2], 0.011) << row;
    EXPECT_NEAR(values[5], values[1] - values[3], 0.011) << row;
  }
  const std::string& total_row = lines[4 + evaluation::term_count];
  ASSERT_NE(total_row.find("Total |"), std::string::npos) << total_row;
  const std::vector<double> total = numbers(total_row);
  ASSERT_EQ(total.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(total[i], sum[i], 0.011 * static_cast<int>(evaluation::term_count)) << i;
  }
  EXPECT_EQ(total[4], trace.total.mg / 100.0);
  EXPECT_EQ(total[5], trace.total.eg / 100.0);
  // The final line: the total tapered by the phase, for white, in pawns.
  const int tapered =
      (trace.total.mg * trace.phase + trace.total.eg * (evaluation::max_phase - trace.phase)) /
      evaluation::max_phase;
  EXPECT_EQ(trace.scale, evaluation::scale_normal);
  EXPECT_EQ(trace.value, tapered);
  EXPECT_EQ(-trace.value, evaluation::evaluate(pos));  // black to move
  char final_line[64];
  std::snprintf(final_line, sizeof final_line, "Final evaluation: %.2f (white side)",
                tapered / 100.0);
  EXPECT_EQ(lines.back(), final_line);
}

// The value for white, to move, of white's pieces with the lone black king
// on each square in turn.
std::vector<int> lone_king_values(const std::string& white_pieces,
                                  const std::vector<std::string>& squares) {
  std::vector<int> values;
  for (const std::string& square : squares) {
    std::string placement(64, '.');
    const auto put = [&](char piece, const std::string& at) {
      placement[8 * (7 - (at[1] - '1')) + (at[0] - 'a')] = piece;
    };
    std::istringstream pieces(white_pieces);
    for (std::string piece; pieces >> piece;) {
      put(piece[0], piece.substr(1));
    }
    put('k', square);
    std::string fen;
    for (int rank = 0; rank < 8; ++rank) {
      int empty = 0;
      for (int file = 0; file < 8; ++file) {
        const char c = placement[8 * rank + file];
        if (c == '.') {
          ++empty;
          continue;
        }
        if (empty != 0) fen += std::to_string(empty);
        empty = 0;
        fen += c;
      }
      if (empty != 0) fen += std::to_string(empty);
      fen += rank < 7 ? "/" : " w - - 0 1";
    }
    values.push_back(evaluation::evaluate(position_of(fen)));
  }
  return values;
}

TEST(Evaluation, ALoneKingIsWorseOffNearerTheEdgeOrTheBishopsCorner) {
  // King and rook: the lone king from the centre to the edge.
  const std::vector<int> rook = lone_king_values("Ka1 Rh2", {"e5", "e6", "e7", "e8"});
  // King, bishop (on dark squares) and knight: toward h8, a dark corner.
  const std::vector<int> mate = lone_king_values("Ka1 Be3 Nf3", {"d5", "e6", "f7", "g7", "h8"});
  for (const std::vector<int>* values : {&rook, &mate}) {
    for (std::size_t i = 1; i < values->size(); ++i) {
      EXPECT_GT((*values)[i], (*values)[i - 1]) << i;
    }
    EXPECT_GT(values->front(), 500);  // a win, whatever the square
  }
  // The light corner is no mate with a dark bishop: worse than the dark one
  // at the same distance from the bishop's king.
  EXPECT_LT(lone_king_values("Ka1 Be3 Nf3", {"a8"})[0], mate.back());
}

TEST(Evaluation, DrawishEndingsAreValuedNearerZeroThanTheirMaterial) {
  evaluation::Weights unscaled = evaluation::default_weights;
  unscaled.scale_opposite_bishops = unscaled.scale_opposite_bishops_with_pieces =
      unscaled.scale_minor_up_without_pawns = evaluation::scale_normal;
  const Case endings[] = {
      {"4k3/5p2/8/2b5/8/6P1/2B1P3/4K3 w - - 0 1", "opposite-coloured bishops, a pawn up"},
      {"4k3/5p2/8/2br4/8/6P1/2B1PR2/4K3 w - - 0 1", "opposite-coloured bishops and rooks"},
      {"8/8/3k4/3b4/8/8/3R4/3K4 w - - 0 1", "a rook against a bishop"},
      {"8/8/3k4/3p4/8/8/3N4/3K4 w - - 0 1", "a knight against a pawn"},
      {"8/8/3k4/8/8/8/3N4/2NK4 w - - 0 1", "two knights against a lone king"},
      {"8/8/8/4k3/4P3/8/4K3/8 b - - 0 1", "a pawn the lone king takes"},
      {"3k4/8/8/8/8/8/3KP3/8 w - - 0 1", "a pawn whose king is behind it"},
  };
  for (const Case& e : endings) {
    const position::Position pos = position_of(e.fen);
    const Trace trace = evaluation::trace(pos);
    const int material_edge =
        trace.terms[evaluation::material][0].eg - trace.terms[evaluation::material][1].eg;
    const int value = evaluation::evaluate(pos) * (pos.side_to_move() == position::white ? 1 : -1);
    EXPECT_GT(material_edge, 0) << e.what;
    EXPECT_LT(std::abs(value), material_edge / 2) << e.what;
    EXPECT_LE(std::abs(value), std::abs(evaluation::trace(pos, unscaled).value)) << e.what;
    EXPECT_LT(trace.scale, evaluation::scale_normal) << e.what;
  }
  // A won pawn ending keeps its value: the king on a key square.
  const Trace won = evaluation::trace(position_of("4k3/8/3K4/4P3/8/8/8/8 b - - 0 1"));
  EXPECT_EQ(won.scale, evaluation::scale_normal);
  EXPECT_GT(won.value, 100);
  // Without the material to mate on either side, a draw exactly.
  for (const char* fen :
       {"8/8/3k4/8/8/8/8/3K4 w - - 0 1", "8/8/3k4/8/8/8/3N4/3K4 w - - 0 1",
        "8/4b3/3k4/8/8/8/3B4/3K4 w - - 0 1", "8/8/3k4/8/8/8/3B4/2BK4 b - - 0 1"}) {
    EXPECT_EQ(evaluation::evaluate(position_of(fen)), 0) << fen;
  }
}

TEST(Evaluation, EveryWeightIsNamedOnceForATuner) {
  evaluation::Weights weights = evaluation::default_weights;
  std::set<std::string> names;
  std::size_t numbers = 0;
  evaluation::for_each_weight(weights, [&](const std::string& name, int& value) {
    EXPECT_TRUE(names.insert(name).second) << name;
    ++numbers;
    value = 0;
  });
  // The table is ints alone, every one of them visited.
  EXPECT_EQ(numbers * sizeof(int), sizeof(evaluation::Weights));
  // With every weight 0, nothing is worth anything but where the endgame
  // rules value a position, from the table too.
  for (const char* fen : game_positions) {
    EXPECT_EQ(evaluation::evaluate(position_of(fen), weights), 0) << fen;
  }
  EXPECT_EQ(evaluation::evaluate(position_of("8/8/8/4k3/8/8/8/R3K3 w - - 0 1"), weights), 0);
}

}  // namespace
