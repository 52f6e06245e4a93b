// The levels of chess-uci's strength: their depth caps and their draw among
// the best root moves, the ratings of UCI_Elo, and the options as the built
// chess-uci takes them.
#include "control/skill.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/child_process.h"

namespace {

using control::highest_elo;
using control::level_for_elo;
using control::lowest_elo;
using control::strongest_level;
using control::weakest_level;

TEST(SkillLevels, CapTheDepthFromOnePlyToNone) {
  EXPECT_EQ(control::depth_cap(weakest_level), 1);
  EXPECT_EQ(control::depth_cap(strongest_level), control::uncapped);
  EXPECT_EQ(control::levels[strongest_level].margin, 0) << "full strength plays the best move";
  for (int level = weakest_level + 1; level <= strongest_level; ++level) {
    const control::Level below = control::level_of(level - 1);
    const control::Level here = control::level_of(level);
    EXPECT_GE(here.depth, below.depth) << "level " << level;
    EXPECT_GE(here.depth, 1) << "level " << level;
    EXPECT_LE(here.margin, below.margin) << "level " << level;
    if (level < strongest_level) {
      EXPECT_LT(here.depth, control::uncapped) << "level " << level << " is capped";
    }
  }
  // A level out of range is the nearest one.
  EXPECT_EQ(control::depth_cap(-3), control::depth_cap(weakest_level));
  EXPECT_EQ(control::depth_cap(strongest_level + 7), control::uncapped);
}

// Root scores best first, in pawns: three equal best moves, then moves that
// lose one, three and four pawns against them.
const std::vector<int> ranked = {2, 2, 2, 1, -1, -2};

TEST(SkillLevels, TheSameSeedPlaysTheSameMove) {
  for (int level = weakest_level; level <= strongest_level; ++level) {
    const int margin = control::level_of(level).margin;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
      const std::size_t index = control::pick(ranked, level, seed);
      EXPECT_EQ(control::pick(ranked, level, seed), index) << "level " << level;
      ASSERT_LT(index, ranked.size());
      EXPECT_GE(ranked[index], ranked[0] - margin) << "level " << level << " seed " << seed;
      if (margin == 0) {
        EXPECT_EQ(index, 0u) << "level " << level << " seed " << seed;
      }
    }
  }
}

TEST(SkillLevels, TheLowestLevelsDrawAmongAllMovesWithinTheirMargin) {
  for (int level = weakest_level; control::level_of(level).margin > 0; ++level) {
    const int margin = control::level_of(level).margin;
    std::set<std::size_t> expected;
    for (std::size_t i = 0; i < ranked.size() && ranked[i] >= ranked[0] - margin; ++i) {
      expected.insert(i);
    }
    // The seeds of a game's moves follow each other: their draws must not.
    std::set<std::size_t> drawn;
    for (std::uint64_t seed = 0; seed < 1000; ++seed) {
      drawn.insert(control::pick(ranked, level, seed));
    }
    EXPECT_EQ(drawn, expected) << "level " << level;
  }
  const std::vector<int> only_move = {-5};
  EXPECT_EQ(control::pick(only_move, weakest_level, 12345), 0u);
}

TEST(SkillElo, RatingsMapOntoTheLevelsInOrder) {
  for (std::size_t i = 0; i < std::size(control::elo_levels); ++i) {
    const control::EloLevel at = control::elo_levels[i];
    EXPECT_EQ(level_for_elo(at.elo), at.level) << at.elo;
    EXPECT_GE(at.level, weakest_level);
    EXPECT_LE(at.level, strongest_level);
    if (i > 0) {
      EXPECT_GT(at.elo, control::elo_levels[i - 1].elo);
      EXPECT_GE(at.level, control::elo_levels[i - 1].level);
    }
  }
  for (int elo = lowest_elo + 1; elo <= highest_elo; ++elo) {
    EXPECT_GE(level_for_elo(elo), level_for_elo(elo - 1)) << elo;
  }
  EXPECT_EQ(level_for_elo(lowest_elo - 500), level_for_elo(lowest_elo));
  EXPECT_EQ(level_for_elo(highest_elo + 500), level_for_elo(highest_elo));
  // Between two ratings, a level between theirs.
  const control::EloLevel first = control::elo_levels[0];
  const control::EloLevel second = control::elo_levels[1];
  const int middle = level_for_elo((first.elo + second.elo) / 2);
  EXPECT_GE(middle, first.level);
  EXPECT_LE(middle, second.level);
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

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(SkillOptions, AreDeclaredWithTheTablesRanges) {
  const std::vector<std::string> lines = answers("uci\n");
  const std::string declared[] = {
      "option name Skill Level type spin default " + std::to_string(strongest_level) + " min " +
          std::to_string(weakest_level) + " max " + std::to_string(strongest_level),
      "option name UCI_LimitStrength type check default false",
      "option name UCI_Elo type spin default " + std::to_string(lowest_elo) + " min " +
          std::to_string(lowest_elo) + " max " + std::to_string(highest_elo),
  };
  for (const std::string& option : declared) {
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
    if (starts_with(line, "info depth ") && line.find(" pv ") != std::string::npos) {
      result.depth = std::stoi(line.substr(11));
      result.pv = line.substr(line.find(" pv "));
    } else if (starts_with(line, "bestmove")) {
      result.bestmove = line;
    }
  }
  return result;
}

TEST(SkillOptions, SetTheLevelThatCapsTheDepth) {
  // A knight and a pawn against a pawn: depth 6 takes moments.
  const std::string search = "position fen 4k3/8/8/3p4/8/2N5/4P3/4K3 w - - 0 1\ngo depth 6\n";
  constexpr int asked = 6;
  struct Case {
    const char* name;
    std::string options;
    int level;  // the level they set
  };
  const auto set = [](const char* name, const std::string& value) {
    return std::string("setoption name ") + name + " value " + value + "\n";
  };
  const Case cases[] = {
      {"defaults", "", strongest_level},
      {"UCI_Elo without UCI_LimitStrength", set("UCI_Elo", std::to_string(lowest_elo)),
       strongest_level},
      {"UCI_LimitStrength set and cleared",
       set("UCI_LimitStrength", "true") + set("UCI_LimitStrength", "false"), strongest_level},
      {"UCI_LimitStrength at the lowest rating",
       set("UCI_LimitStrength", "true") + set("UCI_Elo", std::to_string(lowest_elo)),
       level_for_elo(lowest_elo)},
      {"a rating out of range is ignored",
       set("uci_limitstrength", "TRUE") + set("UCI_Elo", std::to_string(highest_elo + 1)),
       level_for_elo(lowest_elo)},
      {"UCI_LimitStrength in any case, a rating between",
       set("uci_limitstrength", "True") +
           set("uci_elo", std::to_string(control::elo_levels[2].elo)),
       control::elo_levels[2].level},
      {"the rating overrides Skill Level",
       set("Skill Level", "0") + set("UCI_LimitStrength", "true") +
           set("UCI_Elo", std::to_string(highest_elo)),
       level_for_elo(highest_elo)},
      {"the weakest level", set("Skill Level", "0"), weakest_level},
      {"a middle level", set("skill level", "9"), 9},
      {"a level out of range is ignored", set("Skill Level", "3") + set("Skill Level", "21"), 3},
  };
  const Searched full = searched(answers(search));
  ASSERT_EQ(full.depth, asked);
  for (const Case& c : cases) {
    const Searched got = searched(answers(c.options + search));
    const int depth = std::min(asked, control::depth_cap(c.level));
    EXPECT_EQ(got.depth, depth) << c.name;
    if (depth == asked) {
      EXPECT_EQ(got.pv, full.pv) << c.name;
      EXPECT_EQ(got.bestmove, full.bestmove) << c.name;
    }
  }
}

}  // namespace
