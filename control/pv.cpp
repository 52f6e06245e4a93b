// The principal variations and the scores they show.
#include "control/pv.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <span>

#include "alphabeta/search.h"
#include "alphabeta/table.h"
#include "engine/engine.h"
#include "position/position.h"

namespace control {
namespace {

using rules::Move;

// The first of legal (the legal moves of game) that takes a piece worth
// value: the capture a depth-0 node counts.
std::optional<Move> counted_capture(const rules::Game& game, const std::vector<Move>& legal,
                                    int value) {
  for (const Move& move : legal) {
    if (move.rook < 0 && engine::piece_value[game.board[move.to] & 7] == value) {
      return move;
    }
  }
  return std::nullopt;
}

// The move the engine prefers among moves (not empty) of game at depth d:
// the first of the highest score. Mate scores count plies, so that is the
// shortest mate, and for a side whose every move loses its king the longest
// defence: the line's mate is forced.
std::size_t preferred(const rules::Game& game, const std::vector<Move>& moves, int d,
                      Shared& shared) {
  std::vector<std::size_t> order(moves.size());
  std::iota(order.begin(), order.end(), 0);
  const Ranking ranking = rank(game, moves, d, 1, order, shared);
  return ranking.best.empty() ? 0 : ranking.best.front();
}

// Whether the side to move in game, with legal its legal moves, is
// checkmated: it has none and is in check.
bool checkmated(const rules::Game& game, const std::vector<Move>& legal) {
  return legal.empty() && rules::in_check(game);
}

// Marks whether the line ends in checkmate.
void mark_end(PV& line, const rules::Game& game, const std::vector<Move>& legal) {
  line.mate = checkmated(game, legal);
}

// Whether, within n moves of the side to move in game, the other side may
// come to have a legal move that the engine does not make: a castling (it
// holds a right), an under-promotion (a pawn that may reach its last row in
// its n - 1 moves between) or an en passant (a pawn that may stand on its
// fifth row by then, while a pawn of the side to move may still step two).
// Where none may, full chess lets that side nothing the material search
// does not try: a promotion that escapes a mate as a knight escapes it as a
// queen, and no castling escapes a check.
bool escapes_possible(const rules::Game& game, int n) {
  const int defender = engine::opponent(game.side);
  for (const rules::Castling& castling : rules::castlings) {
    if (castling.side == defender && (game.castling & castling.right) != 0) {
      return true;
    }
  }
  bool double_step = false;  // open to a pawn of the side to move
  int to_promotion = n;      // the fewest moves a pawn of the defender needs
  int to_fifth_row = n;
  for (int cell = 0; cell < 128; ++cell) {
    const int code = game.board[cell];
    if (!engine::on_board(cell) || code == 0 || !engine::is_pawn(code & 7)) {
      continue;
    }
    const int side = code & (engine::white | engine::black);
    // Its rows from its own first row (1 to 6), and the move a step of two saves.
    const int row = side == engine::white ? 7 - (cell >> 4) : cell >> 4;
    const int saved = row == 1 ? 1 : 0;
    if (side != defender) {
      double_step = double_step || row == 1;
    } else {
      to_promotion = std::min(to_promotion, 7 - row - saved);
      if (row <= 4) {
        to_fifth_row = std::min(to_fifth_row, 4 - row - saved);
      }
    }
  }
  return to_promotion <= n - 1 || (double_step && to_fifth_row <= n - 1);
}

// The material search's own answer, for a position that escapes_possible
// clears: whether the side to move in game mates within n moves.
bool material_mates(const rules::Game& game, int n) {
  const int threshold = alphabeta::mate - 2 * n;
  rules::enter_engine(game);
  return alphabeta::search(game.side, 2 * n, threshold - 1, threshold) >= threshold;
}

// A proof in full chess that a mate is forced, bounded by the mate's
// distance: every legal reply of the side to be mated (castling, en passant
// and under-promotion among them) tried wherever it may have one the
// material search did not try, and the material search trusted where it
// may not. The mating side's moves are tried only where the material search
// finds them mating in time, the line's own first. Gives up, proving
// nothing, past a bound on its work (step) or once the search is stopped.
class MateProof {
 public:
  // Whether the side to move in game mates within n >= 1 moves; pv: the
  // moves the line expects from here, if it passes here.
  bool mates(const rules::Game& game, int n, std::span<const Move> pv) {
    if (!escapes_possible(game, n)) {
      return step() && material_mates(game, n);
    }
    std::vector<Move> moves = rules::legal_moves(game);
    if (!step()) {
      return false;
    }
    if (!pv.empty()) {
      std::stable_partition(moves.begin(), moves.end(), [&](const Move& m) { return m == pv[0]; });
    }
    const int threshold = alphabeta::mate - 2 * n;
    for (const Move& move : moves) {
      // A mate's last move must mate at once, which mated() sees sooner.
      if (n > 1 &&
          (!step() || score_root_move(game, move, 2 * n, threshold - 1, threshold) < threshold)) {
        if (given_up) {
          return false;
        }
        continue;
      }
      rules::Game after = game;
      rules::make_move(after, move);
      if (mated(after, n - 1, following(pv, move))) {
        return true;
      }
      if (given_up) {
        return false;
      }
    }
    return false;
  }

  // Whether the side to move in game, just moved against, is checkmated,
  // at once or, for n >= 1, within n more moves of the other side however
  // it replies.
  bool mated(const rules::Game& game, int n, std::span<const Move> pv) {
    std::vector<Move> replies = rules::legal_moves(game);
    if (!step()) {
      return false;
    }
    if (replies.empty() || n == 0) {
      return checkmated(game, replies);
    }
    // The replies the material search did not try escape most often.
    std::stable_partition(replies.begin(), replies.end(),
                          [&](const Move& m) { return !rules::engine_makes(game, m); });
    return std::all_of(replies.begin(), replies.end(), [&](const Move& reply) {
      rules::Game after = game;
      rules::make_move(after, reply);
      return mates(after, n, following(pv, reply)) && !given_up;
    });
  }

  bool gave_up() const { return given_up; }

 private:
  // What a proof may take: positions looked at and searches made, far more
  // than any mate within a searched depth has needed where it might be
  // escaped (a few thousand), and search calls, a few seconds' worth, in
  // case those searches run long. A search on a clock stops it sooner.
  static constexpr int most_steps = 1 << 17;
  static constexpr std::uint64_t most_calls = std::uint64_t{1} << 26;
  // A step costs about as much as a few search calls.
  static constexpr int steps_per_poll = 64;
  const std::uint64_t calls_before = engine::search_calls;
  int steps = 0;
  bool given_up = false;

  // Counts a position looked at or a search made: whether the proof goes on.
  // Every few steps it polls as the search does, so that a stop or the
  // clock ends a proof that makes few search calls as soon as a search.
  bool step() {
    if (++steps % steps_per_poll == 0 && alphabeta::poll != nullptr) {
      (*alphabeta::poll)();
    }
    given_up = given_up || steps > most_steps || engine::search_calls - calls_before > most_calls ||
               engine::search_stopped ||
               engine::search_calls >= engine::node_limit.load(std::memory_order_relaxed);
    return !given_up;
  }
  static std::span<const Move> following(std::span<const Move> pv, const Move& move) {
    return !pv.empty() && pv[0] == move ? pv.subspan(1) : std::span<const Move>{};
  }
};

// Whether the mate line ends in (line.moves after root, ending in
// checkmate) is forced in full chess.
bool forced(const rules::Game& root, const std::vector<Move>& line) {
  rules::Game after = root;
  rules::make_move(after, line.front());
  const std::span<const Move> rest(line.begin() + 1, line.end());
  const int plies = static_cast<int>(line.size());
  MateProof proof;
  // An odd number of moves: the root's side mates with the last.
  const bool proved = plies % 2 == 1 ? proof.mated(after, (plies - 1) / 2, rest)
                                     : proof.mates(after, plies / 2, rest);
  return proved && !proof.gave_up() && !engine::search_stopped;
}

}  // namespace

PV lone_pv(const rules::Game& root, const Move& first) {
  rules::Game game = root;
  rules::make_move(game, first);
  PV line{{first}};
  mark_end(line, game, rules::legal_moves(game));
  return line;
}

namespace {

// The line of full chess after root's move first at depth d: each further
// move the legal reply preferred at the depth left, until d moves, a
// position without a legal move or one the line repeats as a draw. Each
// reply is ranked with the draws its position has in the search of root:
// the line's positions before it since its last irreversible move, and the
// game's, which still count until then.
PV chess_line(const rules::Game& root, const Move& first, int d, Shared& shared) {
  rules::Game game = root;
  position::Position pos(root);
  auto draws = std::make_shared<alphabeta::chess::Draws>();
  if (shared.draws) {
    *draws = *shared.draws;
  }
  PV line;
  bool repeated = false;
  const auto play = [&](const Move& move) {
    const position::Key before = pos.key();
    const int rights = pos.castling_rights();
    pos.do_move(pos.from_rules(move));
    rules::make_move(game, move);
    line.moves.push_back(move);
    auto next = std::make_shared<alphabeta::chess::Draws>(*draws);
    if (pos.halfmove_clock() == 0 || pos.castling_rights() != rights) {
      next->keys.clear();
    } else if (draws->root_counts) {
      next->keys.push_back(before);
    }
    next->root_counts = true;
    draws = std::move(next);
    repeated = std::find(draws->keys.begin(), draws->keys.end(), pos.key()) != draws->keys.end();
  };
  play(first);
  Shared along = shared;
  for (int left = d - 1; left >= 1 && !engine::search_stopped && !repeated; --left) {
    const std::vector<Move> replies = rules::legal_moves(game);
    if (replies.empty()) {
      break;
    }
    along.draws = draws;
    play(replies[preferred(game, replies, left, along)]);
  }
  mark_end(line, game, rules::legal_moves(game));
  return line;
}

}  // namespace

PV principal_variation(const rules::Game& root, const Move& first, int d, Shared& shared) {
  if (full_chess(shared.function)) {
    return chess_line(root, first, d, shared);
  }
  rules::Game game = root;
  PV line;
  // The positions along the line that may still repeat the game's.
  Shared along = shared;
  bool repeated = false;
  const auto play = [&](const Move& move) {
    if (along.repetitions != nullptr &&
        !(rules::engine_makes(game, move) &&
          along.repetitions->keeps_repeatable(move.from, move.to, game.board[move.from],
                                              game.board[move.to]))) {
      along.repetitions = nullptr;
    }
    line.moves.push_back(move);
    rules::make_move(game, move);
    repeated = along.repetitions != nullptr &&
               along.repetitions->holds(alphabeta::table::keys::of(game.board, game.side));
  };
  play(first);
  for (int left = d - 1; left >= 1 && !engine::search_stopped && !repeated; --left) {
    const std::vector<Move> replies = engine_made(game, rules::legal_moves(game));
    if (replies.empty()) {
      break;
    }
    play(replies[preferred(game, replies, left, along)]);
  }
  std::vector<Move> legal = rules::legal_moves(game);
  if (!legal.empty() && static_cast<int>(line.moves.size()) == d) {
    rules::enter_engine(game);
    const int taken = engine::search(game.side, 0);
    if (taken > 0) {
      if (const std::optional<Move> capture = counted_capture(game, legal, taken)) {
        line.moves.push_back(*capture);
        rules::make_move(game, *capture);
        legal = rules::legal_moves(game);
      }
    }
  }
  mark_end(line, game, legal);
  // A mate within the depth, which the score may claim: forced in full chess?
  if (line.mate && line.moves.size() > 1 && static_cast<int>(line.moves.size()) < d) {
    const std::uint64_t calls = engine::search_calls;
    line.mate = forced(root, line.moves);
    shared.nodes += engine::search_calls - calls;
  }
  return line;
}

Score shown_score(int score, const PV& line, Function function) {
  if (!alphabeta::is_mate(score)) {
    return {Score::Unit::centipawns, full_chess(function) ? score : score * 100};
  }
  // The king is taken on the ply after the mate: an even number of plies
  // for the side to move's mate, an odd one for its own.
  const int plies = alphabeta::mate_distance(score);
  if (!line.mate || static_cast<int>(line.moves.size()) != plies - 1) {
    // The king's loss rests on a reply the engine's moves lack (en passant,
    // under-promotion): no mate is claimed, only a king's worth.
    const int king = engine::piece_value[engine::king] * 100;
    return {Score::Unit::centipawns, score > 0 ? king : -king};
  }
  return {Score::Unit::mate, score > 0 ? plies / 2 : -(plies - 1) / 2};
}

}  // namespace control
