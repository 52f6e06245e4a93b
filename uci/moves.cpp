// The moves chess-uci exchanges with the GUI: the GUI's moves played on the
// engine's board, and the move sent back.
#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "rules/rules.h"
#include "uci/uci.h"

namespace uci {

bool is_legal(std::string_view move, const rules::GameState& game) {
  return rules::parse_move(move, game).has_value();
}

std::string move_to_send(const rules::GameState& game) {
  const std::vector<rules::Move> moves = rules::legal_moves(game);
  const auto chosen = std::find_if(moves.begin(), moves.end(), [](const rules::Move& move) {
    return move.from == engine::move_from && move.to == engine::move_to &&
           rules::engine_makes(move);
  });
  if (chosen != moves.end()) {
    return rules::move_text(*chosen);
  }
  const auto first = std::find_if(moves.begin(), moves.end(), rules::engine_makes);
  if (first != moves.end()) {
    return rules::move_text(*first);
  }
  // What is left can only be an en passant, the one move the engine never
  // makes that can be the only legal one. (Castling never is: the king's
  // step to the square it passes is legal whenever castling is. Nor is an
  // under-promotion: the queen's is legal with it.)
  return moves.empty() ? "" : rules::move_text(moves.front());
}

std::string printable(std::string_view text) {
  constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return out;
}

}  // namespace uci
