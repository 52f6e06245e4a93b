// The program as a user runs it: fixed input on standard input, standard
// output compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "tests/child_process.h"

namespace {

// A board as printed: a line feed before each of its eight rows, rank 1
// first, each rank from file h to file a.
using Board = std::initializer_list<const char*>;

// Capitals and * are White's, small letters and + are Black's, and a dot is an empty square. File
// h comes first, so the king on e1 is the fourth letter of the first row.
const Board initial = {"RNBKQBNR", "********", "........", "........",
                       "........", "........", "++++++++", "rnbkqbnr"};
// The engine picks this move itself on an empty line, and after_b7b6 is its reply as Black. A
// change that makes it choose otherwise breaks the cases that use these two boards.
const Board after_b2b3 = {"RNBKQBNR", "******.*", "......*.", "........",
                          "........", "........", "++++++++", "rnbkqbnr"};
const Board after_b7b6 = {"RNBKQBNR", "******.*", "......*.", "........",
                          "........", "......+.", "++++++.+", "rnbkqbnr"};
const Board after_e2e4 = {"RNBKQBNR", "***.****", "........", "...*....",
                          "........", "........", "++++++++", "rnbkqbnr"};
const Board after_e7e5 = {"RNBKQBNR", "***.****", "........", "...*....",
                          "...+....", "........", "+++.++++", "rnbkqbnr"};
const Board after_g1f3 = {"R.BKQBNR", "***.****", "..N.....", "...*....",
                          "...+....", "........", "+++.++++", "rnbkqbnr"};

// The last row has no line feed after it, so a board is 8 * 9 = 72 bytes and two boards are 144.
std::string boards(std::initializer_list<Board> printed) {
  std::string text;
  for (const Board& board : printed) {
    for (const char* row : board) {
      text += '\n';
      text += row;
    }
  }
  return text;
}

test_child::Outcome run_chess(const std::string& input) {
  return test_child::run_captured(std::string("'") + CHESS_PROGRAM + "'", input);
}

struct Case {
  const char* name;
  std::string input;
  std::string output;
};

TEST(Console, PrintsTheBoardAfterEveryLine) {
  const std::string long_junk(100000, 'x');
  // A refused line prints the unchanged board again. An upper-case file letter lands two ranks up:
  // E2E4 means e4e6, refused as e4 is empty, while e2E2 means e2e4. The NUL case passes its
  // length, 6, because the string would otherwise end at the NUL and the input would be empty.
  const Case cases[] = {
      {"no input", "", boards({initial})},
      {"a game", "e2e4\ne7e5\ng1f3\n", boards({initial, after_e2e4, after_e7e5, after_g1f3})},
      {"too far", "e2e5\n", boards({initial, initial})},
      {"wrong side", "e7e5\n", boards({initial, initial})},
      {"junk", "xx\n", boards({initial, initial})},
      {"two characters", "e2\n", boards({initial, initial})},
      {"three characters", "e2e\n", boards({initial, initial})},
      {"upper case asks for e4e6", "E2E4\n", boards({initial, initial})},
      {"an upper-case file is two ranks up", "e2E2\n", boards({initial, after_e2e4})},
      {"engine move", "\n", boards({initial, after_b2b3})},
      {"engine plays both sides", "\n\n", boards({initial, after_b2b3, after_b7b6})},
      {"long line, then a move", long_junk + "\ne2e4\n", boards({initial, initial, after_e2e4})},
      {"only four bytes count", "e2e4" + long_junk + "\ne7e5\n",
       boards({initial, after_e2e4, after_e7e5})},
      {"CRLF", "e2e4\r\ne7e5\r\n", boards({initial, after_e2e4, after_e7e5})},
      {"CR alone is an empty line", "\r\n", boards({initial, after_b2b3})},
      {"NUL first is an empty line", std::string("\0e2e4\n", 6), boards({initial, after_b2b3})},
      {"last line without a line feed", "e2e4\ne7e5", boards({initial, after_e2e4, after_e7e5})},
      {"high bytes", "\xe5\xb2\xe5\xb4\n", boards({initial, initial})},
  };
  for (const Case& c : cases) {
    const test_child::Outcome run = run_chess(c.input);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, c.output) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST(Console, StopsWhenItsOutputCannotBeWritten) {
  // The input never ends, so the program has to stop by itself once a write to /dev/full fails; if
  // it ignored the failure, this test would hang. A pipeline's status is that of its last command,
  // so the 1 is the program's own.
  EXPECT_EQ(test_child::shell_status(std::string("yes '' | '") + CHESS_PROGRAM + "' > /dev/full"),
            1);
}

TEST(Console, WaitsOnANonBlockingInput) {
  test_child::Child child;
  ASSERT_TRUE(test_child::start_with_late_input(child, CHESS_PROGRAM, "e2e4\n"));
  std::fclose(child.to);
  child.to = nullptr;
  std::string out;
  // The output is read to its end before the child is stopped, and c is an int so that EOF differs
  // from every byte.
  for (int c; (c = std::getc(child.from)) != EOF;) {
    out += static_cast<char>(c);
  }
  EXPECT_EQ(test_child::stop(child), 0);
  // Taking a read that finds nothing yet for the end of input would leave only the first board.
  EXPECT_EQ(out, boards({initial, after_e2e4}));
}

}  // namespace
