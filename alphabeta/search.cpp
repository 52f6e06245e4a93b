// The material function's nodes of depth 2 or more: the shared node search
// (alphabeta/node_search.h) over the moves engine::search generates, in
// the order of the table's move, the captures by gain and the quiet moves
// by killers and history; and the definitions of alphabeta::poll and
// alphabeta::sharing. The Searcher's other parts are named in
// alphabeta/searcher.h.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "alphabeta/moves.h"
#include "alphabeta/node_search.h"
#include "alphabeta/searcher.h"
#include "alphabeta/table.h"
#include "engine/engine.h"

namespace alphabeta {

constinit thread_local Poll* poll = nullptr;
constinit thread_local bool sharing = false;

namespace internal {

using engine::board;

template <class Try>
bool Searcher::for_each_move(const Node& node, const table::Probe& hit, Try&& try_move) {
  const bool table_move = hit.from != hit.to &&
                          moves::generates(pieces_, node.s, hit.from, hit.to) &&
                          (board[hit.to] & 7) != engine::king;
  const auto is_table_move = [&](int from, int to) {
    return table_move && from == hit.from && to == hit.to;
  };
  const auto as_move = [](int from, int to) {
    return Move{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to), 0};
  };
  if (table_move && try_move(as_move(hit.from, hit.to))) {
    return true;
  }
  if (moves::for_each_capture_by_gain(pieces_, node.s, [&](int from, int to) {
        return !is_table_move(from, to) && try_move(as_move(from, to));
      })) {
    return true;
  }
  Move* const list = lists_[node.ply].get();
  const int quiet = list_quiet_moves(node.s, node.ply, list, true);
  for (int i = 0; i < quiet; ++i) {
    bring_best_forward(list, i, quiet);
    if (!is_table_move(list[i].from, list[i].to) && try_move(list[i])) {
      return true;
    }
  }
  return false;
}

int Searcher::node(const Node& n) { return internal::node(*this, n); }

int Searcher::node(int s, int d, int alpha, int beta, std::uint64_t key, int ply, bool repeatable) {
  return node(Node{s, d, alpha, beta, key, ply, repeatable});
}

}  // namespace internal

}  // namespace alphabeta
