#!/bin/bash
# Plays one chess-uci build against another, head to head, through the match
# referee, and sums the games up in one line, from the first build's side:
#   games N W/D/L w/d/l score S% ± M% elo E ± X faults F/G flags H/J
# S: the first build's score, M its 95% margin (from the spread of the games'
# results); E the Elo difference that score means, X its 95% margin (+inf
# at a score of 0 or 100%); F/G and H/J: the faults and the losses on time of
# the first and of the second build.
#
# Usage: tune/versus.sh NEW_UCI BASE_UCI CLOCK OPENINGS CONCURRENCY
#   CLOCK: base+increment in ms, e.g. 10000+0; OPENINGS: 1 to 40, each
#   played with both colours; CONCURRENCY: games at once, one referee
#   process each.
# Environment: MATCH (the referee's folder, shared/match beside the checkout
# or its parent), MATCH_DIR (where it runs, /tmp/chess-versus-match),
# NEW_OPTIONS and BASE_OPTIONS ("Threads=2,Hash=64": the builds' UCI options),
# OUT (the games' records, one JSON line a game; a temporary file unless given).
# Needs nodejs and npm; the first run installs chess.js with npm.
set -eu
[[ $# == 5 ]] || { sed -n '10,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
new=$(realpath "$1") base=$(realpath "$2") clock=$3 openings=$4 conc=$5
root=$(cd "$(dirname "$0")/.." && pwd)
match=${MATCH:-$root/../shared/match}
[[ -f $match/match.js ]] || match=$root/../../shared/match
work=${MATCH_DIR:-/tmp/chess-versus-match}
[[ -x $new && -x $base ]] || { echo "not executable: $new or $base" >&2; exit 1; }

mkdir -p "$work"
cp "$match"/*.js "$match"/package*.json "$work"/
# The second build joins the referee's peers as 'base', declared as 'project'
# is: a UCI engine on the game's clock, with its options from the environment.
cat >> "$work/engines.js" <<'EOF'
module.exports.base = {
  name: 'base', cmd: process.env.BASE_UCI,
  options: Object.fromEntries((process.env.BASE_OPTIONS || '').split(',').filter(Boolean).map((kv) => kv.split('='))),
};
EOF
[[ -d $work/node_modules/chess.js ]] || (cd "$work" && npm install --silent >/dev/null 2>&1) ||
  { echo "npm install failed" >&2; exit 1; }

out=${OUT:-$(mktemp)}
[[ -n ${OUT:-} ]] || trap 'rm -f "$out"' EXIT
# One referee process a game at a time: games sharing one event loop wait for
# each other's moves, and that wait lands on the clocks.
for ((k = 0; k < conc; k++)); do
  (cd "$work" && PROJECT_UCI=$new PROJECT_OPTIONS=${NEW_OPTIONS:-} BASE_UCI=$base BASE_OPTIONS=${BASE_OPTIONS:-} \
    node match.js --a project --b base --clock "$clock" --max-plies 300 --openings "$openings" \
    --concurrency 1 --shard "$k/$conc" --out "$out.$k" > "$work/versus.$k.log" 2>&1) &
done
wait
cat "$out".* > "$out"
rm -f "$out".*
node -e '
const fs = require("fs");
const recs = fs.readFileSync(process.argv[1], "utf8").split("\n").filter(Boolean).map(JSON.parse);
let w = 0, d = 0, l = 0;
for (const g of recs) {
  const pw = g.white === "project";
  if (g.result === "1/2-1/2") d++;
  else if (g.result === (pw ? "1-0" : "0-1")) w++;
  else if (g.result === (pw ? "0-1" : "1-0")) l++;
}
const n = w + d + l;
const s = n ? (w + d / 2) / n : 0;
// The 95% margin of the mean of the games results (1, 0.5, 0).
const variance = n ? (w * (1 - s) ** 2 + d * (0.5 - s) ** 2 + l * s ** 2) / n : 0;
const m = n ? 1.96 * Math.sqrt(variance / n) : 0;
const elo = (p) => (p <= 0 ? -Infinity : p >= 1 ? Infinity : -400 * Math.log10(1 / p - 1));
const eloMargin = (elo(Math.min(1, s + m)) - elo(Math.max(0, s - m))) / 2;
const count = (name, f) => recs.reduce((k, g) => k + f(g, name), 0);
const faults = (name) => count(name, (g) => g.faults.filter((x) => x.engine === name).length);
const flags = (name) => count(name, (g) => (g.flag && g.flag.engine === name ? 1 : 0));
const unfinished = recs.length - n;
console.log(`games ${n} W/D/L ${w}/${d}/${l} score ${(100 * s).toFixed(1)}% ± ${(100 * m).toFixed(1)}% ` +
  `elo ${elo(s).toFixed(0)} ± ${eloMargin.toFixed(0)} faults ${faults("project")}/${faults("base")} ` +
  `flags ${flags("project")}/${flags("base")}` + (unfinished ? ` unfinished ${unfinished}` : ""));' "$out"
