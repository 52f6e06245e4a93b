// Test helpers for the full-chess position: a game read from a FEN, a
// position's FEN for a failure's message, and seeded random games.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "notation/fen.h"
#include "position/movegen.h"
#include "position/position.h"
#include "rules/rules.h"

// The game of fen, read as Chess960 writes castling where chess960 says;
// a FEN the reader refuses fails the test, and gives the start, so that
// the test may go on.
inline rules::Game game_of(const std::string& fen, bool chess960 = false) {
  rules::Game game;
  game.chess960 = chess960;
  if (const std::string why = notation::read_fen(fen, game); !why.empty()) {
    ADD_FAILURE() << fen << ": " << why;
    return rules::start_game();
  }
  return game;
}

// A position, for a failure's message: its game's FEN.
inline std::string fen_of(const position::Position& pos) { return notation::write_fen(pos.game()); }

// Where the random games begin: the start, "Kiwipete", a Chess960
// middlegame, kings and rooks on Chess960's files, and pawns about to
// promote on both sides.
inline constexpr const char* random_game_starts[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1",
    "8/PPPPPP2/6k1/8/8/1K6/2pppppp/8 w - - 0 1",
};

// The moves of a random game from pos, each chosen by random among the
// legal ones: up to plies of them, fewer where the game ends in mate or
// stalemate.
inline std::vector<position::Move> random_line(position::Position pos, std::mt19937& random,
                                               int plies) {
  std::vector<position::Move> line;
  for (int ply = 0; ply < plies; ++ply) {
    const position::MoveList<position::legal> moves(pos);
    if (moves.size() == 0) {
      break;
    }
    const position::Move move = *(moves.begin() + random() % moves.size());
    pos.do_move(move);
    line.push_back(move);
  }
  return line;
}
