// The benchmark positions: a dozen positions from real play, from the
// opening to the endgame, on which chess-uci's bench searches and the
// engine's move choice is timed and its search tree pinned by a node count.
#pragma once

#include "notation/fen.h"
#include "rules/rules.h"

namespace bench {

inline constexpr const char* bench_positions[] = {
    // Openings
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
    "r1bqkbnr/1ppp1ppp/p1n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R w",
    "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w",
    "rnbqkb1r/ppp2ppp/4pn2/3p2B1/2PP4/2N5/PP2PPPP/R2QKBNR b",
    // Middlegames with queens
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w",
    "r1bq1rk1/pppnn1bp/3p2p1/3Ppp2/2P1P3/2N2P2/PP2BBPP/R2QNRK1 w",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 w",
    "r1b1k2r/ppppqppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP1QPPP/R1B1K2R b",
    // Endgames
    "8/5pk1/6p1/7p/7P/6P1/3q1PK1/4Q3 w",
    "6k1/5ppp/8/8/8/8/r4PPP/3R2K1 w",
    "8/p4k2/1p1b4/8/2N2P2/5K2/PP6/8 b",
    // Promotions pending on both sides
    "8/1P4k1/8/8/8/8/5p2/3K4 w",
};

// The game of a benchmark position. Every benchmark position reads (the
// node count's test reads each), so none is refused here.
inline rules::Game bench_game(const char* fen) {
  rules::Game game;
  notation::read_fen(fen, game);
  return game;
}

}  // namespace bench
