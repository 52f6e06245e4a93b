// The engine's own move choice, asked for by the front end before its play
// step.
#include "engine/engine.h"

namespace engine {

int think() {
  // The root of a four-ply search is the only node deeper than 3, and so the
  // only one that records its best move.
  play_mode = false;
  search_stopped = false;
  return search(side, 4);
}

}  // namespace engine
