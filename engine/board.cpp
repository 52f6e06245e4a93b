// The engine's global state, defined once, and the set-up of the initial
// position.
#include "engine/engine.h"

namespace engine {

// The board: 8 rows of 16 cells, index = 16 * row + column. Columns 0..7 are
// the squares a..h; columns 8..15 are never occupied, so that one test,
// (index & 0x88) == 0, finds every index that is not a square. Row 0 is rank
// 8, black's back rank; row 7 is rank 1, white's.
//
//          a   b   c   d   e   f   g   h    (off the board)
//   8  |   0   1   2   3   4   5   6   7 |   8 ..  15
//   7  |  16  17  18  19  20  21  22  23 |  24 ..  31
//   6  |  32  33  34  35  36  37  38  39 |  40 ..  47
//   5  |  48  49  50  51  52  53  54  55 |  56 ..  63
//   4  |  64  65  66  67  68  69  70  71 |  72 ..  79
//   3  |  80  81  82  83  84  85  86  87 |  88 ..  95
//   2  |  96  97  98  99 100 101 102 103 | 104 .. 111
//   1  | 112 113 114 115 116 117 118 119 | 120 .. 127
//
// A cell holds 0 when empty, otherwise a side bit (white 8, black 16) plus a
// piece type 1..7.
constinit thread_local std::int8_t board[128];
constinit thread_local int side = white;

constinit thread_local int move_from;
constinit thread_local int move_to;
constinit thread_local bool play_mode;

constinit thread_local std::uint64_t search_calls;
constinit thread_local std::atomic<std::uint64_t> node_limit = no_node_limit;
constinit thread_local bool search_stopped;

void set_up() {
  std::memcpy(board, start_board.data(), sizeof board);
  side = white;
}

}  // namespace engine
