// The entry points of chess-uci's search (alphabeta/search.h): a search of
// a position by iterative deepening, the scores of root moves, made or not,
// SharedHistory and FreshOrdering; each thread's Searcher, which only they
// touch.
#include <cstdint>
#include <memory>
#include <utility>

#include "alphabeta/search.h"
#include "alphabeta/searcher.h"
#include "alphabeta/table.h"
#include "engine/engine.h"

namespace alphabeta {

using engine::board;
using internal::gain_and_placed;
using internal::mate_at;
using internal::Searcher;

namespace {

thread_local Searcher searcher;
thread_local std::unique_ptr<Searcher> set_aside;  // the thread's own, under a FreshOrdering

}  // namespace

Searcher& internal::thread_searcher() { return searcher; }

std::shared_ptr<History> own_history() { return searcher.own_history(); }

SharedHistory::SharedHistory(History& table) : before_(searcher.order_by(&table)) {}

SharedHistory::~SharedHistory() { searcher.order_by(before_); }

FreshOrdering::FreshOrdering() {
  set_aside = std::make_unique<Searcher>(std::move(searcher));
  searcher = Searcher{};
}

FreshOrdering::~FreshOrdering() {
  searcher = std::move(*set_aside);
  set_aside.reset();
}

int search(int s, int d, int alpha, int beta, const Repetitions* repetitions) {
  table::ensure_allocated();
  searcher.prepare(d);
  const bool repeatable = repetitions != nullptr && !repetitions->empty();
  searcher.set_repetitions(repeatable ? repetitions : nullptr);
  const std::uint64_t key = table::keys::of(board, s);
  // The shallower depths first: each leaves the moves that order the next,
  // in the table, the killers and the history, and all of them together
  // cost less than the deepest alone would without.
  for (int k = 2; k < d && !engine::search_stopped; ++k) {
    searcher.node(s, k, -infinity, infinity, key, 0, repeatable);
  }
  return searcher.node(s, d, alpha, beta, key, 0, repeatable);
}

namespace {

// The score of the move just made on the board, which took gain, with side
// s to move after it and repetitions the positions it may repeat, or none.
int score_after_move(int s, int gain, int d, int alpha, int beta, const Repetitions* repetitions) {
  table::ensure_allocated();
  searcher.prepare(d);
  searcher.set_repetitions(repetitions);
  return across(gain, searcher.node(s, d - 1, across(gain, beta), across(gain, alpha),
                                    table::keys::of(board, s), 1, repetitions != nullptr));
}

}  // namespace

int score_move(int s, int from, int to, int d, int alpha, int beta,
               const Repetitions* repetitions) {
  if (engine::piece_value[board[to] & 7] >= engine::king_capture) {
    return mate_at(0);
  }
  int placed;
  const int gain = gain_and_placed(from, to, placed);
  const int mover = board[from];
  const int target = board[to];
  board[from] = 0;
  board[to] = static_cast<std::int8_t>(placed);
  const bool repeatable = repetitions != nullptr && !repetitions->empty() &&
                          repetitions->keeps_repeatable(from, to, mover, target);
  const int score = score_after_move(engine::opponent(s), gain, d, alpha, beta,
                                     repeatable ? repetitions : nullptr);
  board[from] = static_cast<std::int8_t>(mover);
  board[to] = static_cast<std::int8_t>(target);
  return score;
}

int score_made_move(int s, int gain, int d, int alpha, int beta) {
  return score_after_move(s, gain, d, alpha, beta, nullptr);
}

}  // namespace alphabeta
