// The search: tries each of one side's moves (engine::for_each_move) by
// making it straight on the board, searching the replies and taking it back,
// and returns the best material score. In play mode it is also the only way
// a move is made.
#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/engine.h"

namespace engine {
namespace {

// What a step of side s onto a cell gains, indexed by [s == black][cell]:
// the value of an opponent's piece, 0 for an empty square, and no_move for
// one of s's own pieces, which is no move at all and so never raises a best.
constexpr auto step_gain = [] {
  std::array<std::array<int, 32>, 2> gain{};
  for (int cell = 0; cell < 32; ++cell) {
    gain[0][cell] = (cell & white) != 0 ? no_move : piece_value[cell & 7];
    gain[1][cell] = (cell & black) != 0 ? no_move : piece_value[cell & 7];
  }
  return gain;
}();

// A node at depth 0 makes no move: its score is the largest value that side
// s can capture, or no_move if it has no move at all. The order of the moves
// does not matter here, and nothing is worth more than a king, so the scan
// stops at the first king capture.
int best_capture(int s) {
  const auto& gain = step_gain[s == black];
  int best = no_move;
  for_each_piece(s, [&](int from, int mover) {
    const int type = mover & 7;
    const std::int8_t* step = piece_steps[type].data();
    if (is_pawn(type)) {
      // The straight step only shows that s can move; a double step would
      // show nothing more. A diagonal step needs a piece to take.
      if (on_board(from + step[0]) && board[from + step[0]] == 0) {
        best = std::max(best, 0);
      }
      for (const int to : {from + step[1], from + step[2]}) {
        if (on_board(to) && board[to] != 0) {
          best = std::max(best, gain[board[to]]);
        }
      }
    } else if (type >= bishop) {
      for (; *step != 0; ++step) {
        int to = from + *step;
        while (on_board(to) && board[to] == 0) {
          to += *step;
        }
        if (to != from + *step) {
          best = std::max(best, 0);
        }
        if (on_board(to)) {
          best = std::max(best, gain[board[to]]);
        }
      }
    } else {
      for (; *step != 0; ++step) {
        const int to = from + *step;
        if (on_board(to)) {
          best = std::max(best, gain[board[to]]);
        }
      }
    }
    return best >= king_capture;
  });
  return best;
}

}  // namespace

int search(int s, int d) {
  if (search_calls >= node_limit.load(std::memory_order_relaxed)) {
    search_stopped = true;
    return no_move;
  }
  ++search_calls;
  if (d == 0) {
    return best_capture(s);
  }
  int best = no_move;
  const bool ended_early = for_each_move(s, [&](int from, int to, int mover, int target) {
    const int type = mover & 7;
    int score = piece_value[target & 7];
    // A king capture is scored by what it takes alone, without making it.
    if (score < king_capture) {
      board[from] = 0;
      board[to] = static_cast<std::int8_t>(mover);
      if (promotes(type, to)) {
        board[to] = static_cast<std::int8_t>(mover | queen);
        score += queen_value;
      }
      score -= search(opponent(s), d - 1);
      // The reply search scores a capturable king at 94, so the parent
      // sees such a move at -76 or below: -64 divides the two.
      if (play_mode && score > -64 && from == move_from && to == move_to && !search_stopped) {
        return true;
      }
      board[from] = static_cast<std::int8_t>(mover);
      board[to] = static_cast<std::int8_t>(target);
      if (search_stopped) {
        return true;  // the reply tree was cut short: its score means nothing
      }
    }
    if (score > best) {
      best = score;
      if (d > 3) {
        move_from = from;
        move_to = to;
      }
    }
    return false;
  });
  return ended_early && !search_stopped ? move_played : best;
}

bool play() {
  search_stopped = false;
  play_mode = true;
  const bool played = search(side, 1) == move_played;
  play_mode = false;
  return played;
}

}  // namespace engine
