// The levels of chess-uci's strength: their depth caps and their draw among
// the best root moves, the ratings of UCI_Elo, and the options as the built
// chess-uci takes them.
#include "control/skill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/uci_session.h"

namespace {

// The deepest depth a search may reach at a level without a cap.
constexpr int no_cap = std::numeric_limits<int>::max();

TEST(SkillLevels, CapTheDepthFromOnePlyToNone) {
  // The depth cap of levels 0 to 20.
  const int caps[] = {1, 1, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 8, 9, no_cap};
  for (int level = 0; level <= 20; ++level) {
    EXPECT_EQ(control::depth_cap(level), caps[level]) << "level " << level;
  }
  // A level out of range is the nearest one.
  EXPECT_EQ(control::depth_cap(-3), 1);
  EXPECT_EQ(control::depth_cap(27), no_cap);
}

// Root scores best first, in pawns: two equal best moves, then moves that
// lose one, two, three and four pawns against them.
const std::vector<int> ranked = {3, 3, 2, 1, 0, -1};

// The moves a level draws from over many seeds: those within its margin of
// the best (three pawns at level 0, two at levels 1 and 2, one at levels 3
// and 4), and only the best from level 5 on. The seeds of a game's moves
// follow each other: their draws must not.
TEST(SkillLevels, DrawAmongAllMovesWithinTheirMargin) {
  const std::set<std::size_t> within_three = {0, 1, 2, 3, 4};
  const std::set<std::size_t> within_two = {0, 1, 2, 3};
  const std::set<std::size_t> within_one = {0, 1, 2};
  const std::set<std::size_t> best = {0};
  for (int level = 0; level <= 20; ++level) {
    const std::set<std::size_t>& expected = level == 0   ? within_three
                                            : level <= 2 ? within_two
                                            : level <= 4 ? within_one
                                                         : best;
    std::set<std::size_t> drawn;
    for (std::uint64_t seed = 0; seed < 1000; ++seed) {
      drawn.insert(control::pick(ranked, level, seed));
    }
    EXPECT_EQ(drawn, expected) << "level " << level;
  }
  const std::vector<int> only_move = {-5};
  EXPECT_EQ(control::pick(only_move, 0, 12345), 0u);
}

// UCI_Elo from 900 to 1300: 900 plays level 0, 980 level 5, 1150 level 10,
// 1290 level 15 and 1300 full strength; a rating between two of them gets
// the level between theirs in proportion, rounded down; a rating out of
// range is the nearest one.
TEST(SkillElo, RatingsMapOntoTheLevelsInOrder) {
  struct Case {
    int elo;
    int level;
  };
  const Case cases[] = {
      {900, 0},   {940, 2},   {979, 4},   {980, 5},   {1065, 7}, {1149, 9}, {1150, 10}, {1220, 12},
      {1290, 15}, {1295, 17}, {1299, 19}, {1300, 20}, {899, 0},  {-500, 0}, {1301, 20}, {2800, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(control::level_for_elo(c.elo), c.level) << c.elo;
  }
}

// What the built chess-uci answers to a whole script, line by line.
std::vector<std::string> answers(const std::string& script) {
  const test_child::Outcome outcome =
      test_child::run_captured(std::string("'") + CHESS_UCI_PROGRAM + "'", script);
  EXPECT_EQ(outcome.status, 0);
  std::vector<std::string> lines;
  std::istringstream text(outcome.out);
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(SkillOptions, AreDeclaredWithTheTablesRanges) {
  const std::vector<std::string> lines = answers("uci\n");
  for (const std::string option : {
           "option name Skill Level type spin default 20 min 0 max 20",
           "option name UCI_LimitStrength type check default false",
           "option name UCI_Elo type spin default 900 min 900 max 1300",
       }) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), option), lines.end()) << option;
  }
}

// The deepest depth a search reported, and the principal variation and
// move it ended with.
struct Searched {
  int depth = 0;
  std::string pv;
  std::string bestmove;
};

Searched searched(const std::vector<std::string>& lines) {
  Searched result;
  for (const std::string& line : lines) {
    if (line.starts_with("info depth ") && line.find(" pv ") != std::string::npos) {
      result.depth = std::stoi(line.substr(11));
      result.pv = line.substr(line.find(" pv "));
    } else if (line.starts_with("bestmove")) {
      result.bestmove = line;
    }
  }
  return result;
}

TEST(SkillOptions, SetTheLevelThatCapsTheDepth) {
  // A knight and a pawn against a pawn: depth 6 takes moments.
  const std::string search = "position fen 4k3/8/8/3p4/8/2N5/4P3/4K3 w - - 0 1\ngo depth 6\n";
  struct Case {
    const char* name;
    std::string options;
    int depth;  // the depth the level they set reaches, of the 6 asked
  };
  const auto set = [](const char* name, const std::string& value) {
    return std::string("setoption name ") + name + " value " + value + "\n";
  };
  const Case cases[] = {
      {"defaults", "", 6},
      {"UCI_Elo without UCI_LimitStrength", set("UCI_Elo", "900"), 6},
      {"UCI_LimitStrength set and cleared",
       set("UCI_LimitStrength", "true") + set("UCI_LimitStrength", "false"), 6},
      {"UCI_LimitStrength at the lowest rating",
       set("UCI_LimitStrength", "true") + set("UCI_Elo", "900"), 1},
      {"a rating above the range is its highest",
       set("uci_limitstrength", "TRUE") + set("UCI_Elo", "1400"), 6},
      {"a rating below the range is its lowest",
       set("UCI_LimitStrength", "true") + set("UCI_Elo", "1065") + set("UCI_Elo", "-5"), 1},
      {"UCI_LimitStrength in any case, a rating between",
       set("uci_limitstrength", "True") + set("uci_elo", "1065"), 4},
      {"the rating overrides Skill Level",
       set("Skill Level", "0") + set("UCI_LimitStrength", "true") + set("UCI_Elo", "1300"), 6},
      {"the weakest level", set("Skill Level", "0"), 1},
      {"a middle level", set("skill level", "9"), 4},
      {"a level above the range is the strongest",
       set("Skill Level", "3") + set("Skill Level", "99999999999999999999"), 6},
      {"a level below the range is the weakest", set("Skill Level", "-1"), 1},
      {"a value that is no number is ignored", set("Skill Level", "3") + set("Skill Level", "x"),
       2},
  };
  const Searched full = searched(answers(search));
  ASSERT_EQ(full.depth, 6);
  for (const Case& c : cases) {
    const Searched got = searched(answers(c.options + search));
    EXPECT_EQ(got.depth, c.depth) << c.name;
    if (c.depth == 6) {
      EXPECT_EQ(got.pv, full.pv) << c.name;
      EXPECT_EQ(got.bestmove, full.bestmove) << c.name;
    }
  }
}

// A level limits play, not analysis. White mates in two (d2d8, a rook
// taken with check, then the other rook's mate on the back rank), which a
// search of one ply does not see; it sees only the queen that b3a5 takes,
// the one move within the weakest level's margin, so that level plays it
// whatever its draw. "go infinite", a GUI's analysis, searches at full
// strength at any level, and ends with the mate when stopped; a pondering
// search is play and keeps the level, as do searches that a depth, a node
// count or a move time ends without a clock. It is the material search's
// ply: a ply of the full-chess search, with its quiescence search, already
// sees d2d8 win.
TEST(SkillOptions, LimitPlayButNotAnalysis) {
  const std::string position = "position fen 3r2k1/5ppp/8/q7/8/1N6/3R1PPP/3R2K1 w - - 0 1\n";
  const std::string full_strength = "bestmove d2d8";
  const std::string weakest = "bestmove b3a5";
  const std::string skill_0 = "setoption name Skill Level value 0\n";
  const std::string lowest_elo =
      "setoption name UCI_LimitStrength value true\nsetoption name "
      "UCI_Elo value " +
      std::to_string(control::lowest_elo) + "\n";
  struct Case {
    std::string options;
    std::string go;
    const char* stop_after;  // "stop" is sent after the first line holding this
    std::string bestmove;
    int depth;  // the least depth reached, 1 for exactly 1
  };
  const Case cases[] = {
      {"", "go depth 6", "bestmove", full_strength, 6},
      {skill_0, "go infinite", " score mate ", full_strength, 3},
      {lowest_elo, "go infinite", " score mate ", full_strength, 3},
      {skill_0, "go ponder", "info depth 1 ", weakest, 1},
      {lowest_elo, "go ponder infinite", "info depth 1 ", weakest, 1},
      {skill_0, "go depth 6", "bestmove", weakest, 1},
      {lowest_elo, "go depth 6", "bestmove", weakest, 1},
      {skill_0, "go nodes 100000", "bestmove", weakest, 1},
      {lowest_elo, "go movetime 200", "bestmove", weakest, 1},
  };
  for (const Case& c : cases) {
    const std::string name = c.options + c.go;
    test_child::Child child;
    ASSERT_TRUE(test_child::start(child, CHESS_UCI_PROGRAM));
    std::optional<test_uci::Watchdog> watchdog(std::in_place, child.pid);
    test_child::send(child, test_uci::material_only + c.options + position + c.go + "\n");
    int depth = 0;
    bool stopped = false;
    std::string line;
    while (test_child::read_line(child, line) && !line.starts_with("bestmove")) {
      if (line.starts_with("info depth ")) {
        depth = std::max(depth, std::stoi(line.substr(11)));
      }
      if (!stopped && line.find(c.stop_after) != std::string::npos) {
        test_child::send(child, "stop\n");
        stopped = true;
      }
    }
    watchdog.reset();
    EXPECT_EQ(test_child::stop(child, "quit\n"), 0) << name;
    EXPECT_EQ(line.substr(0, 13), c.bestmove) << name;
    if (c.depth == 1) {
      EXPECT_EQ(depth, 1) << name;
    } else {
      EXPECT_GE(depth, c.depth) << name;
    }
  }
}

}  // namespace
