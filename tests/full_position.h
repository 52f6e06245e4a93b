// Test helpers for the full-chess position: a game read from a FEN, and a
// position's FEN for a failure's message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "notation/fen.h"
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
