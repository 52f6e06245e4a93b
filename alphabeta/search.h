// chess-uci's own search: alpha-beta (fail-soft negamax) over exactly the
// moves the engine generates, with exactly the engine's material scores, and
// the end-of-game rules the engine's material function does not know: at
// every node with depth left 1 or more, a side that has no legal move and is
// not in check (stalemate) scores a draw, and so does a position of the
// game's positions reached again (repetition). The engine's scores count the
// material won from the searched position on, so a draw scores the material
// lead of the side to move, negated: what the draw takes from it. A line
// that ends in a king's capture has a mate score by distance instead (mate,
// below). Where none of these lies within the depth, within its window this
// search returns what engine::search returns, far sooner; the engine's
// search stays the reference it is tested against.
//
// How it is sooner, none of it changing a score: iterative deepening, a
// transposition table (alphabeta/table.h), principal-variation search (null
// windows after the first move), move ordering by the table's move, captures
// by gain, killer moves and the history heuristic, and at depth 1 bounds
// that leave a move unsearched where it cannot raise the window.
//
// It searches the calling thread's engine globals in place and leaves them
// as it found them. Like engine::search it counts engine::search_calls and
// stops once they reach engine::node_limit, setting engine::search_stopped;
// a stopped search's scores mean nothing. Threads share only the
// transposition table, the history table they are given (SharedHistory)
// and, to divide the moves of the nodes they have in common (ABDADA),
// which nodes each is searching now.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace alphabeta {

// Mate scores by distance: a line that ends in a king's capture at ply p
// (moves from the searched position, the capture included) scores mate - p
// for the side that captures and p - mate for the other, whatever material
// either takes on the way: the shortest mate ranks first, and for the side
// mated the longest defence. Every other score counts material and lies
// within about a thousand of 0, so none is ever mistaken for a mate.
inline constexpr int mate = 30000;
inline constexpr int longest_mate = 1000;  // plies: far beyond any depth searched

constexpr bool is_mate(int score) {
  return score >= mate - longest_mate || score <= longest_mate - mate;
}

// The plies from the searched position to the king's capture, of a mate
// score.
constexpr int mate_distance(int score) { return mate - (score < 0 ? -score : score); }

// The score on the other side of a move that takes gain: from the reply's
// score to the move's, and from a bound of the move's window to the reply's.
// The reply side's gain becomes the mover's loss, but a mate score passes
// unchanged but for its sign, being counted in plies and not in material.
constexpr int across(int gain, int score) { return is_mate(score) ? -score : gain - score; }

// The widest window: every score lies strictly inside it.
inline constexpr int infinity = 32000;

// The game's positions that a search may reach again, each a draw there:
// those since the game's last capture or pawn move with the castling rights
// of the position searched and no en passant to take, that position
// included. A search reaches one only by moves that take nothing, move no
// pawn and keep every castling right; repeats of the searched line's own
// positions are not counted, so that a node's score depends only on its
// board, side, depth and, while it is so reached, on the Repetitions.
class Repetitions {
 public:
  Repetitions() = default;
  // positions: table::keys::of of each; rights_squares: the squares (as
  // bitboards::Bitboard) from or to which a move loses a castling right still
  // held (the king's and the rooks' starting squares).
  Repetitions(std::vector<std::uint64_t> positions, std::uint64_t rights_squares);

  bool holds(std::uint64_t key) const;
  // Whether a move from -> to of mover onto target keeps the search among
  // positions that may repeat the game's.
  bool keeps_repeatable(int from, int to, int mover, int target) const;
  // Mixed into the table key of every node whose score may depend on the
  // Repetitions, so that no other game's positions ever meet its entry.
  std::uint64_t signature() const { return signature_; }
  bool empty() const { return positions_.empty(); }

 private:
  std::vector<std::uint64_t> positions_;  // sorted
  std::uint64_t rights_squares_ = 0;
  std::uint64_t signature_ = 0;
};

// The score of side s to move at depth d >= 0 in the position held, as
// engine::search(s, d) gives it with the end-of-game rules, when that score
// lies strictly between alpha and beta (alpha < beta). Otherwise a bound on
// the same side of the window: at most alpha, or at least beta. With
// repetitions, the position held is reached from the game's by moves that may
// repeat its positions (the searched position itself is never one).
int search(int s, int d, int alpha, int beta, const Repetitions* repetitions = nullptr);

// The score of side s's move from -> to at depth d >= 1, as the engine's
// search scores that move at a node: what it takes (a queen's worth more for
// a promotion), less the opponent's best reply to depth d - 1 (across);
// a king capture scores mate. Exact strictly inside (alpha, beta), a bound on
// the same side otherwise. The board is left as it was.
int score_move(int s, int from, int to, int d, int alpha, int beta,
               const Repetitions* repetitions = nullptr);

// The same for a move already made on the board, one the engine does not
// make (castling, en passant, an under-promotion), that took gain: side s,
// the opponent of the side that made it, is to move. It leads back to no
// position of a game, taking a pawn or losing a castling right.
int score_made_move(int s, int gain, int d, int alpha, int beta);

// The history heuristic's table: by side, from and to, how often and how
// deep each quiet move has cut, which orders the quiet moves of later nodes.
// The threads of one search share one (SharedHistory), so that each orders
// its moves by the cuts that all of them have found, as one thread orders
// by all of its own. Only the order of moves depends on it, never a score.
// An entry never holds more than most, nor less than 0, whatever the races
// between the threads that reward it.
// A reward that takes an entry above most_history halves its side's table;
// on one thread no entry then comes above most_history + most_reward.
struct History {
  static constexpr int most_history = 16000;
  static constexpr int most_reward = 400;
  static constexpr int most = most_history + most_reward;
  std::array<std::array<std::atomic<std::int16_t>, 64 * 64>, 2> cuts{};

  // Rewards the quiet move of index (from * 64 + to) of side (0 white, 1
  // black) for a cut at depth d.
  void reward(int side, int index, int d);
};

// The calling thread's own history table, for its helpers to share.
std::shared_ptr<History> own_history();

// While one lives, the calling thread's search orders its quiet moves by
// table, which it also rewards, instead of by its own history; one at a
// time on a thread.
class SharedHistory {
 public:
  explicit SharedHistory(History& table);
  ~SharedHistory();
  SharedHistory(const SharedHistory&) = delete;
  SharedHistory& operator=(const SharedHistory&) = delete;

 private:
  History* before_;  // the table the thread ordered by before
};

// While one lives, the calling thread's search starts from empty move
// ordering tables (killer moves, history), as a new thread's does, and its
// own come back when it goes: for a search that must not depend on those
// before it nor change what they leave. One at a time on a thread.
class FreshOrdering {
 public:
  FreshOrdering();
  ~FreshOrdering();
  FreshOrdering(const FreshOrdering&) = delete;
  FreshOrdering& operator=(const FreshOrdering&) = delete;
};

// Set on each thread of a search that several threads share: they then
// divide the moves of the nodes they have in common, which changes the
// order of moves (never a score) and so the nodes searched. Unset, a
// search visits the same nodes every time from the same state.
extern constinit thread_local bool sharing;

// Called on the searching thread every 1,024 search calls (poll_interval,
// alphabeta/searcher.h), when set: how a search watches its deadline,
// counts its nodes as it goes and drops work another thread has done. What it needs for that is its
// own.
class Poll {
 public:
  virtual void operator()() = 0;

 protected:
  ~Poll() = default;
};
extern constinit thread_local Poll* poll;

}  // namespace alphabeta
