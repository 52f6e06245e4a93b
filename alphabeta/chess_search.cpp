// The full-chess search (alphabeta/chess.h): a thread's ChessSearcher, its
// node search, quiescence search and move ordering, and the draws and table
// keys of its nodes. It orders by the killer moves and history of the
// thread's Searcher (alphabeta/searcher.h), so that SharedHistory and
// FreshOrdering hold for it as they do for the material search.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "alphabeta/chess.h"
#include "alphabeta/node_search.h"
#include "alphabeta/searcher.h"
#include "alphabeta/split_mix.h"
#include "alphabeta/table.h"
#include "engine/engine.h"
#include "evaluation/evaluate.h"
#include "position/movegen.h"

namespace alphabeta::chess {
namespace {

using position::Key;
using position::Move;
using position::MoveType;
using position::Position;
using table::Bound;

// Mixed into every key this search keeps in the table, so that its entries
// never meet the material search's.
constexpr Key function_key = 0x6c8e9cf570932bd5u;
// Mixed into the keys of the selective search, whose bounds are its own.
constexpr Key selective_key = 0x8a5cd789635d2dffu;
// Mixed into the key of a searched position whose own repeat is no draw.
constexpr Key lone_root_key = 0x3f84d5b5b5470917u;

// What a position the line may repeat adds to the key of the nodes after it.
constexpr Key repeat_key(Key key) {
  Key state = key;
  return split_mix(state);
}
// And a halfmove clock near the fifty-move limit.
constexpr Key clock_key(int clock) {
  auto state = static_cast<Key>(clock) * 0x2545f4914f6cdd1du;
  return split_mix(state);
}

// The deepest line, quiescence included.
constexpr int max_ply = 1024;

// The deepest ply the calling thread's searches have reached since it was
// last taken.
constinit thread_local int deepest_reached = 0;

// Move ordering keys: the table's move, the captures that do not lose by
// the static exchange (and queen promotions), the killers, the other quiet
// moves by history, the losing captures.
constexpr int table_move_order = 1 << 30;
constexpr int good_capture_order = 1 << 24;
constexpr int killer_order = 1 << 20;
constexpr int bad_capture_order = -(1 << 24);

struct Ordered {
  Move move;
  int order;
};

// Puts the move of highest order among list[i..count) at list[i].
void pick_best(Ordered* list, int i, int count) {
  int best = i;
  for (int j = i + 1; j < count; ++j) {
    if (list[j].order > list[best].order) {
      best = j;
    }
  }
  std::swap(list[i], list[best]);
}

int clamped(int value) { return std::clamp(value, -max_evaluation, max_evaluation); }

// A checkmated side's score at ply.
constexpr int mated_at(int ply) { return -(mate - (ply + 1)); }

// Late move reductions by depth and by the moves searched before.
const auto reductions = [] {
  std::array<std::array<int, 64>, 64> table{};
  for (int d = 1; d < 64; ++d) {
    for (int m = 1; m < 64; ++m) {
      table[d][m] = static_cast<int>(0.75 + std::log(d) * std::log(m) / 2.25);
    }
  }
  return table;
}();

// The deepest ply of a node of depth 1 or more: beyond any depth searched.
constexpr int max_main_ply = 128;

// The full-chess function of the node search (alphabeta/node_search.h).
// Selective: whether it prunes and reduces (null move, reverse futility,
// late move reductions) and extends checks, which changes scores; else it
// is exact to its function.
template <bool selective>
class ChessSearcher {
 public:
  struct Node {
    int d;
    int alpha;
    int beta;
    int ply;
  };
  using Move = position::Move;
  static constexpr int shallowest_kept = 1;
  static constexpr bool has_frontier = false;
  static constexpr table::Depths probe_depths =
      selective ? table::Depths::at_least : table::Depths::exactly;
  struct Made {
    Move move;
    bool quiet;     // it takes nothing and promotes nothing
    bool checks;    // it gives check (known only where selective)
    bool in_check;  // the position it was made from was in check
  };

  // Readies a search of pos with draws, the searched position at ply 0.
  void begin(Position& pos, const Draws& draws) {
    table::ensure_allocated();
    pos_ = &pos;
    game_keys_ = draws.keys;
    std::sort(game_keys_.begin(), game_keys_.end());
    game_keys_.erase(std::unique(game_keys_.begin(), game_keys_.end()), game_keys_.end());
    root_counts_ = draws.root_counts;
    context_[0] = 0;
    for (const Key key : game_keys_) {
      context_[0] ^= repeat_key(key);
    }
    first_repeatable_[0] = 0;
    keys_[0] = pos.key();
  }

  int search(int d, int alpha, int beta) {
    // The shallower depths first: each leaves the moves that order the next.
    for (int k = 1; k < d && !engine::search_stopped; ++k) {
      internal::node(*this, Node{k, -infinity, infinity, 0});
    }
    return internal::node(*this, Node{d, alpha, beta, 0});
  }

  int score_move(Move move, int d, int alpha, int beta) {
    const Node root{d, alpha, beta, 0};
    const Made made = make(root, move);
    const int score = reply(root, made, alpha, beta, 0);
    take_back(made);
    return score;
  }

  // The node search's Function.
  int leaf(const Node& n) { return quiescence(n.alpha, n.beta, n.ply, 0); }
  bool counted() { return counter_.counted(); }
  std::optional<int> ended(const Node& n) {
    const Position& pos = *pos_;
    if (evaluation::insufficient_material(pos) || (n.ply > 0 && repeats(n.ply)) ||
        (pos.halfmove_clock() >= 100 &&
         (!pos.in_check() || position::MoveList<position::legal>(pos).size() != 0))) {
      return 0;
    }
    if (n.ply >= max_main_ply - 1) {
      return evaluate();
    }
    return std::nullopt;
  }
  // The key of the node in the table: its position and what its subtree's
  // draws depend on.
  Key table_key(const Node& n) const {
    const int clock = pos_->halfmove_clock();
    Key key = keys_[n.ply] ^ function_key ^ context_[n.ply] ^ (selective ? selective_key : 0);
    if (n.ply == 0 && !root_counts_) {
      key ^= lone_root_key;
    }
    if (clock + n.d - 1 >= 100) {
      key ^= clock_key(clock);
    }
    return key;
  }
  std::optional<int> before_moves(const Node& n);
  template <class Try>
  bool for_each_move(const Node& n, const table::Probe& hit, Try&& try_move);
  Move* put_off_list(const Node& n) { return put_off_[static_cast<std::size_t>(n.ply)].data(); }
  Key child_id(const Node& n, Move move) const {
    return keys_[n.ply] ^ (move.raw() * 0x9e3779b97f4a7c15u);
  }
  // Makes move at the node, readying what the position after it knows of
  // the line before it.
  Made make(const Node& n, Move move) {
    Position& pos = *pos_;
    const Made made{move, !pos.capture(move) && move.type() != position::promotion,
                    selective && pos.gives_check(move), pos.in_check()};
    const int rights = pos.castling_rights();
    const int ply = n.ply;
    pos.do_move(move);
    const int next = ply + 1;
    keys_[next] = pos.key();
    after_null_[next] = false;
    if (pos.halfmove_clock() != 0 && pos.castling_rights() == rights) {
      first_repeatable_[next] = first_repeatable_[ply];
      const bool counts =
          ply > 0 ||
          (root_counts_ && !std::binary_search(game_keys_.begin(), game_keys_.end(), keys_[0]));
      context_[next] = context_[ply] ^ (counts ? repeat_key(keys_[ply]) : 0);
    } else {
      first_repeatable_[next] = next;
      context_[next] = 0;
    }
    return made;
  }
  int reply(const Node& n, const Made& made, int low, int high, int reduce) {
    const int extension = selective && made.checks ? 1 : 0;
    return -internal::node(*this, Node{n.d - 1 + extension - reduce, -high, -low, n.ply + 1});
  }
  // Late move reductions: a quiet move late in the order, that gives no
  // check, from a position not in check, searched less deep the later it
  // comes and the deeper the node.
  int reduction(const Node& n, const Made& made, int count) const {
    if constexpr (!selective) {
      return 0;
    } else {
      if (n.d < 3 || count < 3 || !made.quiet || made.checks || made.in_check) {
        return 0;
      }
      return std::clamp(reductions[std::min(n.d, 63)][std::min(count, 63)], 0, n.d - 2);
    }
  }
  void take_back(const Made& made) { pos_->undo_move(made.move); }
  static bool quiet(const Made& made) { return made.quiet; }
  void reward(const Node& n, Move move);
  int settle(const Node& n, int best, bool searched) const {
    if (searched) {
      return best;
    }
    return pos_->in_check() ? mated_at(n.ply) : 0;
  }
  static std::pair<int, int> table_move(Move move) { return {move.raw() & 0xff, move.raw() >> 8}; }

 private:
  int evaluate() { return clamped(evaluation::evaluate(*pos_, pawns_)); }

  // Whether the position at ply repeats one that makes it a draw: of the
  // line since the move after the searched position (or the searched one
  // too, where it counts), or of the game's.
  bool repeats(int ply) const {
    const Key key = keys_[ply];
    const int first = first_repeatable_[ply];
    const int lowest = std::max(first, root_counts_ ? 0 : 1);
    for (int p = ply - 2; p >= lowest; p -= 2) {
      if (keys_[p] == key) {
        return true;
      }
    }
    return first == 0 && std::binary_search(game_keys_.begin(), game_keys_.end(), key);
  }

  int quiescence(int alpha, int beta, int ply, int quiet_ply);
  int list_moves(Move table_move, int ply, Ordered* list) const;

  Position* pos_ = nullptr;
  internal::Counter counter_;
  // A search meets few pawn structures; each thread holds its own table.
  evaluation::PawnTable pawns_{1 << 12};
  std::vector<Key> game_keys_;  // sorted
  bool root_counts_ = false;
  std::array<Key, max_ply + 1> keys_{};
  std::array<Key, max_ply + 1> context_{};  // what the keys may repeat adds to the table key
  std::array<int, max_ply + 1> first_repeatable_{};  // the first ply the position may repeat
  std::array<bool, max_ply + 1> after_null_{};       // reached by a null move
  // By ply: the moves put off while another thread searches their replies.
  std::vector<std::array<Move, position::max_moves>> put_off_ =
      std::vector<std::array<Move, position::max_moves>>(max_main_ply);
};

template <bool selective>
template <class Try>
bool ChessSearcher<selective>::for_each_move(const Node& n, const table::Probe& hit,
                                             Try&& try_move) {
  const Position& pos = *pos_;
  Move table_move;
  if (hit.from != hit.to) {
    const Move candidate(static_cast<std::uint16_t>(hit.from | hit.to << 8));
    if (pos.pseudo_legal(candidate) && pos.legal(candidate)) {
      table_move = candidate;
    }
  }
  std::array<Ordered, position::max_moves> list;
  const int count = list_moves(table_move, n.ply, list.data());
  for (int i = 0; i < count; ++i) {
    pick_best(list.data(), i, count);
    if (pos.legal(list[i].move) && try_move(list[i].move)) {
      return true;
    }
  }
  return false;
}

template <bool selective>
int ChessSearcher<selective>::list_moves(Move table_move, int ply, Ordered* list) const {
  const Position& pos = *pos_;
  std::array<Move, position::max_moves> moves;
  Move* const end = pos.in_check() ? position::generate<position::evasions>(pos, moves.data())
                                   : position::generate<position::non_evasions>(pos, moves.data());
  internal::Searcher& searcher = internal::thread_searcher();
  const std::array<std::uint16_t, 2> killers = searcher.killers_at(static_cast<std::size_t>(ply));
  const auto& history = searcher.history().cuts[pos.side_to_move()];
  int count = 0;
  for (const Move* m = moves.data(); m != end; ++m) {
    const Move move = *m;
    int order;
    if (move == table_move) {
      order = table_move_order;
    } else if (pos.capture(move) ||
               (move.type() == position::promotion && move.promoted() == position::queen)) {
      order = position::capture_order(pos, move) +
              (pos.see_ge(move, 0) ? good_capture_order : bad_capture_order);
    } else if (move.raw() == killers[0]) {
      order = killer_order + 1;
    } else if (move.raw() == killers[1]) {
      order = killer_order;
    } else {
      order = history[move.from() * 64 + move.to()].load(std::memory_order_relaxed);
    }
    list[count++] = {move, order};
  }
  return count;
}

template <bool selective>
void ChessSearcher<selective>::reward(const Node& n, Move move) {
  const int d = n.d;
  const int ply = n.ply;
  internal::Searcher& searcher = internal::thread_searcher();
  std::array<std::uint16_t, 2>& killers = searcher.killers_at(static_cast<std::size_t>(ply));
  if (killers[0] != move.raw()) {
    killers[1] = killers[0];
    killers[0] = move.raw();
  }
  searcher.history().reward(pos_->side_to_move(), move.from() * 64 + move.to(), d);
}

template <bool selective>
int ChessSearcher<selective>::quiescence(int alpha, int beta, int ply, int quiet_ply) {
  if (!counted()) {
    return 0;
  }
  Position& pos = *pos_;
  deepest_reached = std::max(deepest_reached, ply);
  if (quiet_ply >= max_quiescence_plies || ply >= max_ply) {
    return evaluate();
  }
  const bool in_check = pos.in_check();
  int best = -infinity;
  if (!in_check) {
    best = evaluate();
    if (best >= beta) {
      return best;
    }
    alpha = std::max(alpha, best);
  }
  std::array<Move, position::max_moves> moves;
  Move* const end = position::quiescence_moves(pos, moves.data());
  bool any_legal = false;
  for (const Move* m = moves.data(); m != end; ++m) {
    const Move move = *m;
    if (!pos.legal(move)) {
      continue;
    }
    any_legal = true;
    pos.do_move(move);
    const int score = -quiescence(-beta, -alpha, ply + 1, quiet_ply + 1);
    pos.undo_move(move);
    if (engine::search_stopped) {
      return best;
    }
    if (score > best) {
      best = score;
      if (score > alpha) {
        alpha = score;
        if (alpha >= beta) {
          break;
        }
      }
    }
  }
  if (in_check && !any_legal) {
    return mated_at(ply);
  }
  return best;
}

template <bool selective>
std::optional<int> ChessSearcher<selective>::before_moves(const Node& n) {
  if constexpr (!selective) {
    return std::nullopt;
  } else {
    Position& pos = *pos_;
    if (n.beta - n.alpha > 1 || pos.in_check() || is_mate(n.beta) || n.ply == 0) {
      return std::nullopt;
    }
    const int eval = evaluate();
    // Reverse futility: far enough above beta near the leaves, no move
    // is needed to show it.
    if (n.d <= 6 && eval - 90 * n.d >= n.beta) {
      return eval;
    }
    // Null move: passing, with a shallower search, still above beta. Not
    // twice in a row, nor with one piece or none beside king and pawns,
    // where zugzwang is likely.
    const position::Color us = pos.side_to_move();
    const bool pieces = position::more_than_one(pos.pieces(us) & ~pos.pieces(position::pawn) &
                                                ~pos.pieces(position::king));
    if (n.d >= 3 && eval >= n.beta && pieces && !after_null_[n.ply]) {
      const int r = 3 + n.d / 4;
      pos.do_null_move();
      const int next = n.ply + 1;
      keys_[next] = pos.key();
      first_repeatable_[next] = next;
      context_[next] = 0;
      after_null_[next] = true;
      const int score =
          -internal::node(*this, Node{std::max(n.d - 1 - r, 0), -n.beta, -n.beta + 1, next});
      pos.undo_null_move();
      if (engine::search_stopped) {
        return 0;
      }
      if (score >= n.beta) {
        return is_mate(score) ? n.beta : score;
      }
    }
    return std::nullopt;
  }
}

thread_local ChessSearcher<false> exact_searcher;
thread_local ChessSearcher<true> selective_searcher;

}  // namespace

int search(Position& pos, int d, int alpha, int beta, const Draws& draws, bool exact) {
  if (exact) {
    exact_searcher.begin(pos, draws);
    return exact_searcher.search(d, alpha, beta);
  }
  selective_searcher.begin(pos, draws);
  return selective_searcher.search(d, alpha, beta);
}

int score_move(Position& pos, Move move, int d, int alpha, int beta, const Draws& draws,
               bool exact) {
  if (exact) {
    exact_searcher.begin(pos, draws);
    return exact_searcher.score_move(move, d, alpha, beta);
  }
  selective_searcher.begin(pos, draws);
  return selective_searcher.score_move(move, d, alpha, beta);
}

int take_deepest_reached() { return std::exchange(deepest_reached, 0); }

std::vector<std::uint64_t> seen_twice(std::vector<std::uint64_t> keys) {
  std::sort(keys.begin(), keys.end());
  std::vector<std::uint64_t> twice;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i] == keys[i - 1] && (twice.empty() || twice.back() != keys[i])) {
      twice.push_back(keys[i]);
    }
  }
  return twice;
}

}  // namespace alphabeta::chess
