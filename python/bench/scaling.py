"""How the catalogue command scales with workers on one machine, against
`limiter render --out-dir --jobs` with as many jobs, the two run
alternately for each count so each ratio comes from one run.

    PYTHONPATH=build/native/python /usr/bin/python3 python/bench/scaling.py \
        [--files 32] [--seconds 30] [--workers 1 2 4 8] [--rounds 2]

Prints a Markdown table: wall seconds of each, the ratio, the part of the
catalogue's time that is the cluster's start and stop (the same command on
an empty folder), and the audio rendered per wall second; then
core-seconds per hour of audio at one worker.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "python" / "tests"))
from conftest import program  # noqa: E402
from wav_files import write_float_wav  # noqa: E402

RATE = 48000


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", type=int, default=32)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4, 8])
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--tool", default=str(REPO / "build/native/tools/limiter/limiter"))
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "in"
        source.mkdir()
        empty = pathlib.Path(folder) / "empty"
        empty.mkdir()
        names = []
        for k in range(args.files):
            name = source / f"track{k:03d}.wav"
            write_float_wav(name, program(int(args.seconds * RATE), 2, seed=k).astype(np.float32), RATE)
            names.append(str(name))
        audio_seconds = args.files * args.seconds
        rows = []
        for n in args.workers:
            dask_times, tool_times, start_times = [], [], []
            for _ in range(args.rounds):
                for out in ("dask", "tool"):
                    shutil.rmtree(pathlib.Path(folder) / out, ignore_errors=True)
                dask_times.append(timed([sys.executable, "-m", "lookahead_limiter.catalogue", str(source),
                                         f"{folder}/dask", "--local", str(n)]))
                tool_times.append(timed([args.tool, "render", *names, "--out-dir", f"{folder}/tool",
                                         "--jobs", str(n), "--quiet"]))
                start_times.append(timed([sys.executable, "-m", "lookahead_limiter.catalogue", str(empty),
                                          f"{folder}/empty-out", "--local", str(n)]))
            ratios = [d / t for d, t in zip(dask_times, tool_times)]
            rows.append((n, statistics.median(dask_times), statistics.median(tool_times), statistics.median(ratios),
                         statistics.median(start_times)))

    print(f"{args.files} stereo float32 files of {args.seconds:g} s at 48 kHz ({audio_seconds / 60:.0f} min of audio), "
          f"{os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f} at the end, "
          f"medians of {args.rounds} alternating rounds")
    print()
    print("| workers / jobs | catalogue (s) | of which cluster start and stop (s) | render --out-dir (s) | ratio "
          "| catalogue audio s per s |")
    print("|---|---|---|---|---|---|")
    for n, d, t, r, start in rows:
        print(f"| {n} | {d:.2f} | {start:.2f} | {t:.2f} | {r:.2f} | {audio_seconds / d:.0f} |")
    one = next((row for row in rows if row[0] == 1), None)
    if one:
        print()
        print(f"one worker: {one[1] * 3600 / audio_seconds:.1f} s per hour of audio with the cluster's start, "
              f"{(one[1] - one[4]) * 3600 / audio_seconds:.1f} s without")


if __name__ == "__main__":
    main()
