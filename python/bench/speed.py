"""The package's speed, as ratios measured in one run.

1. limit() on a 10-minute stereo signal against `limiter render --quiet` on
   the same samples in a float32 WAV file, the two run alternately, and
   limit_file() against the same render and against `limiter render` with
   its summary (--quiet leaves the meters out; limit and limit_file always
   measure, for the Summary they return).
2. The per-call overhead of Limiter.process on a 64-frame block: its time
   per call less the core's own cost for 64 frames, which is taken from
   the same method on 65536-frame blocks (where the call costs nothing).

    PYTHONPATH=build/native/python /usr/bin/python3 python/bench/speed.py [--minutes M] [--rounds N]
"""

import argparse
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "python" / "tests"))
import lookahead_limiter as ll  # noqa: E402
from conftest import program  # noqa: E402
from wav_files import write_float_wav  # noqa: E402

RATE = 48000


def timed(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tool", default=str(REPO / "build/native/tools/limiter/limiter"))
    args = parser.parse_args()

    signal = program(int(args.minutes * 60 * RATE), 2).astype(np.float32)
    with tempfile.TemporaryDirectory() as folder:
        source, target = pathlib.Path(folder) / "in.wav", pathlib.Path(folder) / "out.wav"
        write_float_wav(source, signal, RATE)
        runs = {
            "render": lambda: subprocess.run([args.tool, "render", str(source), str(target), "--quiet"], check=True),
            "render_summary": lambda: subprocess.run([args.tool, "render", str(source), str(target)], check=True,
                                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
            "limit": lambda: ll.limit(signal, RATE),
            "limit_file": lambda: ll.limit_file(source, target),
        }
        times = {name: [] for name in runs}
        for _ in range(args.rounds):
            for name, run in runs.items():
                times[name].append(timed(run))
    print(f"{args.minutes:g} min stereo float32, {args.rounds} interleaved rounds, medians:")
    for name, against, label in (("limit", "render", "render --quiet"), ("limit_file", "render", "render --quiet"),
                                 ("limit_file", "render_summary", "render (summary)")):
        ratios = [t / r for t, r in zip(times[name], times[against])]
        print(f"  {name:<10} / {label:<16}: {statistics.median(ratios):.3f}  "
              f"(range {min(ratios):.3f} to {max(ratios):.3f}; {label} {statistics.median(times[against]):.2f} s)")

    limiter = ll.Limiter(RATE, 2)
    small, large = signal[:64].copy(), signal[:65536].copy()
    out_small, out_large = np.empty_like(small), np.empty_like(large)
    calls = 200000
    per_small, per_large = [], []
    for _ in range(args.rounds):
        per_small.append(timed(lambda: [limiter.process(small, out_small) for _ in range(calls)]) / calls)
        per_large.append(timed(lambda: [limiter.process(large, out_large) for _ in range(40)]) / 40)
    small_call = statistics.median(per_small)
    core_64 = statistics.median(per_large) * 64 / 65536
    print(f"process(64 frames, out=): {small_call * 1e6:.2f} us a call, of which the core's own work "
          f"{core_64 * 1e6:.2f} us: overhead {(small_call - core_64) * 1e6:.2f} us")
    new_array = statistics.median(
        [timed(lambda: [limiter.process(small) for _ in range(calls)]) / calls for _ in range(args.rounds)])
    print(f"process(64 frames) returning a new array: {new_array * 1e6:.2f} us a call")


if __name__ == "__main__":
    main()
