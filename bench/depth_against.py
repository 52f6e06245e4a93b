#!/usr/bin/env python3
"""Time to a depth, side by side: chess-uci (full chess, at one thread and at
THREADS) and another UCI engine (one thread), each "go depth DEPTH" from a new
game on every benchmark position (bench/bench_positions.h), in one run. Prints
a row a position (milliseconds to the depth) and the totals with nodes per
second, as each engine reports them.

    bench/depth_against.py [DEPTH [OTHER_ENGINE [THREADS]]]

Defaults: 10, /usr/games/ethereal-chess (apt-get install ethereal-chess), 8;
UCI= names the chess-uci to time (build/chess-uci), and UCI_OPTIONS= its
options, as "Exact Search=true,Hash=64".
"""
import os
import re
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
depth = int(sys.argv[1]) if len(sys.argv) > 1 else 10
other = sys.argv[2] if len(sys.argv) > 2 else "/usr/games/ethereal-chess"
threads = int(sys.argv[3]) if len(sys.argv) > 3 else 8
uci = os.environ.get("UCI", os.path.join(root, "build", "chess-uci"))
for program in (uci, other):
    if not os.access(program, os.X_OK):
        sys.exit(f"{program} is missing: make build, apt-get install ethereal-chess")

with open(os.path.join(root, "bench", "bench_positions.h")) as header:
    fens = re.findall(r'^\s*"([^"]*/[^"]*)",', header.read(), re.M)
fens = [fen + " - - 0 1" if len(fen.split()) == 2 else fen for fen in fens]


def search(program, fen, options):
    """The milliseconds and nodes of program's search of fen to depth."""
    engine = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(line):
        engine.stdin.write(line + "\n")

    def wait_for(word):
        for line in engine.stdout:
            if line.startswith(word):
                return line
        sys.exit(f"{program} ended before {word}")

    send("uci")
    wait_for("uciok")
    for name, value in options:
        send(f"setoption name {name} value {value}")
    send("ucinewgame")
    send("isready")
    wait_for("readyok")
    send(f"position fen {fen}")
    send(f"go depth {depth}")
    ms = nodes = 0
    for line in engine.stdout:
        words = line.split()
        if words[:1] == ["info"] and "pv" in words and "depth" in words:
            if int(words[words.index("depth") + 1]) == depth:
                ms = int(words[words.index("time") + 1])
                nodes = int(words[words.index("nodes") + 1])
        if line.startswith("bestmove"):
            break
    send("quit")
    engine.wait()
    return ms, nodes


own = [tuple(option.split("=", 1)) for option in os.environ.get("UCI_OPTIONS", "").split(",")
       if "=" in option]
columns = [("chess-uci", uci, own), (f"T{threads}", uci, own + [("Threads", threads)]),
           (os.path.basename(other), other, [])]
print(f"{'position (ms to depth %d)' % depth:<64}" + "".join(f"{c[0]:>16}" for c in columns))
totals = [[0, 0] for _ in columns]
for fen in fens:
    row = []
    for k, (_, program, options) in enumerate(columns):
        ms, nodes = search(program, fen, options)
        totals[k][0] += ms
        totals[k][1] += nodes
        row.append(ms)
    print(f"{fen:<64}" + "".join(f"{ms:>16}" for ms in row), flush=True)
print(f"{'total ms':<64}" + "".join(f"{t[0]:>16}" for t in totals))
print(f"{'nodes per second':<64}" + "".join(f"{t[1] * 1000 // max(t[0], 1):>16}" for t in totals))
