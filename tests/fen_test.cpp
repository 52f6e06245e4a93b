// Reading and writing positions as FEN.
#include "notation/fen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "rules/rules.h"

namespace {

TEST(Fen, InitialPositionReadsAsTheSetUp) {
  ASSERT_EQ(notation::read_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), "");
  std::int8_t read[128];
  std::memcpy(read, engine::board, sizeof read);
  engine::set_up();
  EXPECT_EQ(std::memcmp(read, engine::board, sizeof read), 0);
  EXPECT_EQ(notation::write_fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w");
}

TEST(Fen, WritesWhatItReads) {
  for (const char* fen : {"k1r4r/8/8/8/8/3n4/6P1/2N4K w", "8/8/4k3/8/2Q5/8/1p6/1K6 b",
                          "r3k2r/1pp2ppp/8/3Pp3/8/8/PPP2PPP/R3K2R w"}) {
    ASSERT_EQ(notation::read_fen(fen), "") << fen;
    EXPECT_EQ(notation::write_fen(), fen);
  }
}

TEST(Fen, RefusesImpossiblePositionsAndKeepsTheOldOne) {
  struct Case {
    const char* fen;
    const char* why;
  };
  const Case cases[] = {
      {"", "not eight ranks"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w", "not eight ranks"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w", "more than eight ranks"},
      {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "rank 7 does not have eight squares"},
      {"rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "rank 7 does not have eight squares"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w", "rank 1 does not have eight squares"},
      {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w", "unknown letter '9'"},
      {"rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "unknown letter 'x'"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "side to move is not w or b"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x", "side to move is not w or b"},
      {"rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "not exactly one king a side"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w", "not exactly one king a side"},
      {"P3k3/8/8/8/8/8/8/4K3 w", "pawn on a8"},
      {"4k3/8/8/8/8/8/8/4K2p b", "pawn on h1"},
      {"4k3/8/8/8/8/8/8/4R1K1 w", "side not to move is in check"},
  };
  for (const Case& c : cases) {
    engine::set_up();
    EXPECT_EQ(notation::read_fen(c.fen), c.why) << c.fen;
    EXPECT_EQ(notation::write_fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w") << c.fen;
  }
}

TEST(Fen, ReadsAndWritesCastlingEnPassantAndCounters) {
  struct Case {
    const char* fen;
    const char* why;      // "" when the FEN is read
    const char* written;  // the whole FEN written back, when read
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 17", "", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 17"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b qkQK", "", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w", "", "r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K2R w KQ - 0 1", "castling right Q without its king and rook", ""},
      {"4k3/8/8/8/8/8/8/3K3R w K - 0 1", "castling right K without its king and rook", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KK - 0 1", "castling field is not - or some of KQkq", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", "castling field is not - or some of KQkq", ""},
      // The en-passant square is written only when it can be taken on.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2"},
      {"4k3/8/8/3p4/8/8/8/4K3 w - d6 0 2", "", "4k3/8/8/3p4/8/8/8/4K3 w - - 0 2"},
      {"4k3/8/8/8/4Pp2/8/8/4K3 b - e3 0 1", "", "4k3/8/8/8/4Pp2/8/8/4K3 b - e3 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - d6 0 1", "no pawn has just passed the en-passant square", ""},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 1", "no pawn has just passed the en-passant square", ""},
      {"4k3/3n4/8/3pP3/8/8/8/4K3 w - d6 0 1", "no pawn has just passed the en-passant square", ""},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - x9 0 1", "no pawn has just passed the en-passant square", ""},
      {"4k3/8/8/8/8/8/8/4K3 w - - x 1", "move counters are not numbers", ""},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 -1", "move counters are not numbers", ""},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1 extra", "more than six fields", ""},
  };
  for (const Case& c : cases) {
    engine::set_up();
    rules::GameState state = rules::start_state;
    EXPECT_EQ(notation::read_fen(c.fen, state), c.why) << c.fen;
    if (*c.why == 0) {
      EXPECT_EQ(notation::write_fen(state), c.written) << c.fen;
    } else {
      EXPECT_EQ(notation::write_fen(state),
                "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
          << c.fen;
    }
  }
}

}  // namespace
