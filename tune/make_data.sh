#!/bin/bash
# Makes the tuner's data from chess-uci's own games: plays it against
# Debian's engines and against itself through the match referee, then turns
# every game's positions into lines "FEN;result" (the game's result from
# white's side: 1, 0.5 or 0), leaving out the first plies after each opening
# and positions in check (build/tune --records does that part).
#
# Usage: tune/make_data.sh OUT [ROUNDS]
#   OUT: the data file to write; the games' records are kept in OUT.records/.
#   ROUNDS: how many times each pairing's 80 games (40 openings, both
#   colours; self-play 40) are played, 3 unless given.
# Environment: CLOCK (base+increment in ms, 1000+0), CONCURRENCY (games at
# once, 8), PEERS (the referee's names of the opponents), MATCH (the
# referee's folder, shared/match beside the checkout or its parent), MATCH_DIR (where
# it runs, /tmp/chess-tune-match), UCI (the chess-uci to play, build/chess-uci),
# PLAY=0 to only convert the records kept.
# Needs nodejs and npm, `make build`, and the peers:
#   apt-get install stockfish fairymax hoichess phalanx gnuchess
set -eu
out=$1 rounds=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
clock=${CLOCK:-1000+0} conc=${CONCURRENCY:-8}
peers=${PEERS:-"project sf1350clock sf1500clock sf1700clock sf1800clock sfskill0clock fmaxclock hoiclock phalanxclock gnuclock"}
match=${MATCH:-$root/../shared/match}
[[ -f $match/match.js ]] || match=$root/../../shared/match
work=${MATCH_DIR:-/tmp/chess-tune-match}
records=$out.records
uci=${UCI:-$root/build/chess-uci} tune=$root/build/tune
[[ -x $uci && -x $tune ]] || { echo "make build first: $uci and $tune" >&2; exit 1; }

if [[ ${PLAY:-1} != 0 ]]; then
  mkdir -p "$work" "$records"
  cp "$match"/*.js "$match"/package*.json "$work"/
  [[ -d $work/node_modules/chess.js ]] || (cd "$work" && npm install --silent >/dev/null 2>&1) ||
    { echo "npm install failed" >&2; exit 1; }
  # One referee process a game at a time (games sharing an event loop wait
  # for each other's moves on their clocks), ten games a process, conc at once.
  shards=8
  for ((r = 0; r < rounds; r++)); do
    for peer in $peers; do
      for ((k = 0; k < shards; k++)); do echo "$r $peer $k"; done
    done
  done | xargs -P "$conc" -L 1 bash -c '
    cd "$0" && PROJECT_UCI=$1 node match.js --a project --b "$6" --clock "$2" --max-plies 300 \
      --concurrency 1 --shard "$7/$3" --out "$4/$5-$6-$7.jsonl" > "$4/$5-$6-$7.log" 2>&1' \
    "$work" "$uci" "$clock" "$shards" "$records" || true
fi
"$tune" --records "$records"/*.jsonl > "$out"
echo "$(cat "$records"/*.jsonl | wc -l) games, $(wc -l < "$out") positions -> $out" >&2
