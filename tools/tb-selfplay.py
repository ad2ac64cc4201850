#!/usr/bin/env python3
"""Self-play from won tablebase positions, checking every move with the tables.

Two engine processes play each start position with SyzygyPath set. After each
move a third "referee" process (the same engine) reports the tablebase value
of the new position through its "d" command. A game passes when the winning
side mates, and the value never drops from a win (the loser never gets a
draw or better). The first winning zeroing move (capture or pawn move) is
reported as well.

Usage: tools/tb-selfplay.py ENGINE SYZYGY_DIR [--tc 1+0.01] [--use-nnue]
"""
import argparse
import re
import subprocess
import sys
import time

STARTS = [
    ("KQvKR", "3k4/3r4/2K5/8/8/8/8/7Q b - - 0 1"),
    ("KQvKR", "8/2k5/8/8/4r3/8/1Q6/6K1 w - - 0 1"),
    ("KRvKN", "8/8/8/8/8/2k4n/8/K3R3 w - - 0 1"),
    ("KBNvK", "8/8/8/4k3/8/8/8/KBN5 w - - 0 1"),
    ("KBNvK", "7k/8/8/8/8/8/8/KBN5 w - - 0 1"),
    ("KRPvKR", "1K1k4/1P6/8/8/8/8/r7/2R5 w - - 0 1"),
    ("KRPvKR", "8/8/8/8/1k6/8/1PK5/4R2r w - - 0 1"),
]


class Engine:
    def __init__(self, path, syzygy, use_nnue):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        self.send("uci")
        self.wait("uciok")
        if not use_nnue:
            self.send("setoption name Use NNUE value false")
        self.send("setoption name SyzygyPath value " + syzygy)
        self.send("isready")
        self.wait("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def display(self, fen, moves):
        self.send("position fen " + fen + (" moves " + " ".join(moves) if moves else ""))
        self.send("d")
        self.send("go perft 1")
        lines = self.wait("Nodes searched")
        text = "\n".join(lines)
        wdl = re.search(r"Tablebases WDL:\s+(.+?) \(", text)
        cur = re.search(r"Fen: (.*)", text).group(1)
        checkers = re.search(r"Checkers:(.*)", text).group(1).strip()
        legal = int(re.search(r"Nodes searched: (\d+)", text).group(1))
        return (wdl.group(1) if wdl else None), cur, bool(checkers), legal

    def quit(self):
        self.send("quit")
        self.p.wait(timeout=10)


def play(engines, referee, name, fen, base_ms, inc_ms):
    moves = []
    clock = [base_ms, base_ms]
    stm0 = 0 if fen.split()[1] == "w" else 1
    wdl, cur, _, _ = referee.display(fen, moves)
    if wdl not in ("Win", "Loss"):
        return f"{name} {fen}: start is not won ({wdl})", False
    winner = stm0 if wdl == "Win" else 1 - stm0
    first_zeroing = None
    for e in engines:
        e.send("ucinewgame")
        e.send("isready")
        e.wait("readyok")
    for ply in range(600):
        side = (stm0 + ply) % 2
        eng = engines[side]
        eng.send("position fen " + fen + (" moves " + " ".join(moves) if moves else ""))
        t0 = time.monotonic()
        eng.send(f"go wtime {clock[0]} btime {clock[1]} winc {inc_ms} binc {inc_ms}")
        lines = eng.wait("bestmove")
        used = int((time.monotonic() - t0) * 1000)
        clock[side] += inc_ms - used
        if clock[side] < 0:
            return f"{name} {fen}: side {side} lost on time at ply {ply}", False
        move = lines[-1].split()[1]
        moves.append(move)
        wdl, cur, check, legal = referee.display(fen, moves)
        to_move = (stm0 + ply + 1) % 2
        if legal == 0:
            if check and to_move != winner:
                z = f", first winning zeroing move at ply {first_zeroing}" if first_zeroing is not None else ""
                return f"{name} {fen}: mate after {ply + 1} plies{z}", True
            return f"{name} {fen}: game ended without mate after {ply + 1} plies ({'mate' if check else 'stalemate'})", False
        expected = "Loss" if to_move != winner else "Win"
        if wdl != expected:
            return f"{name} {fen}: win thrown at ply {ply + 1} by {move}: {wdl} ({cur}) moves {' '.join(moves)}", False
        if side == winner and cur.split()[4] == "0" and first_zeroing is None:
            first_zeroing = ply + 1
    return f"{name} {fen}: no mate within 600 plies", False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine")
    ap.add_argument("syzygy")
    ap.add_argument("--tc", default="1+0.01")
    ap.add_argument("--use-nnue", action="store_true")
    a = ap.parse_args()
    base, inc = a.tc.split("+")
    base_ms, inc_ms = int(float(base) * 1000), int(float(inc) * 1000)
    engines = [Engine(a.engine, a.syzygy, a.use_nnue) for _ in range(2)]
    referee = Engine(a.engine, a.syzygy, a.use_nnue)
    ok_all = True
    for name, fen in STARTS:
        msg, ok = play(engines, referee, name, fen, base_ms, inc_ms)
        ok_all &= ok
        print(("PASS " if ok else "FAIL ") + msg, flush=True)
    for e in engines + [referee]:
        e.quit()
    sys.exit(0 if ok_all else 1)


if __name__ == "__main__":
    main()
