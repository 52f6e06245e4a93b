// "go" and "ponderhit": a go's limits and the session's game turned into a
// search request, the search thread that runs it and sends its bestmove, a
// ponderhit that times a pondering search, and the game's positions a
// search may repeat. The command thread starts a go and records positions;
// the reading thread, holding Session::mutex, passes a ponderhit on.
#pragma once

#include "uci/session.h"

namespace uci {

// Starts the search command, a "go", asks for; no search runs.
void go(Session& session, const Command& command);

// With session.mutex held: a pondering search becomes a normal one, timed
// from now. Any other ponderhit is ignored: one on "go infinite" too.
void ponder_hit(Session& session);

// With the session's position just set or moved on from: what it adds to
// the game's positions since the last capture or pawn move.
void record_position(Session& session);

}  // namespace uci
