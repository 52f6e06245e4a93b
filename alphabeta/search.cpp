// Placeholder: the full-width search within any window.
#include "alphabeta/search.h"

#include "engine/engine.h"

namespace alphabeta {

thread_local void (*poll)() = nullptr;

int search(int s, int d, int, int) { return engine::search(s, d); }

int score_move(int s, int from, int to, int d, int, int) {
  using engine::board;
  const int mover = board[from];
  const int target = board[to];
  int gain = engine::piece_value[target & 7];
  if (engine::promotes(mover & 7, to)) {
    gain += engine::queen_value;
  }
  if (gain >= engine::king_capture) {
    return gain;
  }
  board[from] = 0;
  board[to] =
      static_cast<std::int8_t>(engine::promotes(mover & 7, to) ? mover | engine::queen : mover);
  const int score = gain - engine::search(engine::opponent(s), d - 1);
  board[from] = static_cast<std::int8_t>(mover);
  board[to] = static_cast<std::int8_t>(target);
  return score;
}

}  // namespace alphabeta
