// How strongly chess-uci plays: the levels of the "Skill Level" option, what
// a level makes of a search (how deep it may go, which of its best root
// moves it plays), and the Elo ratings of "UCI_Elo" mapped onto the levels.
// Pure functions, for the UCI loop, the search and the tests; the tables
// below are the only place the levels are defined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>

namespace control {

inline constexpr int weakest_level = 0;
// Full strength: no depth cap, and always the best move, as without levels.
inline constexpr int strongest_level = 20;

// The depth cap of a level without one.
inline constexpr int uncapped = std::numeric_limits<int>::max();

// What a level does to a search.
struct Level {
  int depth;   // the deepest depth it may search
  int margin;  // how far below the best root score (pawn 1) a move it plays may score
};

// The levels, weakest first. The lowest levels search one to three plies
// and play any root move that loses at most their margin against the best,
// drawn at random, so that a beginner can win; above them a level only caps
// the depth, and plays the best move.
// clang-format off
inline constexpr Level levels[strongest_level + 1] = {
    {1, 3}, {1, 2}, {2, 2}, {2, 1}, {3, 1},  // levels 0 to 4
    {3, 0}, {3, 0}, {4, 0}, {4, 0}, {4, 0},  // 5 to 9
    {5, 0}, {5, 0}, {5, 0}, {6, 0}, {6, 0},  // 10 to 14
    {6, 0}, {7, 0}, {7, 0}, {8, 0}, {9, 0},  // 15 to 19
    {uncapped, 0},                           // 20
};
// clang-format on

// The Level of level, which is taken into weakest_level..strongest_level.
Level level_of(int level);

// The deepest depth a search at level may reach: uncapped at the strongest
// level.
inline int depth_cap(int level) { return level_of(level).depth; }

// The root move to play at level: an index into ranked, the scores of the
// root moves best first (in the engine's material units, as the search
// ranks them; not empty). Index 0 at every level without a margin. At the
// others, a draw among the moves whose scores lie within the level's margin
// of the best, each as likely as the next: the same scores, level and seed
// give the same index. Only those scores need be exact: a move outside the
// margin may be given any lower score.
std::size_t pick(std::span<const int> ranked, int level, std::uint64_t seed);

// A playing strength and the level that plays it.
struct EloLevel {
  int elo;
  int level;
};

// UCI_Elo's range and its levels, by rating: a rating between two of them
// gets the level between theirs in proportion, rounded down. Measured in
// games at 10 s + 0, 20 a level, against Stockfish at UCI_Elo 1350 and
// fairymax at depth 1 (whose rating the full-strength games put near
// 1085): each rating is good to about 150 either way.
inline constexpr EloLevel elo_levels[] = {
    {900, 0}, {980, 5}, {1150, 10}, {1290, 15}, {1300, strongest_level}};
inline constexpr int lowest_elo = elo_levels[0].elo;
inline constexpr int highest_elo = elo_levels[std::size(elo_levels) - 1].elo;

// The level that plays at elo, which is taken into lowest_elo..highest_elo.
int level_for_elo(int elo);

// The level a search is made at, at the level the options set: a level
// limits play, not analysis. A search that only the GUI ends and that is
// not pondering (a "go infinite", a GUI's analysis) is made at full
// strength: no depth cap, and always the best move. Every other search
// (pondering, which is play, and one limited by depth, nodes or time
// without a clock, as match tools ask) keeps the level.
inline int search_level(bool infinite, bool ponder, int level) {
  return infinite && !ponder ? strongest_level : level;
}

}  // namespace control
