// "go" and "ponderhit": a go's limits and the session's game turned into a
// search request, the search thread that runs each and sends its bestmove, a
// ponderhit that times a pondering search, and the game's positions a
// search may repeat. The command thread starts a go and records positions;
// the reading thread, holding Session::mutex, passes a ponderhit on.
#pragma once

#include <functional>

#include "uci/session.h"

namespace uci {

// Starts the search command, a "go", asks for; no search runs.
void go(Session& session, const Command& command);

// Hands search (a go's, or a bench) to the search thread, which runs it
// from empty move ordering tables; where no search thread can be had, runs
// it so on the calling thread. wait_for_search waits for it.
void on_search_thread(Session& session, std::function<void()> search);

// Starts the session's search thread if it is not running yet; whether it
// runs. Only the command thread (or the reading thread where there is no
// command thread) starts it or hands it searches.
bool start_search_thread(Session& session);

// Once no search runs: the search thread ends.
void end_search_thread(Session& session);

// With session.mutex held: a pondering search becomes a normal one, timed
// from now. Any other ponderhit is ignored: one on "go infinite" too.
void ponder_hit(Session& session);

// With the session's position just set or moved on from: what it adds to
// the game's positions since the last capture or pawn move.
void record_position(Session& session);

}  // namespace uci
