// One thread's search, internal to alphabeta/: the Searcher, which holds a
// thread's move lists, killer moves and history heuristic, and what its
// parts share. Its parts: the node search (alphabeta/search.cpp), the
// frontier's rules at depth 1 (alphabeta/frontier.cpp), the move ordering
// (alphabeta/ordering.cpp) and the entry points, which hold each thread's
// Searcher (alphabeta/entry.cpp). Only those include it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "alphabeta/moves.h"
#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "engine/engine.h"

namespace alphabeta::internal {

// A generated move and the key it is tried in order of, highest first.
struct Move {
  std::uint8_t from;
  std::uint8_t to;
  std::int16_t order;
};

// A side's moves are distinct pairs of a square it holds and a square it
// does not, so there are at most 32 * 32 of them.
inline constexpr int most_moves = 1024;

// The shallowest nodes whose moves threads that share the tree divide among
// them: their replies are kept in the table, where a thread that put one
// off finds it once another has searched it.
inline constexpr int shallowest_shared_depth = 3;

// Calls between two calls of poll: about a quarter of a millisecond, since
// a search's threads see its deadline only there.
inline constexpr std::uint64_t poll_interval = 1024;

// The same for a node at depth 1, with what it knows of the reply side's
// moves.
struct Frontier {
  int best;
  int alpha;
  std::optional<moves::SureMovers> movers;  // the reply side's, once asked for
};

// A node at depth 2 or more: side s to move at depth d, with window
// (alpha, beta), keyed key, ply moves below the search's position, and
// whether the moves to it may repeat the game's positions.
struct Node {
  int s;
  int d;
  int alpha;
  int beta;
  std::uint64_t key;
  int ply;
  bool repeatable;
};

inline int history_index(int from, int to) {
  return bitboards::bit_of(from) * 64 + bitboards::bit_of(to);
}

// The nodes that some thread is searching now, by key and depth: a small
// table, where a collision costs no more than a move put off or searched
// twice.
constexpr std::uint64_t busy_slots = 1 << 15;
inline std::array<std::atomic<std::uint64_t>, busy_slots> busy{};

constexpr std::uint64_t busy_key(std::uint64_t key, int d) {
  return key ^ (static_cast<std::uint64_t>(d) * 0x9e3779b97f4a7c15u);
}

// Marks a node as being searched by the calling thread while it lives.
class Busy {
 public:
  explicit Busy(std::uint64_t key) : key_(key), slot_(busy[key % busy_slots]) {
    slot_.store(key_, std::memory_order_relaxed);
  }
  ~Busy() {
    std::uint64_t expected = key_;
    slot_.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

  static bool searched_now(std::uint64_t key) {
    return busy[key % busy_slots].load(std::memory_order_relaxed) == key;
  }

 private:
  std::uint64_t key_;
  std::atomic<std::uint64_t>& slot_;
};

// A mate score as the table holds it, counted from the node at ply rather
// than from the searched position, so that the entry is exact for every
// search that meets the node; and back.
constexpr int to_table(int score, int ply) {
  return !is_mate(score) ? score : score > 0 ? score + ply : score - ply;
}
constexpr int from_table(int score, int ply) {
  return !is_mate(score) ? score : score > 0 ? score - ply : score + ply;
}

// Counts a thread's search calls, as engine::search does, and polls when it
// is time.
struct Counter {
  std::uint64_t next_poll = poll_interval;

  // Counts a call; false, with engine::search_stopped set, once the node
  // limit is reached.
  bool counted() {
    if (engine::search_calls >= engine::node_limit.load(std::memory_order_relaxed)) {
      engine::search_stopped = true;
      return false;
    }
    ++engine::search_calls;
    if (engine::search_calls >= next_poll) {
      next_poll = engine::search_calls + poll_interval;
      if (poll != nullptr) {
        (*poll)();
      }
    }
    return true;
  }
};

// The score of a king's capture at ply from the searched position.
constexpr int mate_at(int ply) { return mate - ply; }

// What the move from -> to takes as the engine scores it, a queen's worth
// more when it promotes, and in placed the piece it leaves on to (the mover,
// or the queen it becomes).
inline int gain_and_placed(int from, int to, int& placed) {
  const int mover = engine::board[from];
  int gain = engine::piece_value[engine::board[to] & 7];
  placed = mover;
  if (engine::promotes(mover & 7, to)) {
    placed = mover | engine::queen;
    gain += engine::queen_value;
  }
  return gain;
}

// Puts the move of highest order among list[i..count) at list[i].
void bring_best_forward(Move* list, int i, int count);

// One thread's search: its move lists, killers and history. Searches the
// thread's engine globals in place.
class Searcher {
 public:
  // Readies the lists for a search of depth d from ply 0, in the position
  // held.
  void prepare(int d) {
    pieces_.read_board();
    const std::size_t plies = static_cast<std::size_t>(d) + 1;
    while (lists_.size() < plies) {
      lists_.push_back(std::make_unique<Move[]>(most_moves));
      put_off_.push_back(std::make_unique<Move[]>(most_moves));
    }
    if (killers_.size() < plies) {
      killers_.resize(plies);
    }
  }

  // The Repetitions the search runs with, or none.
  void set_repetitions(const Repetitions* repetitions) { game_ = repetitions; }

  // The history heuristic's table the search orders by, its own or one it
  // shares (alphabeta::SharedHistory); returns the one it had.
  History* order_by(History* table) { return std::exchange(history_, table); }
  const std::shared_ptr<History>& own_history() const { return own_history_; }

  // The ordering tables, for the full-chess search of the same thread
  // (alphabeta/chess_search.cpp), which orders by them too.
  History& history() const { return *history_; }
  std::array<std::uint16_t, 2>& killers_at(std::size_t ply) {
    if (killers_.size() <= ply) {
      killers_.resize(ply + 1);
    }
    return killers_[ply];
  }

  // The score of side s at depth d in the position held, whose key is key,
  // ply moves below the entry: exact strictly inside (alpha, beta), a bound
  // on the same side of it otherwise. repeatable: the node is reached by
  // moves that may repeat the game's positions.
  int node(int s, int d, int alpha, int beta, std::uint64_t key, int ply, bool repeatable);

  // Whether the move from -> to of mover onto target leads on from a
  // repeatable node to another.
  bool child_repeatable(bool repeatable, int from, int to, int mover, int target) const {
    return repeatable && game_->keeps_repeatable(from, to, mover, target);
  }

  // The score of a node at ply whose moves gave best (at most alpha, or
  // exact; -infinity for no move at all): a draw's instead when side s is
  // stalemated. A stalemated side's moves all lose the king, so only a best
  // below the draw's score or a king's loss can hide one; any other is a
  // bound the draw's score keeps. A side in check without a move loses its
  // king on the next ply.
  int with_stalemate(int s, int best, int beta, int ply) const {
    if (best >= beta || engine::search_stopped) {
      return best;
    }
    const int draw = moves::draw_score(pieces_, s);
    if ((best < draw || best <= -engine::king_capture) && moves::stalemated(pieces_, s)) {
      return draw;
    }
    return best == -infinity ? -mate_at(ply + 1) : best;
  }

 private:
  // The score of side s at depth 0, at ply.
  int leaf(int s, int ply) {
    if (!counted()) {
      return engine::no_move;
    }
    const int taken = moves::best_capture(pieces_, s);
    return taken >= engine::king_capture ? mate_at(ply) : taken;
  }

  // Makes the move of mover from -> to onto target, leaving placed on to,
  // or takes it back.
  void make(int from, int to, int mover, int placed) {
    pieces_.toggle_move(from, to, mover, engine::board[to], placed);
    engine::board[from] = 0;
    engine::board[to] = static_cast<std::int8_t>(placed);
  }
  void take_back(int from, int to, int mover, int target, int placed) {
    pieces_.toggle_move(from, to, mover, target, placed);
    engine::board[from] = static_cast<std::int8_t>(mover);
    engine::board[to] = static_cast<std::int8_t>(target);
  }

  // A node at depth 1, whose replies are leaves.
  int frontier(int s, int alpha, int beta, int ply);
  // The frontier's rules, by which it leaves a move unsearched where a bound
  // on its score shows it cannot raise the window: see each.
  bool cannot_raise(int s, Frontier& found, int gain, int to);
  bool frontier_captures(int s, int beta, int ply, Frontier& found);
  int list_unthreatened_quiet_moves(int s, int ply, Frontier& found);
  void frontier_quiet_moves(int s, int beta, int ply, int count, Frontier& found);

  // The node search's Function (alphabeta/node_search.h): the material
  // function on the engine's board.
 public:
  using Move = internal::Move;
  using Node = internal::Node;
  // A node at depth 1, whose replies are leaves, costs less to search
  // again than to look up, a miss in the cache most of the time. (Keeping
  // those of depth 2 too takes a tenth fewer nodes and some 5 % less time
  // on one thread, and more with threads, which then find more of each
  // other's work.)
  static constexpr int shallowest_kept = 2;
  static constexpr bool has_frontier = true;
  // The move made, and what its reply's node and its take-back need.
  struct Made {
    int from, to, mover, target, placed, gain;
    Node child;
  };
  int leaf(const Node& n) { return leaf(n.s, n.ply); }
  std::optional<int> ended(const Node& n) const {
    if (n.repeatable && n.ply > 0 && game_->holds(n.key)) {
      return moves::draw_score(pieces_, n.s);
    }
    return std::nullopt;
  }
  int frontier(const Node& n) {
    return with_stalemate(n.s, frontier(n.s, n.alpha, n.beta, n.ply), n.beta, n.ply);
  }
  // A node that may repeat the game's positions has a score of its game's
  // positions.
  std::uint64_t table_key(const Node& n) const {
    return n.repeatable ? n.key ^ game_->signature() : n.key;
  }
  std::optional<int> before_moves(const Node& n) const {
    if (bitboards::takes_king(pieces_, n.s)) {
      return mate_at(n.ply);
    }
    return std::nullopt;
  }
  // The table's move, then the captures by gain, the quiet moves by
  // killers and history.
  template <class Try>
  bool for_each_move(const Node& n, const table::Probe& hit, Try&& try_move);
  Move* put_off_list(const Node& n) { return put_off_[n.ply].get(); }
  std::uint64_t child_id(const Node& n, const Move& move) const {
    int placed;
    gain_and_placed(move.from, move.to, placed);
    return n.key ^ table::keys::move_change(move.from, move.to, engine::board[move.from],
                                            engine::board[move.to], placed);
  }
  Made make(const Node& n, const Move& move) {
    Made made{move.from, move.to, engine::board[move.from], engine::board[move.to], 0, 0, n};
    made.gain = gain_and_placed(move.from, move.to, made.placed);
    made.child = {
        engine::opponent(n.s),
        n.d - 1,
        0,
        0,
        n.key ^ table::keys::move_change(move.from, move.to, made.mover, made.target, made.placed),
        n.ply + 1,
        child_repeatable(n.repeatable, move.from, move.to, made.mover, made.target)};
    make(move.from, move.to, made.mover, made.placed);
    return made;
  }
  static constexpr table::Depths probe_depths = table::Depths::exactly;
  static int reduction(const Node&, const Made&, int) { return 0; }
  int reply(const Node&, const Made& made, int low, int high, int) {
    Node child = made.child;
    child.alpha = across(made.gain, high);
    child.beta = across(made.gain, low);
    return across(made.gain, node(child));
  }
  void take_back(const Made& made) {
    take_back(made.from, made.to, made.mover, made.target, made.placed);
  }
  static bool quiet(const Made& made) { return made.target == 0 && made.placed == made.mover; }
  void reward(const Node& n, const Move& move) { reward(n.s, n.d, n.ply, move.from, move.to); }
  int settle(const Node& n, int best, bool) const {
    return with_stalemate(n.s, best, n.beta, n.ply);
  }
  static std::pair<int, int> table_move(const Move& move) { return {move.from, move.to}; }
  bool counted() { return counter_.counted(); }

 private:
  int node(const Node& n);

  // Lists side s's other moves with order, killers first, then by history.
  int list_quiet_moves(int s, int ply, Move* list, bool use_killers) const;

  void reward(int s, int d, int ply, int from, int to);

  std::vector<std::unique_ptr<Move[]>> lists_;         // by ply
  std::vector<std::unique_ptr<Move[]>> put_off_;       // by ply: moves another thread searches
  std::vector<std::array<std::uint16_t, 2>> killers_;  // by ply
  // The thread's own history table, held apart so that a Searcher may move,
  // and shared so that helpers still ending their part may use it.
  std::shared_ptr<History> own_history_ = std::make_shared<History>();
  History* history_ = own_history_.get();  // the one ordered by
  Counter counter_;
  bitboards::Pieces pieces_;           // the position held on engine::board, as sets
  const Repetitions* game_ = nullptr;  // the Repetitions searched with, if any
};

// The calling thread's Searcher.
Searcher& thread_searcher();

}  // namespace alphabeta::internal
