// chess-uci's search: fail-soft negamax alpha-beta over the moves
// engine::search generates, scored as it scores them but for stalemate,
// repetition and mate scores by distance; with iterative deepening, a
// transposition table, principal-variation search, killer moves and the
// history heuristic, and ABDADA's marks of the nodes being searched, all of
// which change only how soon the same scores come.
#include "alphabeta/search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "alphabeta/moves.h"
#include "alphabeta/split_mix.h"
#include "alphabeta/table.h"
#include "engine/engine.h"

namespace alphabeta {

constinit thread_local Poll poll = nullptr;
constinit thread_local bool sharing = false;

namespace {

using engine::board;
using table::Bound;

// A generated move and the key it is tried in order of, highest first.
struct Move {
  std::uint8_t from;
  std::uint8_t to;
  std::int16_t order;
};

// A side's moves are distinct pairs of a square it holds and a square it
// does not, so there are at most 32 * 32 of them.
constexpr int most_moves = 1024;

// The shallowest nodes that keep their bounds in the table: nearer the
// leaves, searching a node again costs less than looking it up, a miss in
// the cache most of the time.
constexpr int shallowest_kept = 3;

// The shallowest nodes whose moves threads that share the tree divide among
// them: their replies are kept in the table, where a thread that put one
// off finds it once another has searched it.
constexpr int shallowest_shared = shallowest_kept + 1;

// The nodes that some thread is searching now, by key and depth: a small
// table, where a collision costs no more than a move put off or searched
// twice.
constexpr std::uint64_t busy_slots = 1 << 15;
std::array<std::atomic<std::uint64_t>, busy_slots> busy{};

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

// Calls between two calls of poll.
constexpr std::uint64_t poll_interval = 4096;

// The order of the moves that take nothing: the killers, then the others
// by their history, which stays below the killers.
constexpr int killer_order = 19000;
constexpr int most_history = 16000;

constexpr std::uint16_t packed(int from, int to) {
  return static_cast<std::uint16_t>(from | to << 8);
}

// What a node has found so far: its best score, the move that gave it, and
// the window's lower end, raised as moves score above it.
struct Found {
  int best;
  int raised;
  int from = 0;
  int to = 0;
  bool searched = false;  // whether any move has been searched yet
};

// The same for a node at depth 1, with what it knows of the reply side's
// moves.
struct Frontier {
  int best;
  int raised;
  std::optional<moves::Mobility> mobility;  // the reply side's, once asked for
};

// A node at depth 2 or more: side s to move at depth d, with window
// (alpha, beta), keyed key, ply moves below the search's position, and
// whether the moves to it may repeat the History's positions.
struct Node {
  int s;
  int d;
  int alpha;
  int beta;
  std::uint64_t key;
  int ply;
  bool repeatable;
};

// The moves of a node put off while another thread searches their replies.
struct PutOff {
  Move* list;
  int count = 0;
};

int history_index(int from, int to) { return moves::bit_of(from) * 64 + moves::bit_of(to); }

// The score of a king's capture at ply from the searched position.
constexpr int mate_at(int ply) { return mate - ply; }

// A mate score as the table holds it, counted from the node at ply rather
// than from the searched position, so that the entry is exact for every
// search that meets the node; and back.
constexpr int to_table(int score, int ply) {
  return !is_mate(score) ? score : score > 0 ? score + ply : score - ply;
}
constexpr int from_table(int score, int ply) {
  return !is_mate(score) ? score : score > 0 ? score - ply : score + ply;
}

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

  // The History the search runs with, or none.
  void set_history(const History* history) { game_ = history; }

  // The score of side s at depth d in the position held, whose key is key,
  // ply moves below the entry: exact strictly inside (alpha, beta), a bound
  // on the same side of it otherwise. repeatable: the node is reached by
  // moves that may repeat the History's positions.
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
  // Counts a search call, as engine::search does, and polls when it is
  // time; false, with engine::search_stopped set, once the node limit is
  // reached.
  bool counted();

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
    pieces_.toggle_move(from, to, mover, board[to], placed);
    board[from] = 0;
    board[to] = static_cast<std::int8_t>(placed);
  }
  void take_back(int from, int to, int mover, int target, int placed) {
    pieces_.toggle_move(from, to, mover, target, placed);
    board[from] = static_cast<std::int8_t>(mover);
    board[to] = static_cast<std::int8_t>(target);
  }

  // A node at depth 1, whose replies are leaves.
  int frontier(int s, int alpha, int beta, int ply);
  // The frontier's rules, by which it leaves a move unsearched where a bound
  // on its score shows it cannot raise the window: see each.
  bool cannot_raise(int s, Frontier& found, int gain, int to);
  bool frontier_captures(int s, int beta, int ply, Frontier& found);
  int list_unthreatened_quiet_moves(int s, int ply, Frontier& found);
  void frontier_quiet_moves(int s, int beta, int ply, int count, Frontier& found);

  // The moves of a node at depth 2 or more, the table's move first, then
  // the captures, the quiet moves and those put off; true once the node
  // needs no more of them (a cut, or a stop).
  bool interior_moves(const Node& node, const table::Probe& hit, Found& found);
  // The node's score from what its moves found, kept in the table.
  int finish(const Node& node, std::uint64_t table_key, Found& found);

  // Lists side s's other moves with order, killers first, then by history.
  int list_quiet_moves(int s, int ply, Move* list, bool use_killers) const;

  // Searches the node's move from -> to with the window of found; true when
  // the node needs no more moves.
  bool try_move(const Node& node, int from, int to, Found& found);
  // The same, unless threads that share the tree divide the node's moves
  // and another is searching its reply now: then it goes into put_off.
  bool try_or_put_off(const Node& node, int from, int to, Found& found, PutOff& put_off);

  void reward(int s, int d, int ply, int from, int to);

  std::vector<std::unique_ptr<Move[]>> lists_;         // by ply
  std::vector<std::unique_ptr<Move[]>> put_off_;       // by ply: moves another thread searches
  std::vector<std::array<std::uint16_t, 2>> killers_;  // by ply
  std::array<std::array<std::int16_t, 64 * 64>, 2> history_{};  // by side, from, to
  std::uint64_t next_poll_ = poll_interval;
  moves::Pieces pieces_;           // the position held on engine::board, as sets
  const History* game_ = nullptr;  // the History searched with, if any
};

// Puts the move of highest order among list[i..count) at list[i]: by
// picking it for the first few, which most often decide the node, then
// by sorting the rest once.
void bring_best_forward(Move* list, int i, int count) {
  constexpr int picked = 3;
  if (i < picked) {
    int pick = i;
    for (int j = i + 1; j < count; ++j) {
      if (list[j].order > list[pick].order) {
        pick = j;
      }
    }
    std::swap(list[i], list[pick]);
  } else if (i == picked) {
    std::sort(list + i, list + count,
              [](const Move& a, const Move& b) { return a.order > b.order; });
  }
}

// What the move from -> to takes as the engine scores it, a queen's worth
// more when it promotes, and in placed the piece it leaves on to (the mover,
// or the queen it becomes).
int gain_and_placed(int from, int to, int& placed) {
  const int mover = board[from];
  int gain = engine::piece_value[board[to] & 7];
  placed = mover;
  if (engine::promotes(mover & 7, to)) {
    placed = mover | engine::queen;
    gain += engine::queen_value;
  }
  return gain;
}

bool Searcher::counted() {
  if (engine::search_calls >= engine::node_limit.load(std::memory_order_relaxed)) {
    engine::search_stopped = true;
    return false;
  }
  ++engine::search_calls;
  if (engine::search_calls >= next_poll_) {
    next_poll_ = engine::search_calls + poll_interval;
    if (poll != nullptr) {
      poll();
    }
  }
  return true;
}

int Searcher::list_quiet_moves(int s, int ply, Move* list, bool use_killers) const {
  int count = 0;
  const auto& history = history_[s == engine::black];
  const auto& killers = killers_[ply];
  moves::for_each_quiet_move(pieces_, s, [&](int from, int to) {
    int order = history[history_index(from, to)];
    if (use_killers && packed(from, to) == killers[0]) {
      order = killer_order;
    } else if (use_killers && packed(from, to) == killers[1]) {
      order = killer_order - 1;
    }
    list[count++] = {static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to),
                     static_cast<std::int16_t>(order)};
  });
  return count;
}

void Searcher::reward(int s, int d, int ply, int from, int to) {
  auto& killers = killers_[ply];
  const std::uint16_t killer = packed(from, to);
  if (killers[0] != killer) {
    killers[1] = killers[0];
    killers[0] = killer;
  }
  auto& history = history_[s == engine::black];
  std::int16_t& entry = history[history_index(from, to)];
  entry = static_cast<std::int16_t>(entry + std::min(d * d, 400));
  if (entry > most_history) {
    for (std::int16_t& h : history) {
      h = static_cast<std::int16_t>(h / 2);
    }
  }
}

bool Searcher::try_move(const Node& node, int from, int to, Found& found) {
  const int mover = board[from];
  const int target = board[to];
  int placed;
  const int gain = gain_and_placed(from, to, placed);
  const bool next_repeatable = child_repeatable(node.repeatable, from, to, mover, target);
  make(from, to, mover, placed);
  const std::uint64_t child = node.key ^ table::keys::move_change(from, to, mover, target, placed);
  const int opponent = engine::opponent(node.s);
  const int d = node.d;
  const int raised = found.raised;
  std::optional<Busy> marked;
  if (sharing && d >= shallowest_shared) {
    marked.emplace(busy_key(child, d - 1));
  }
  // The reply's score at depth d - 1 in the window (low, high) of the move's.
  const auto reply = [&](int low, int high) {
    return across(gain, this->node(opponent, d - 1, across(gain, high), across(gain, low), child,
                                   node.ply + 1, next_repeatable));
  };
  int score;
  if (!found.searched) {
    score = reply(raised, node.beta);
  } else {
    // A move after the first is most often no better: a null window shows
    // it, and only a move that proves better is searched again (principal
    // variation search).
    score = reply(raised, raised + 1);
    if (score > raised && score < node.beta && !engine::search_stopped) {
      score = reply(score - 1, node.beta);
    }
  }
  take_back(from, to, mover, target, placed);
  if (engine::search_stopped) {
    return true;  // the reply tree was cut short: its score means nothing
  }
  found.searched = true;
  if (score > found.best) {
    found.best = score;
    found.from = from;
    found.to = to;
    if (score > found.raised) {
      found.raised = score;
      if (score >= node.beta) {
        if (target == 0 && placed == mover) {
          reward(node.s, d, node.ply, from, to);
        }
        return true;
      }
    }
  }
  return false;
}

// The reply side's best capture is 0 or more while it has a move, so a move
// scores at most its gain: one that gains no more than the window's lower
// end cannot raise it, if the reply side surely keeps a move after a move
// to to (-1: any quiet move, asked for after).
bool Searcher::cannot_raise(int s, Frontier& found, int gain, int to) {
  if (gain > found.raised) {
    return false;
  }
  if (!found.mobility) {
    found.mobility.emplace(pieces_, engine::opponent(s));
  }
  return found.mobility->sure_after_move_to(to);
}

// Side s's captures at the frontier, by gain; true when the node is done
// (a cut, or a stop).
bool Searcher::frontier_captures(int s, int beta, int ply, Frontier& found) {
  bool done = false;
  moves::for_each_capture_by_gain(pieces_, s, [&](int from, int to) {
    const int mover = board[from];
    const int target = board[to];
    int placed;
    const int gain = gain_and_placed(from, to, placed);
    if (cannot_raise(s, found, gain, to)) {
      found.best = std::max(found.best, gain);
      // The captures still to come gain no more than this one.
      return found.mobility->sure_after_any_move();
    }
    make(from, to, mover, placed);
    const int score = across(gain, leaf(engine::opponent(s), ply + 1));
    take_back(from, to, mover, target, placed);
    found.best = std::max(found.best, score);
    found.raised = std::max(found.raised, score);
    done = engine::search_stopped || found.raised >= beta;
    return done;
  });
  return done;
}

// Lists side s's quiet moves at the frontier by history, but a move that
// leaves something worth more than the window's lower end capturable: it
// cannot raise it, scoring at most what it leaves, negated.
int Searcher::list_unthreatened_quiet_moves(int s, int ply, Frontier& found) {
  const moves::Threats threats(pieces_, s, std::max(1, -found.raised));
  Move* const list = lists_[ply].get();
  int count = 0;
  const auto& history = history_[s == engine::black];
  moves::for_each_quiet_move(pieces_, s, [&](int from, int to) {
    if (const int left = threats.surely_left(from, to); left > 0) {
      found.best = std::max(found.best, -left);
      return;
    }
    list[count++] = {static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to),
                     history[history_index(from, to)]};
  });
  return count;
}

// Searches the count quiet moves listed at the frontier, best first, until
// a cut.
void Searcher::frontier_quiet_moves(int s, int beta, int ply, int count, Frontier& found) {
  Move* const list = lists_[ply].get();
  for (int i = 0; i < count; ++i) {
    bring_best_forward(list, i, count);
    const int from = list[i].from;
    const int to = list[i].to;
    const int mover = board[from];
    make(from, to, mover, mover);
    const int score = across(0, leaf(engine::opponent(s), ply + 1));
    take_back(from, to, mover, 0, mover);
    if (engine::search_stopped) {
      return;
    }
    found.best = std::max(found.best, score);
    if (score > found.raised) {
      found.raised = score;
      if (found.raised >= beta) {
        reward(s, 1, ply, from, to);
        return;
      }
    }
  }
}

int Searcher::frontier(int s, int alpha, int beta, int ply) {
  if (moves::takes_king(pieces_, s)) {
    return mate_at(ply);
  }
  Frontier found{.best = -infinity, .raised = alpha, .mobility = std::nullopt};
  if (frontier_captures(s, beta, ply, found)) {
    return found.best;
  }
  // The other moves take nothing, so they score at most 0.
  if (cannot_raise(s, found, 0, -1) && found.mobility->sure_after_quiet_move()) {
    return std::max(found.best, 0);
  }
  frontier_quiet_moves(s, beta, ply, list_unthreatened_quiet_moves(s, ply, found), found);
  return found.best;
}

int Searcher::finish(const Node& node, std::uint64_t table_key, Found& found) {
  found.best = with_stalemate(node.s, found.best, node.beta, node.ply);
  const Bound bound = found.best >= node.beta   ? Bound::lower
                      : found.best > node.alpha ? Bound::exact
                                                : Bound::upper;
  if (bound == Bound::upper) {
    found.from = found.to = 0;
  }
  if (node.d >= shallowest_kept) {
    table::store(table_key, node.d, bound, to_table(found.best, node.ply), found.from, found.to);
  }
  return found.best;
}

// Threads that share the tree divide a node's moves after the first
// (ABDADA): a move whose reply another thread is searching now waits until
// the others are done, by when its score is most often in the table.
bool Searcher::try_or_put_off(const Node& node, int from, int to, Found& found, PutOff& put_off) {
  if (sharing && node.d >= shallowest_shared && found.searched) {
    const int mover = board[from];
    int placed;
    gain_and_placed(from, to, placed);
    const std::uint64_t child =
        node.key ^ table::keys::move_change(from, to, mover, board[to], placed);
    if (Busy::searched_now(busy_key(child, node.d - 1))) {
      put_off.list[put_off.count++] = {static_cast<std::uint8_t>(from),
                                       static_cast<std::uint8_t>(to), 0};
      return false;
    }
  }
  return try_move(node, from, to, found);
}

bool Searcher::interior_moves(const Node& node, const table::Probe& hit, Found& found) {
  const bool table_move = hit.from != hit.to &&
                          moves::generates(pieces_, node.s, hit.from, hit.to) &&
                          (board[hit.to] & 7) != engine::king;
  const auto is_table_move = [&](int from, int to) {
    return table_move && from == hit.from && to == hit.to;
  };
  if (table_move && try_move(node, hit.from, hit.to, found)) {
    return true;
  }
  PutOff put_off{put_off_[node.ply].get()};
  if (moves::for_each_capture_by_gain(pieces_, node.s, [&](int from, int to) {
        return !is_table_move(from, to) && try_or_put_off(node, from, to, found, put_off);
      })) {
    return true;
  }
  Move* const list = lists_[node.ply].get();
  const int quiet = list_quiet_moves(node.s, node.ply, list, true);
  for (int i = 0; i < quiet; ++i) {
    bring_best_forward(list, i, quiet);
    if (!is_table_move(list[i].from, list[i].to) &&
        try_or_put_off(node, list[i].from, list[i].to, found, put_off)) {
      return true;
    }
  }
  for (int i = 0; i < put_off.count; ++i) {
    if (try_move(node, put_off.list[i].from, put_off.list[i].to, found)) {
      return true;
    }
  }
  return false;
}

int Searcher::node(int s, int d, int alpha, int beta, std::uint64_t key, int ply, bool repeatable) {
  if (d == 0) {
    return leaf(s, ply);
  }
  if (!counted()) {
    return engine::no_move;
  }
  if (repeatable && ply > 0 && game_->holds(key)) {
    return moves::draw_score(pieces_, s);
  }
  if (d == 1) {
    return with_stalemate(s, frontier(s, alpha, beta, ply), beta, ply);
  }
  // A node that may repeat the game's positions has a score of its History.
  const std::uint64_t table_key = repeatable ? key ^ game_->signature() : key;
  const table::Probe hit = d >= shallowest_kept ? table::probe(table_key, d) : table::Probe{};
  const int stored = from_table(hit.score, ply);
  if ((hit.bound == Bound::exact) || (hit.bound == Bound::lower && stored >= beta) ||
      (hit.bound == Bound::upper && stored <= alpha)) {
    return stored;
  }
  if (moves::takes_king(pieces_, s)) {
    return mate_at(ply);
  }
  const Node at{s, d, alpha, beta, key, ply, repeatable};
  Found found{.best = -infinity, .raised = alpha};
  if (interior_moves(at, hit, found) && engine::search_stopped) {
    return found.best;
  }
  return finish(at, table_key, found);
}

thread_local Searcher searcher;
thread_local std::unique_ptr<Searcher> set_aside;  // the thread's own, under a FreshOrdering

}  // namespace

FreshOrdering::FreshOrdering() {
  set_aside = std::make_unique<Searcher>(std::move(searcher));
  searcher = Searcher{};
}

FreshOrdering::~FreshOrdering() {
  searcher = std::move(*set_aside);
  set_aside.reset();
}

History::History(std::vector<std::uint64_t> positions, std::uint64_t rights_squares)
    : positions_(std::move(positions)), rights_squares_(rights_squares) {
  std::sort(positions_.begin(), positions_.end());
  positions_.erase(std::unique(positions_.begin(), positions_.end()), positions_.end());
  // A hash of the set, never 0 for one that holds a position.
  std::uint64_t state = rights_squares_;
  signature_ = split_mix(state);
  for (const std::uint64_t position : positions_) {
    state ^= position;
    signature_ = signature_ * 0x100000001b3u ^ split_mix(state);
  }
  signature_ |= 1;
}

bool History::holds(std::uint64_t key) const {
  return std::binary_search(positions_.begin(), positions_.end(), key);
}

bool History::keeps_repeatable(int from, int to, int mover, int target) const {
  return target == 0 && !engine::is_pawn(mover & 7) &&
         ((moves::one(from) | moves::one(to)) & rights_squares_) == 0;
}

int search(int s, int d, int alpha, int beta, const History* history) {
  table::ensure_allocated();
  searcher.prepare(d);
  const bool repeatable = history != nullptr && !history->empty();
  searcher.set_history(repeatable ? history : nullptr);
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
// s to move after it and history the positions it may repeat, or none.
int score_after_move(int s, int gain, int d, int alpha, int beta, const History* history) {
  table::ensure_allocated();
  searcher.prepare(d);
  searcher.set_history(history);
  return across(gain, searcher.node(s, d - 1, across(gain, beta), across(gain, alpha),
                                    table::keys::of(board, s), 1, history != nullptr));
}

}  // namespace

int score_move(int s, int from, int to, int d, int alpha, int beta, const History* history) {
  if (engine::piece_value[board[to] & 7] >= engine::king_capture) {
    return mate_at(0);
  }
  int placed;
  const int gain = gain_and_placed(from, to, placed);
  const int mover = board[from];
  const int target = board[to];
  board[from] = 0;
  board[to] = static_cast<std::int8_t>(placed);
  const bool repeatable =
      history != nullptr && !history->empty() && history->keeps_repeatable(from, to, mover, target);
  const int score =
      score_after_move(engine::opponent(s), gain, d, alpha, beta, repeatable ? history : nullptr);
  board[from] = static_cast<std::int8_t>(mover);
  board[to] = static_cast<std::int8_t>(target);
  return score;
}

int score_made_move(int s, int gain, int d, int alpha, int beta) {
  return score_after_move(s, gain, d, alpha, beta, nullptr);
}

}  // namespace alphabeta
