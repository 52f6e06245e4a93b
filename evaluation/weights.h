// The evaluation's weights, every one of them in one table: Score (a
// middlegame and an endgame value, in centipawns), Weights (each term's
// values as named fields), the default table (the tuner's output, from
// chess-uci's own games), and for_each_weight, which names every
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

// The weights build/tune gave, tuned by Texel's method on chess-uci's own
// games from hand-set values (HACKING.md says how): its output, pasted
// whole. Each field as for_each_weight visits it.
constexpr Weights tuned_weights() {
  Weights w{};
  w.piece_value = {{{0, 0}, {68, 96}, {296, 276}, {322, 344}, {456, 516}, {942, 976}, {0, 0}}};
  w.piece_square[0] = {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                        {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                        {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                        {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};
  w.piece_square[1] = {{{0, 0},   {0, 0},   {0, 0},     {0, 0},    {-8, -24}, {8, 8},    {8, 24},
                        {-24, 8}, {-5, 0},  {-13, -20}, {-1, -20}, {27, 4},   {-2, -16}, {-18, -16},
                        {22, 32}, {38, 32}, {17, 28},   {17, -12}, {-7, 36},  {21, 36},  {36, 32},
                        {36, 32}, {44, -8}, {44, 40},   {-9, -4},  {23, 44},  {-1, -4},  {47, 44},
                        {0, 0},   {0, 0},   {0, 0},     {0, 0}}};
  w.piece_square[2] = {
      {{-48, -42}, {-40, -36}, {16, 18}, {-24, -24}, {-8, -36},  {16, -30}, {-8, -24},  {32, 14},
       {0, 18},    {24, -24},  {16, 30}, {16, -12},  {24, 0},    {32, 30},  {8, -12},   {28, 10},
       {-8, -24},  {0, 30},    {8, -12}, {32, -6},   {-32, -30}, {24, -24}, {32, -18},  {40, 36},
       {8, 12},    {16, 18},   {0, -24}, {16, -18},  {0, -42},   {8, 12},   {-32, -30}, {24, -24}}};
  w.piece_square[3] = {
      {{12, 15},   {-32, -30}, {-20, -11}, {-24, 24},  {16, 18},  {12, 21},  {-24, -8}, {20, -21},
       {20, 21},   {-8, 16},   {-4, 27},   {32, 22},   {4, 0},    {28, 27},  {20, 30},  {-12, -15},
       {24, 24},   {-4, -21},  {32, 30},   {16, 33},   {20, 21},  {-24, 24}, {12, -21}, {32, 30},
       {-32, -30}, {-12, 21},  {-8, 8},    {-20, -21}, {-20, 15}, {-32, 2},  {8, 1},    {24, -24}}};
  w.piece_square[4] = {
      {{-16, -24}, {-16, -24}, {-5, -8},  {7, -8},    {0, -24},   {24, -24}, {11, -24},  {27, 24},
       {-12, -24}, {-24, -24}, {-21, 8},  {-21, -24}, {-24, -24}, {24, -8},  {-21, -24}, {19, 0},
       {-24, 0},   {-24, -24}, {11, -16}, {-21, 24},  {-12, 16},  {24, 4},   {-21, -24}, {27, 24},
       {-9, -14},  {39, 34},   {34, 34},  {42, 34},   {24, -24},  {-24, -8}, {-21, 24},  {-21, 8}}};
  w.piece_square[5] = {{{18, -36},  {12, -32},  {22, -4},   {-8, 24},   {-28, -32}, {-26, -28},
                        {24, 24},   {26, 28},   {-18, -28}, {-24, -24}, {6, -20},   {-4, 0},
                        {16, -24},  {0, 28},    {20, 20},   {-18, -12}, {-24, -8},  {26, 12},
                        {-20, 32},  {-18, 36},  {6, 20},    {24, -8},   {-22, -20}, {20, 0},
                        {-20, -24}, {-26, -28}, {-24, -24}, {-22, 20},  {-30, -36}, {-4, -32},
                        {22, 8},    {-24, -24}}};
  w.piece_square[6] = {{{34, -46},  {20, -20}, {-8, 14},   {-26, -24}, {-1, 4},    {-1, -34},
                        {-49, 24},  {-33, 34}, {-59, -34}, {-11, 24},  {-59, -14}, {-59, 44},
                        {-29, 24},  {-69, -6}, {-53, 44},  {-69, 6},   {-63, 24},  {-79, 34},
                        {-39, 28},  {-31, 54}, {-89, -34}, {-41, 24},  {-41, 34},  {-89, -4},
                        {-41, 4},   {-41, 14}, {-41, 24},  {-89, 34},  {-41, -6},  {-41, 4},
                        {-89, -34}, {-41, 24}}};
  w.isolated = {-10, -17};
  w.doubled = {-14, -1};
  w.backward = {16, -36};
  w.connected = {{{0, 0}, {-8, -8}, {4, 4}, {6, -12}, {34, 12}, {42, 40}, {54, 54}, {0, 0}}};
  w.passed = {{{0, 0}, {-11, 2}, {-11, 4}, {-14, 4}, {9, 16}, {74, 104}, {78, 148}, {0, 0}}};
  w.passed_free_path = {
      {{0, 0}, {-16, 0}, {24, -2}, {-24, -7}, {5, 20}, {34, 49}, {28, 69}, {0, 0}}};
  w.passed_own_king_distance = {0, -2};
  w.passed_enemy_king_distance = {-8, 5};
  w.knight_mobility = {{{-48, -12},
                        {-10, -23},
                        {-28, -34},
                        {-6, 3},
                        {16, 12},
                        {18, -19},
                        {4, 2},
                        {30, -9},
                        {24, -4}}};
  w.bishop_mobility = {{{-46, -22},
                        {-37, -17},
                        {-4, -16},
                        {9, 9},
                        {6, 6},
                        {-5, -29},
                        {-24, 0},
                        {-19, -19},
                        {18, 34},
                        {31, 7},
                        {12, 20},
                        {17, 1},
                        {22, 22},
                        {11, 11}}};
  w.rook_mobility = {{{-45, -66},
                      {-18, -28},
                      {-7, -30},
                      {-8, -48},
                      {-17, -10},
                      {-2, -36},
                      {-27, -14},
                      {16, 0},
                      {11, -2},
                      {10, -12},
                      {33, 10},
                      {36, 16},
                      {39, 54},
                      {34, 52},
                      {-3, 18}}};
  w.queen_mobility = {{{-42, -63}, {-28, -12}, {-6, -9},   {-4, -54}, {-26, -19}, {-32, -48},
                       {-16, -45}, {-20, -18}, {-26, -19}, {-4, -36}, {-6, -1},   {12, -14},
                       {-18, 21},  {0, -8},    {-6, 27},   {6, -18},  {2, -15},   {20, -12},
                       {34, -9},   {-12, -6},  {38, -3},   {-8, 0},   {42, 3},    {28, 22},
                       {18, 57},   {0, 12},    {50, 63},   {4, 18}}};
  w.bishop_pair = {22, 74};
  w.rook_open_file = {49, -14};
  w.rook_half_open_file = {-12, 29};
  w.shield_near = {24, -16};
  w.shield_far = {-2, -8};
  w.shield_missing = {-11, 0};
  w.king_half_open_file = {6, 24};
  w.king_open_file = {-44, -16};
  w.king_zone_attack = {{{0, 0}, {0, 0}, {-18, 16}, {-10, 0}, {-16, 24}, {-14, 2}, {0, 0}}};
  w.king_attackers = {
      {{-8, -24}, {0, -24}, {-6, 16}, {-1, -24}, {-49, -24}, {-89, -16}, {-104, -24}, {-114, 0}}};
  w.tempo = {-4, 18};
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

inline constexpr Weights default_weights = detail::tuned_weights();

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
