// Reading and writing positions as FEN.
#include "notation/fen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "rules/rules.h"

namespace {

// Three sources of the starting position have to agree: the FEN reader, rules::start_game and the
// engine's own set-up.
TEST(Fen, InitialPositionReadsAsTheSetUp) {
  rules::Game game;
  ASSERT_EQ(notation::read_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", game),
            "");
  EXPECT_TRUE(game == rules::start_game());
  engine::set_up();
  // This compares raw bytes, so it holds only while the game and the engine lay out their boards
  // alike.
  EXPECT_EQ(std::memcmp(game.board, engine::board, sizeof game.board), 0);
  EXPECT_EQ(game.side, engine::side);
  EXPECT_EQ(notation::write_fen(game), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
}

// These FENs stop after the side to move, and the fields left out come back as "- - 0 1". The
// third has kings and rooks on their home squares and pawns side by side on d5 and e5, yet neither
// castling rights nor an en-passant square may be inferred from that.
TEST(Fen, WritesWhatItReads) {
  for (const char* fen : {"k1r4r/8/8/8/8/3n4/6P1/2N4K w", "8/8/4k3/8/2Q5/8/1p6/1K6 b",
                          "r3k2r/1pp2ppp/8/3Pp3/8/8/PPP2PPP/R3K2R w"}) {
    rules::Game game;
    ASSERT_EQ(notation::read_fen(fen, game), "") << fen;
    EXPECT_EQ(notation::write_fen(game), std::string(fen) + " - - 0 1");
  }
}

TEST(Fen, RefusesImpossiblePositionsAndKeepsTheOldOne) {
  struct Case {
    const char* fen;
    const char* why;
  };
  // Ranks are numbered from the top of the FEN, so the second group is rank 7. The empty string
  // lacks a side to move too, but the complaint about the ranks comes first. In the last case the
  // rook on e1 attacks the king on e8 along an open file with White to move, so White could take
  // the king.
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
    // The game starts from a known position in each case, so that a refused FEN which had written
    // part of itself would show in the second check.
    rules::Game game = rules::start_game();
    EXPECT_EQ(notation::read_fen(c.fen, game), c.why) << c.fen;
    EXPECT_TRUE(game == rules::start_game()) << c.fen;
  }
}

// Check is told by the rules, not by a search: a node limit, which stops
// every search at once, changes nothing, and no search call is counted.
TEST(Fen, TellsCheckWithoutSearching) {
  struct Case {
    const char* fen;
    const char* why;
  };
  // Several cases come in pairs that differ in one thing: the side to move, a knight on e7 that
  // blocks the rook's file, or a pawn on d7, which attacks e8, against one on e7, which does not.
  // In the last, the two kings stand next to each other.
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/4R1K1 w", "side not to move is in check"},
      {"4k3/8/8/8/8/8/8/4R1K1 b", ""},  // the side to move may be in check
      {"4k3/4n3/8/8/8/8/8/4R1K1 w", ""},
      {"4k3/8/3N4/8/8/8/8/6K1 w", "side not to move is in check"},
      {"4k3/3P4/8/8/8/8/8/6K1 w", "side not to move is in check"},
      {"4k3/4P3/8/8/8/8/8/6K1 w", ""},  // a pawn takes only diagonally
      {"6k1/8/8/8/8/8/5p2/4K3 b", "side not to move is in check"},
      {"6k1/8/8/8/8/8/5p2/4K3 w", ""},
      {"8/8/8/8/8/8/5k2/6K1 w", "side not to move is in check"},
  };
  for (const std::uint64_t limit : {engine::no_node_limit, std::uint64_t{0}}) {
    // The limit is a global of the engine. The checks below are EXPECTs, which carry on after a
    // failure, so the line that restores it is still reached; an ASSERT would return early and
    // leave later tests in this process with a limit of 0.
    engine::node_limit = limit;
    for (const Case& c : cases) {
      rules::Game game;
      const std::uint64_t calls = engine::search_calls;
      EXPECT_EQ(notation::read_fen(c.fen, game), c.why) << c.fen << " limit " << limit;
      EXPECT_EQ(engine::search_calls, calls) << c.fen;
    }
  }
  engine::node_limit = engine::no_node_limit;
}

TEST(Fen, ReadsAndWritesCastlingEnPassantAndCounters) {
  struct Case {
    const char* fen;
    const char* why;      // "" when the FEN is read
    const char* written;  // the whole FEN written back, when read
  };
  // Rights are read in any order and written as KQkq. KH is refused like KK, since both letters
  // name the rook on h1, and E names the king's own file. An en-passant square needs a pawn that
  // can have just made its double step: with a knight on d7, the pawn on d5 cannot have come from
  // there. Without a white pawn to take on d6, the square is accepted but written as a dash.
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 17", "", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 17"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b qkQK", "", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w", "", "r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K2R w KQ - 0 1", "castling right Q without its king and rook", ""},
      {"4k3/8/8/8/8/8/4K3/7R w K - 0 1", "castling right K without its king and rook", ""},
      {"4k3/8/8/8/8/8/8/R3K3 w H - 0 1", "castling right H without its king and rook", ""},
      {"4k3/8/8/8/8/8/8/R3K3 w E - 0 1", "castling right E without its king and rook", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KK - 0 1",
       "castling field is not - or some of KQkq and the rooks' files", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KH - 0 1",
       "castling field is not - or some of KQkq and the rooks' files", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Kx - 0 1",
       "castling field is not - or some of KQkq and the rooks' files", ""},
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
    // The start position holds all four castling rights, so a FEN without a castling field also
    // shows that reading clears the old ones.
    rules::Game state = rules::start_game();
    EXPECT_EQ(notation::read_fen(c.fen, state), c.why) << c.fen;
    if (*c.why == 0) {
      EXPECT_EQ(notation::write_fen(state), c.written) << c.fen;
    } else {
      // The whole FEN is compared, so a refusal must leave the rights, the en-passant square and
      // the counters alone as well as the board.
      EXPECT_EQ(notation::write_fen(state),
                "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
          << c.fen;
    }
  }
}

// Chess960's castling fields: X-FEN (KQkq for the outermost rook, a file's
// letter for another) and Shredder-FEN (the files' letters), written back
// as X-FEN in full chess and as Shredder-FEN in Chess960.
TEST(Fen, ReadsAndWritesChess960CastlingFields) {
  struct Case {
    const char* fen;
    const char* x_fen;     // the castling field written back in full chess
    const char* shredder;  // and in Chess960
    // The order is White's king side and queen side, then Black's, with file a as 0. A side
    // without the right keeps the usual 7 or 0: "Be" gives {7, 1, 4, 0}, from the rooks on b1 and
    // e8.
    std::array<int, 4> rook_files;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "KQkq", "HAha", {7, 0, 7, 0}},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", "KQkq", "HAha", {7, 0, 7, 0}},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
       "KQkq",
       "HFhf",
       {7, 5, 7, 5}},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9",
       "KQkq",
       "HFhf",
       {7, 5, 7, 5}},
      // Kings on c, rooks beside them and farther off.
      {"1rk1r3/8/8/8/8/8/8/1RKR4 b Be - 0 1", "Qk", "Be", {7, 1, 4, 0}},
      // Two rooks on the h side: the inner one needs its file's letter.
      {"4k3/8/8/8/8/8/8/4KR1R w F - 0 1", "F", "F", {5, 0, 7, 0}},
      {"4k3/8/8/8/8/8/8/4KR1R w K - 0 1", "K", "H", {7, 0, 7, 0}},
  };
  for (const Case& c : cases) {
    for (const bool chess960 : {false, true}) {
      rules::Game state;
      // The mode is set before reading, and reading has to keep it. It must not change which rooks
      // are found, only how the field is written.
      state.chess960 = chess960;
      ASSERT_EQ(notation::read_fen(c.fen, state), "") << c.fen;
      EXPECT_TRUE(state.chess960 == chess960) << c.fen;
      EXPECT_EQ(state.castling_rook_files, c.rook_files) << c.fen;
      const std::string written = notation::write_fen(state);
      // The castling field starts after the second space. In "1rk1r3/8/8/8/8/8/8/1RKR4 b Be - 0 1"
      // the spaces are at 24 and 26, so the field starts at 27 and, with the next space at 29, is
      // two characters long.
      const std::size_t field = written.find(' ', written.find(' ') + 1) + 1;
      EXPECT_EQ(written.substr(field, written.find(' ', field) - field),
                chess960 ? c.shredder : c.x_fen)
          << c.fen;
    }
  }
}

}  // namespace
