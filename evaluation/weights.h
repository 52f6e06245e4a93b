// The evaluation's weights, every one of them in one table: Score (a
// middlegame and an endgame value, in centipawns), Weights (each term's
// values as named fields), the default table (set by hand, which won its
// games against every table the tuner gave), and for_each_weight, which names every
// number of a table in turn so that a tuner can walk them all. Read-only
// for everyone but a tuner, which changes its own copy of a table.
#pragma once

#include <array>
#include <string>

namespace evaluation {

// A value for the middlegame and one for the endgame, tapered by the phase.
struct Score {
  int mg = 0;
  int eg = 0;

  constexpr Score& operator+=(Score s) {
    mg += s.mg;
    eg += s.eg;
    return *this;
  }
  constexpr Score& operator-=(Score s) {
    mg -= s.mg;
    eg -= s.eg;
    return *this;
  }
  friend constexpr Score operator+(Score a, Score b) { return a += b; }
  friend constexpr Score operator-(Score a, Score b) { return a -= b; }
  friend constexpr Score operator-(Score s) { return {-s.mg, -s.eg}; }
  friend constexpr Score operator*(Score s, int n) { return {s.mg * n, s.eg * n}; }
  friend constexpr bool operator==(Score, Score) = default;
};

// The scale of the endgame part: 64 keeps it whole, 0 makes it a draw.
inline constexpr int scale_normal = 64;

// Every weight of the evaluation. Tables by piece type are indexed by
// position::PieceType (pawn 1 to king 6; 0 unused); tables by rank by the
// rank seen from the pawn's own side (0 its first rank, 7 its last).
struct Weights {
  std::array<Score, 7> piece_value;
  // Piece-square tables for white, symmetric between the queen's and the
  // king's side: index 4 * rank + the file's distance from the a or h file.
  std::array<std::array<Score, 32>, 7> piece_square;

  // Pawn structure.
  Score isolated;
  Score doubled;
  Score backward;
  std::array<Score, 8> connected;  // supported or beside another pawn, by rank
  // Passed pawns: by rank; with nothing on the squares ahead, by rank; and
  // per square of a king's distance to the square ahead of the pawn, times
  // the pawn's rank less 2 (from the fourth rank on).
  std::array<Score, 8> passed;
  std::array<Score, 8> passed_free_path;
  Score passed_own_king_distance;
  Score passed_enemy_king_distance;

  // Mobility by the number of squares reached.
  std::array<Score, 9> knight_mobility;
  std::array<Score, 14> bishop_mobility;
  std::array<Score, 15> rook_mobility;
  std::array<Score, 28> queen_mobility;

  Score bishop_pair;
  Score rook_open_file;
  Score rook_half_open_file;

  // King safety, on the king's file and the two beside it: a pawn of its
  // own one or two ranks ahead of it, none there, no pawn of its own on the
  // file, no pawn at all; each square of the king's zone a piece attacks,
  // by the piece's type; and by the number of pieces attacking the zone.
  Score shield_near;
  Score shield_far;
  Score shield_missing;
  Score king_half_open_file;
  Score king_open_file;
  std::array<Score, 7> king_zone_attack;
  std::array<Score, 8> king_attackers;

  Score tempo;

  // Endgame knowledge, in centipawns and sixty-fourths of the endgame part.
  int known_win;               // a won ending without pawns, beyond its material
  int mate_edge;               // per step of the lone king from the centre
  int mate_kings;              // per step the kings are closer (of seven)
  int mate_corner;             // king, bishop and knight: per step nearer the bishop's corner
  int scale_opposite_bishops;  // with pawns only
  int scale_opposite_bishops_with_pieces;  // with other pieces too
  int scale_minor_up_without_pawns;        // no more than a minor piece up, no pawn
};

namespace detail {

// The centre's distance of a piece-square table's index: 0 in a corner, 6
// on the four centre squares.
constexpr int centrality(int index) {
  const int rank = index / 4;
  return index % 4 + (rank < 4 ? rank : 7 - rank);
}

template <std::size_t n>
constexpr std::array<Score, n> linear(int centre, Score step) {
  std::array<Score, n> table{};
  for (int i = 0; i < static_cast<int>(n); ++i) {
    table[i] = step * (i - centre);
  }
  return table;
}

// The weights set by hand, which the tuner starts from (HACKING.md says
// why they are the default): smooth piece-square tables by the centre's
// distance and the rank, linear mobility, and each term's usual size. A
// table the tuner prints, tuned_weights(), goes beside them, and becomes
// the default only where games show it plays better.
constexpr Weights hand_set_weights() {
  Weights w{};
  w.piece_value = {{{}, {80, 100}, {320, 300}, {330, 320}, {480, 540}, {950, 1000}, {}}};
  for (int i = 0; i < 32; ++i) {
    const int rank = i / 4;
    const int file = i % 4;  // 0 on the a and h files, 3 on the d and e files
    const int centre = centrality(i) - 3;
    const bool pawn_rank = rank > 0 && rank < 7;
    w.piece_square[1][i] =
        pawn_rank ? Score{(rank - 1) * 3 + (file >= 2 && rank >= 3 ? 8 : 0), (rank - 1) * 4}
                  : Score{};
    w.piece_square[2][i] = {centre * 8, centre * 6};
    w.piece_square[3][i] = {centre * 4, centre * 3};
    w.piece_square[4][i] = {(rank == 6 ? 15 : 0) + (file >= 2 ? 3 : 0), rank == 6 ? 10 : 0};
    w.piece_square[5][i] = {centre * 2, centre * 4};
    constexpr int back_rank[4] = {10, 20, 0, -10};
    w.piece_square[6][i] = {rank == 0 ? back_rank[file] : -15 - 10 * (rank < 5 ? rank : 5),
                            centre * 10};
  }
  w.isolated = {-10, -15};
  w.doubled = {-10, -25};
  w.backward = {-8, -12};
  w.connected = {{{}, {}, {4, 2}, {6, 4}, {10, 8}, {18, 16}, {30, 30}, {}}};
  w.passed = {{{}, {5, 10}, {5, 12}, {10, 20}, {25, 40}, {50, 80}, {90, 140}, {}}};
  w.passed_free_path = {{{}, {}, {}, {0, 5}, {5, 12}, {10, 25}, {20, 45}, {}}};
  w.passed_own_king_distance = {0, -2};
  w.passed_enemy_king_distance = {0, 5};
  w.knight_mobility = linear<9>(4, {6, 5});
  w.bishop_mobility = linear<14>(6, {5, 5});
  w.rook_mobility = linear<15>(7, {3, 6});
  w.queen_mobility = linear<28>(13, {2, 3});
  w.bishop_pair = {30, 50};
  w.rook_open_file = {25, 10};
  w.rook_half_open_file = {12, 5};
  w.shield_near = {12, 0};
  w.shield_far = {6, 0};
  w.shield_missing = {-15, 0};
  w.king_half_open_file = {-10, 0};
  w.king_open_file = {-20, 0};
  w.king_zone_attack = {{{}, {}, {-6, 0}, {-6, 0}, {-8, 0}, {-12, 0}, {}}};
  w.king_attackers = {{{}, {}, {-10, 0}, {-25, 0}, {-45, 0}, {-65, 0}, {-80, 0}, {-90, 0}}};
  w.tempo = {20, 10};
  w.known_win = 1000;
  w.mate_edge = 20;
  w.mate_kings = 10;
  w.mate_corner = 25;
  w.scale_opposite_bishops = 24;
  w.scale_opposite_bishops_with_pieces = 48;
  w.scale_minor_up_without_pawns = 4;
  return w;
}

template <typename Number, typename Visit>
void visit_score(const std::string& name, Number& score, Visit& visit) {
  visit(name + ".mg", score.mg);
  visit(name + ".eg", score.eg);
}

template <typename Table, typename Visit>
void visit_table(const std::string& name, Table& table, Visit& visit) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    visit_score(name + "[" + std::to_string(i) + "]", table[i], visit);
  }
}

}  // namespace detail

inline constexpr Weights default_weights = detail::hand_set_weights();

// Calls visit(name, number) for every number of weights (an int&, or a
// const int& for a const table), in a fixed order, named as
// "field[index].mg" or "field.eg" say: what a tuner walks. The entries no
// position reads (piece type 0, the king's value, pawns on their first and
// last ranks) are visited too, so that none is left out; changing them
// changes nothing.
template <typename W, typename Visit>
void for_each_weight(W& weights, Visit visit) {
  using detail::visit_score;
  using detail::visit_table;
  visit_table("piece_value", weights.piece_value, visit);
  for (std::size_t type = 0; type < weights.piece_square.size(); ++type) {
    visit_table("piece_square[" + std::to_string(type) + "]", weights.piece_square[type], visit);
  }
  visit_score("isolated", weights.isolated, visit);
  visit_score("doubled", weights.doubled, visit);
  visit_score("backward", weights.backward, visit);
  visit_table("connected", weights.connected, visit);
  visit_table("passed", weights.passed, visit);
  visit_table("passed_free_path", weights.passed_free_path, visit);
  visit_score("passed_own_king_distance", weights.passed_own_king_distance, visit);
  visit_score("passed_enemy_king_distance", weights.passed_enemy_king_distance, visit);
  visit_table("knight_mobility", weights.knight_mobility, visit);
  visit_table("bishop_mobility", weights.bishop_mobility, visit);
  visit_table("rook_mobility", weights.rook_mobility, visit);
  visit_table("queen_mobility", weights.queen_mobility, visit);
  visit_score("bishop_pair", weights.bishop_pair, visit);
  visit_score("rook_open_file", weights.rook_open_file, visit);
  visit_score("rook_half_open_file", weights.rook_half_open_file, visit);
  visit_score("shield_near", weights.shield_near, visit);
  visit_score("shield_far", weights.shield_far, visit);
  visit_score("shield_missing", weights.shield_missing, visit);
  visit_score("king_half_open_file", weights.king_half_open_file, visit);
  visit_score("king_open_file", weights.king_open_file, visit);
  visit_table("king_zone_attack", weights.king_zone_attack, visit);
  visit_table("king_attackers", weights.king_attackers, visit);
  visit_score("tempo", weights.tempo, visit);
  visit("known_win", weights.known_win);
  visit("mate_edge", weights.mate_edge);
  visit("mate_kings", weights.mate_kings);
  visit("mate_corner", weights.mate_corner);
  visit("scale_opposite_bishops", weights.scale_opposite_bishops);
  visit("scale_opposite_bishops_with_pieces", weights.scale_opposite_bishops_with_pieces);
  visit("scale_minor_up_without_pawns", weights.scale_minor_up_without_pawns);
}

}  // namespace evaluation
