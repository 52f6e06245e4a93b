// The search: generates one side's moves straight on the board, tries each
// by making it, searching the replies and taking it back, and returns the
// best material score. In play mode it is also the only way a move is made.
#include "engine/engine.h"

namespace engine {
namespace {

constexpr bool is_pawn(int type) { return type <= black_pawn; }

// A pawn moves straight only onto an empty square and diagonally only onto
// a piece.
constexpr bool pawn_step_suits(int step, int target) {
  const bool straight = step == 16 || step == -16;
  return straight == (target == 0);
}

// The far row of each pawn type, where it becomes a queen.
constexpr bool promotes(int type, int to) {
  return (type == white_pawn && (to & 0x70) == 0) || (type == black_pawn && (to & 0x70) == 0x70);
}

// A ray goes on past an empty square for sliders, and for a pawn of side s
// that has just made the first step of its double step.
constexpr bool ray_goes_on(int type, int target, int to, int s) {
  if (target != 0) {
    return false;
  }
  if (type >= bishop) {
    return true;
  }
  const int double_step_row = s == white ? 5 : 2;
  return is_pawn(type) && to >> 4 == double_step_row;
}

}  // namespace

int search(int s, int d) {
  ++search_calls;
  int best = no_move;
  int from = 0;
  do {
    const int mover = board[from];
    if ((mover & s) != 0) {
      const int type = mover & 7;
      for (const std::int8_t* step = piece_steps[type].data(); *step != 0; ++step) {
        for (int to = from + *step;; to += *step) {
          if (!on_board(to)) {
            break;
          }
          const int target = board[to];
          if ((target & s) != 0 || (is_pawn(type) && !pawn_step_suits(*step, target))) {
            break;
          }
          int score = piece_value[target & 7];
          // A king capture, and every move at depth 0, is scored by what it
          // takes alone, without making it.
          if (d > 0 && score < king_capture) {
            board[from] = 0;
            board[to] = static_cast<std::int8_t>(mover);
            if (is_pawn(type) && promotes(type, to)) {
              board[to] = static_cast<std::int8_t>(mover | queen);
              score += queen_value;
            }
            score -= search(24 - s, d - 1);
            // The reply search scores a capturable king at 94, so the parent
            // sees such a move at -76 or below: -64 divides the two.
            if (play_mode && score > -64 && from == move_from && to == move_to) {
              return move_played;
            }
            board[from] = static_cast<std::int8_t>(mover);
            board[to] = static_cast<std::int8_t>(target);
          }
          if (score > best) {
            best = score;
            if (d > 3) {
              move_from = from;
              move_to = to;
            }
          }
          if (!ray_goes_on(type, target, to, s)) {
            break;
          }
        }
      }
    }
    from = next_square(from);
  } while (from != 0);
  return best;
}

bool play() {
  play_mode = true;
  const bool played = search(side, 1) == move_played;
  play_mode = false;
  return played;
}

}  // namespace engine
