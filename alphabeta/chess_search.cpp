// The full-chess search (alphabeta/chess.h): a thread's ChessSearcher, its
// node search, quiescence search and move ordering, and the draws and table
// keys of its nodes. It orders by the killer moves and history of the
// thread's Searcher (alphabeta/searcher.h), so that SharedHistory and
// FreshOrdering hold for it as they do for the material search.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "alphabeta/chess.h"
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

// The shallowest nodes whose moves threads that share the tree divide among
// them, as in the material search.
constexpr int shallowest_shared = 3;

// The deepest line, quiescence included.
constexpr int max_ply = 1024;

// Move ordering keys: the table's move, the captures that do not lose by
// the static exchange (and queen promotions), the killers, the other quiet
// moves by history, the losing captures.
constexpr int table_move_order = 1 << 30;
constexpr int good_capture_order = 1 << 24;
constexpr int killer_order = 1 << 20;
constexpr int bad_capture_order = -(1 << 24);

// Most valuable victim first, a promotion counting its new piece, then the
// least valuable attacker.
int victim_order(const Position& pos, Move move) {
  int victim = 0;
  if (move.type() == position::en_passant) {
    victim = position::see_value[position::pawn];
  } else if (move.type() != position::castling) {
    victim = position::see_value[position::type_of(pos.piece_on(move.to()))];
  }
  if (move.type() == position::promotion) {
    victim += position::see_value[move.promoted()];
  }
  return victim * 8 - static_cast<int>(position::type_of(pos.moved_piece(move)));
}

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

bool has_legal_move(const Position& pos) {
  std::array<Move, position::max_moves> list;
  Move* const end = position::generate<position::evasions>(pos, list.data());
  return std::any_of(list.data(), end, [&](Move m) { return pos.legal(m); });
}

class ChessSearcher {
 public:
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
      node(k, -infinity, infinity, 0);
    }
    return node(d, alpha, beta, 0);
  }

  int score_move(Move move, int d, int alpha, int beta) {
    return -child(move, d - 1, -beta, -alpha, 0);
  }

 private:
  // Counts a search call and polls when it is time; false, with
  // engine::search_stopped set, once the node limit is reached.
  bool counted() {
    if (engine::search_calls >= engine::node_limit.load(std::memory_order_relaxed)) {
      engine::search_stopped = true;
      return false;
    }
    ++engine::search_calls;
    if (engine::search_calls >= next_poll_) {
      next_poll_ = engine::search_calls + internal::poll_interval;
      if (poll != nullptr) {
        (*poll)();
      }
    }
    return true;
  }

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

  // Makes move at ply, readying what the position at ply + 1 knows of the
  // line before it, searches it to depth d within (alpha, beta) from the
  // reply side, and takes it back: the reply side's score.
  int child(Move move, int d, int alpha, int beta, int ply) {
    Position& pos = *pos_;
    const int rights = pos.castling_rights();
    pos.do_move(move);
    const int next = ply + 1;
    keys_[next] = pos.key();
    const bool reversible = pos.halfmove_clock() != 0 && pos.castling_rights() == rights;
    if (reversible) {
      first_repeatable_[next] = first_repeatable_[ply];
      const bool counts =
          ply > 0 ||
          (root_counts_ && !std::binary_search(game_keys_.begin(), game_keys_.end(), keys_[0]));
      context_[next] = context_[ply] ^ (counts ? repeat_key(keys_[ply]) : 0);
    } else {
      first_repeatable_[next] = next;
      context_[next] = 0;
    }
    const int score = node(d, alpha, beta, next);
    pos.undo_move(move);
    return score;
  }

  // The key of the node at ply at depth d in the table: its position and
  // what its subtree's draws depend on.
  Key table_key(int d, int ply) const {
    const int clock = pos_->halfmove_clock();
    Key key = keys_[ply] ^ function_key ^ context_[ply];
    if (ply == 0 && !root_counts_) {
      key ^= lone_root_key;
    }
    if (clock + d - 1 >= 100) {
      key ^= clock_key(clock);
    }
    return key;
  }

  int node(int d, int alpha, int beta, int ply);
  int quiescence(int alpha, int beta, int ply, int quiet_ply);
  int list_moves(Move table_move, int ply, Ordered* list) const;
  void reward(Move move, int d, int ply);

  Position* pos_ = nullptr;
  evaluation::PawnTable pawns_;
  std::vector<Key> game_keys_;  // sorted
  bool root_counts_ = false;
  std::array<Key, max_ply + 1> keys_{};
  std::array<Key, max_ply + 1> context_{};  // what the keys may repeat adds to the table key
  std::array<int, max_ply + 1> first_repeatable_{};  // the first ply the position may repeat
  std::uint64_t next_poll_ = internal::poll_interval;
};

int ChessSearcher::list_moves(Move table_move, int ply, Ordered* list) const {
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
      order =
          victim_order(pos, move) + (pos.see_ge(move, 0) ? good_capture_order : bad_capture_order);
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

void ChessSearcher::reward(Move move, int d, int ply) {
  internal::Searcher& searcher = internal::thread_searcher();
  std::array<std::uint16_t, 2>& killers = searcher.killers_at(static_cast<std::size_t>(ply));
  if (killers[0] != move.raw()) {
    killers[1] = killers[0];
    killers[0] = move.raw();
  }
  searcher.history().reward(pos_->side_to_move(), move.from() * 64 + move.to(), d);
}

int ChessSearcher::quiescence(int alpha, int beta, int ply, int quiet_ply) {
  if (!counted()) {
    return 0;
  }
  Position& pos = *pos_;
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
  Move* const end = in_check ? position::generate<position::evasions>(pos, moves.data())
                             : position::generate<position::captures>(pos, moves.data());
  std::array<Ordered, position::max_moves> list;
  int count = 0;
  for (const Move* m = moves.data(); m != end; ++m) {
    if (in_check || pos.see_ge(*m, 0)) {
      list[count++] = {*m, victim_order(pos, *m)};
    }
  }
  std::stable_sort(list.begin(), list.begin() + count,
                   [](const Ordered& a, const Ordered& b) { return a.order > b.order; });
  bool any_legal = false;
  for (int i = 0; i < count; ++i) {
    const Move move = list[i].move;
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

int ChessSearcher::node(int d, int alpha, int beta, int ply) {
  if (d <= 0) {
    return quiescence(alpha, beta, ply, 0);
  }
  if (!counted()) {
    return 0;
  }
  Position& pos = *pos_;
  if (evaluation::insufficient_material(pos) || (ply > 0 && repeats(ply)) ||
      (pos.halfmove_clock() >= 100 && (!pos.in_check() || has_legal_move(pos)))) {
    return 0;
  }
  if (ply >= max_ply - 1) {
    return evaluate();
  }
  const Key key = table_key(d, ply);
  const table::Probe hit = table::probe(key, d);
  const int stored = internal::from_table(hit.score, ply);
  if ((hit.bound == Bound::exact) || (hit.bound == Bound::lower && stored >= beta) ||
      (hit.bound == Bound::upper && stored <= alpha)) {
    return stored;
  }
  Move table_move;
  if (hit.from != hit.to) {
    const Move candidate(static_cast<std::uint16_t>(hit.from | hit.to << 8));
    if (pos.pseudo_legal(candidate) && pos.legal(candidate)) {
      table_move = candidate;
    }
  }
  std::array<Ordered, position::max_moves> ordered;
  Ordered* const list = ordered.data();
  const int count = list_moves(table_move, ply, list);
  std::array<Move, position::max_moves> put_off;
  int put_off_count = 0;
  int best = -infinity;
  Move best_move;
  bool searched = false;
  const int alpha_in = alpha;
  const bool shares = sharing && d >= shallowest_shared;
  // Searches move with the node's window so far; true when the node needs
  // no more moves (a cut or a stop).
  const auto try_move = [&](Move move) {
    int score;
    if (!searched) {
      score = -child(move, d - 1, -beta, -alpha, ply);
    } else {
      score = -child(move, d - 1, -alpha - 1, -alpha, ply);
      if (score > alpha && score < beta && !engine::search_stopped) {
        score = -child(move, d - 1, -beta, -score + 1, ply);
      }
    }
    if (engine::search_stopped) {
      return true;
    }
    searched = true;
    if (score > best) {
      best = score;
      best_move = move;
      if (score > alpha) {
        alpha = score;
        if (score >= beta) {
          if (!pos.capture(move) && move.type() != position::promotion) {
            reward(move, d, ply);
          }
          return true;
        }
      }
    }
    return false;
  };
  bool done = false;
  for (int i = 0; i < count && !done; ++i) {
    pick_best(list, i, count);
    const Move move = list[i].move;
    if (!pos.legal(move)) {
      continue;
    }
    if (shares && searched) {
      // Threads that share the tree divide a node's moves after the first
      // (ABDADA): a move whose reply another thread is searching now waits.
      if (internal::Busy::searched_now(internal::busy_key(key ^ move.raw(), d - 1))) {
        put_off[put_off_count++] = move;
        continue;
      }
      const internal::Busy marked(internal::busy_key(key ^ move.raw(), d - 1));
      done = try_move(move);
    } else {
      std::optional<internal::Busy> marked;
      if (shares) {
        marked.emplace(internal::busy_key(key ^ move.raw(), d - 1));
      }
      done = try_move(move);
    }
  }
  for (int i = 0; i < put_off_count && !done; ++i) {
    done = try_move(put_off[i]);
  }
  if (engine::search_stopped) {
    return best;
  }
  if (!searched) {
    best = pos.in_check() ? mated_at(ply) : 0;
  }
  const Bound bound = best >= beta ? Bound::lower : best > alpha_in ? Bound::exact : Bound::upper;
  const std::uint16_t raw = bound == Bound::upper ? 0 : best_move.raw();
  table::store(key, d, bound, internal::to_table(best, ply), raw & 0xff, raw >> 8);
  return best;
}

thread_local ChessSearcher searcher;

}  // namespace

int search(Position& pos, int d, int alpha, int beta, const Draws& draws) {
  searcher.begin(pos, draws);
  return searcher.search(d, alpha, beta);
}

int score_move(Position& pos, Move move, int d, int alpha, int beta, const Draws& draws) {
  searcher.begin(pos, draws);
  return searcher.score_move(move, d, alpha, beta);
}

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
