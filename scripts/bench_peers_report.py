#!/usr/bin/env python3
"""Turns the raw figures of scripts/bench-peers.sh into docs/benchmarks.md,
the whole file: every table in it comes from one run of the script."""
import argparse
import collections
import os
import re
import statistics

# The parts of a render, by the functions whose inclusive counts add up to
# the part's: none of a part's functions calls another of them. The meters
# fed side by side do their work in LoudnessMeter::AddSideBySide (its
# LevelMeter wrapper is inlined).
PARTS = [("reading and scaling the input", ("InputFile::Read(",)),
         ("the limiter, channel split included", ("CoreBank::Limit(",)),
         ("of which the core's block steps", ("Limiter::stepBlock(",)),
         ("sample and true-peak meters, input and output", ("LevelMeter::AddToPeaks(",)),
         ("loudness meters, input and output", ("LevelMeter::AddToLoudness(", "LoudnessMeter::AddSideBySide(")),
         ("quantising and writing the output", ("OutputFile::Write(",)),
         ("gain-reduction meter", ("GainReductionMeter::Add(",))]
COUNT = re.compile(r"^\s*([\d,]+)\s")
PEERS = [("limiter", "`limiter render`"), ("alimiter", "ffmpeg alimiter"),
         ("x42", "x42 dpl (ffmpeg lv2)"), ("lsp", "LSP limiter (ffmpeg lv2)")]
FILES = [("stereo16", "stereo 16-bit WAV"), ("mono32f", "mono float WAV")]
# The end-to-end rows: the files on the disk, then in memory (tmpfs).
TIMED_FILES = FILES + [("stereo16-tmpfs", "stereo 16-bit WAV, tmpfs"), ("mono32f-tmpfs", "mono float WAV, tmpfs")]


def read_timings(path):
    """{(file, pin, tool): [(round, wall, cpu, flush)]}: flush, the time the
    output then took to reach the disk (`sync OUT`)."""
    runs = collections.defaultdict(list)
    with open(path) as f:
        for line in f:
            name, wall, cpu, flush = line.split()
            label, pin, tool, rnd = name.split("/")
            runs[(label, pin, tool)].append((int(rnd), float(wall), float(cpu), float(flush)))
    return runs


def paired_ratio(runs, key, base, figure=lambda wall, cpu, flush: wall):
    """Median over rounds of key's figure (wall time unless told) over
    base's in the same round."""
    b = {r: figure(w, c, f) for r, w, c, f in runs[base]}
    return statistics.median(figure(w, c, f) / b[r] for r, w, c, f in runs[key] if b.get(r))


def read_settings(path):
    """{tool: its settings as the benchmark set them}"""
    settings = {}
    with open(path) as f:
        for line in f:
            tool, _, text = line.rstrip("\n").partition(" ")
            settings[tool] = text
    return settings


def end_to_end(runs, settings):
    out = ["| file | processors | tool | settings | wall s | CPU s | then to the disk s | "
           "wall / alimiter's (paired median) | CPU / alimiter's | wall and to the disk / alimiter's |",
           "|---|---|---|---|---:|---:|---:|---:|---:|---:|"]
    for label, name in TIMED_FILES:
        for pin, pin_name in (("all", "all"), ("one", "one (taskset -c 0)")):
            for tool, tool_name in PEERS:
                key = (label, pin, tool)
                if not runs.get(key):
                    continue
                wall = statistics.median(w for _, w, _, _ in runs[key])
                cpu = statistics.median(c for _, _, c, _ in runs[key])
                flush = statistics.median(f for _, _, _, f in runs[key])
                base = (label, pin, "alimiter")
                ratio = paired_ratio(runs, key, base)
                cpu_ratio = paired_ratio(runs, key, base, lambda w, c, f: c)
                disk_ratio = paired_ratio(runs, key, base, lambda w, c, f: w + f)
                out.append(f"| {name} | {pin_name} | {tool_name} | `{settings.get(tool, 'defaults')}` | "
                           f"{wall:.2f} | {cpu:.2f} | {flush:.2f} | {ratio:.2f} | {cpu_ratio:.2f} | "
                           f"{disk_ratio:.2f} |")
    return out


def wide(runs):
    rows = sorted(k for k in runs if k[0] == "wide16")
    if not rows:
        return []
    out = ["| processors given | wall s | CPU s | CPU / wall (processors kept busy) |", "|---|---:|---:|---:|"]

    def width(cpus):
        a, _, b = cpus.partition("-")
        return 1 if not b else int(b) - int(a) + 1
    for key in sorted(rows, key=lambda k: width(k[1])):
        wall = statistics.median(w for _, w, _, _ in runs[key])
        cpu = statistics.median(c for _, _, c, _ in runs[key])
        out.append(f"| {width(key[1])} | {wall:.2f} | {cpu:.2f} | {cpu / wall:.2f} |")
    return out


def instructions(path):
    # Each line: format, buffer, the whole run's and the module's own
    # instructions per sample.
    tables = (collections.OrderedDict(), collections.OrderedDict())
    with open(path) as f:
        for line in f:
            fmt, buffer, whole, module = line.split()
            for table, per in zip(tables, (whole, module)):
                table.setdefault(fmt, {})[int(buffer)] = float(per)
    if not tables[0]:
        return []
    out = []
    for title, table in zip(("the whole run (reference host and driver included)", "the module alone (its Process entry)"),
                            tables):
        buffers = sorted({b for row in table.values() for b in row})
        head = f"| pin format, {title} | " + " | ".join(f"buffer {b}" for b in buffers)
        head += " | " + " | ".join(f"{b} / 512" for b in buffers if b != 512) + " |" if 512 in buffers else " |"
        out += ["" if out else None, head,
                "|---|" + "---:|" * (len(buffers) + (len(buffers) - 1 if 512 in buffers else 0))]
        for fmt, row in table.items():
            cells = [f"{row[b]:.1f}" if b in row else "" for b in buffers]
            if 512 in row:
                cells += [f"{row[b] / row[512]:.2f}" if b in row else "" for b in buffers if b != 512]
            out.append(f"| {fmt} | " + " | ".join(cells) + " |")
    return [line for line in out if line is not None]


def plugin_calls(path):
    rows = collections.OrderedDict()
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                # The driver's own part comes with the one-sample figures only.
                kind, layout, frames, per, *loop = line.split()
                row = rows.setdefault((kind, layout), {})
                row[int(frames)] = float(per)
                if loop:
                    row["loop"] = float(loop[0])
    if not rows:
        return ["The plug-ins' call-cost drivers are not in this build: no figures."]
    out = ["| plug-in | instructions per call, 1-sample buffers | of which the driver's loop | "
           "per sample, 512-sample buffers |",
           "|---|---:|---:|---:|"]
    for (kind, layout), row in rows.items():
        one = f"{row[1]:.0f}" if 1 in row else ""
        loop = f"{row['loop']:.0f}" if "loop" in row else ""
        block = f"{row[512] / 512:.1f}" if 512 in row else ""
        out.append(f"| {kind} {layout} | {one} | {loop} | {block} |")
    return out


def loudness(runs, settings):
    """The --loudness render against the plain render of the same round."""
    out = ["| file | processors | settings | wall / plain render's (paired median) | CPU / plain render's |",
           "|---|---|---|---:|---:|"]
    for label, name in FILES:
        for pin, pin_name in (("all", "all"), ("one", "one (taskset -c 0)")):
            key, base = (label, pin, "loudness"), (label, pin, "limiter")
            if not runs.get(key) or not runs.get(base):
                continue
            cpu_ratio = paired_ratio(runs, key, base, lambda w, c, f: c)
            out.append(f"| {name} | {pin_name} | `{settings.get('loudness', '')}` | "
                       f"{paired_ratio(runs, key, base):.2f} | {cpu_ratio:.2f} |")
    return out if len(out) > 2 else []


def parts(path):
    """Instructions per channel-sample of each part, a column per commit."""
    columns = collections.OrderedDict()  # rev -> {label: {part: per}}
    if not os.path.exists(path):
        return []
    with open(path) as f:
        for line in f:
            rev, label, frames, channels, annotated = line.split()
            samples = int(frames) * int(channels)
            largest = {}  # (part, symbol): the function's inclusive count
            total = 0
            with open(annotated) as a:
                for row in a:
                    m = COUNT.match(row)
                    if not m or "=>" in row:
                        continue
                    count = int(m.group(1).replace(",", ""))
                    if "PROGRAM TOTALS" in row:
                        total = count
                    for part, symbols in PARTS:
                        for symbol in symbols:
                            if symbol in row:
                                largest[(part, symbol)] = max(largest.get((part, symbol), 0), count)
            found = {}
            for (part, _), count in largest.items():
                found[part] = found.get(part, 0) + count
            found["the whole render"] = total
            columns.setdefault(rev, {})[label] = {k: v / samples for k, v in found.items()}
    if not columns:
        return []
    revs = list(columns)[::-1]  # the baseline (before) first, then this commit
    out = []
    for label, name in FILES:
        if not any(label in columns[r] for r in revs):
            continue
        names = [f"before, at `{revs[0]}`", f"after, at `{revs[1]}`"] if len(revs) == 2 else [f"at `{revs[0]}`"]
        head = f"| {name}: part | " + " | ".join(names)
        head += " | after / before |" if len(revs) == 2 else " |"
        out += ["", head, "|---|" + "---:|" * (len(revs) + (1 if len(revs) == 2 else 0))]
        for part in [p for p, _ in PARTS] + ["the whole render"]:
            cells = [columns[r].get(label, {}).get(part) for r in revs]
            row = f"| {part} | " + " | ".join(f"{c:.1f}" if c is not None else "" for c in cells)
            if len(revs) == 2:
                row += f" | {cells[1] / cells[0]:.2f} |" if cells[1] is not None and cells[0] else " | |"
            else:
                row += " |"
            out.append(row)
    return out


def true_peak(path):
    rows = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                meter, per = line.split()
                rows[meter] = float(per)
    if not rows:
        return ["The true-peak cost driver (`bench/true_peak_cost`) is not in this build: no figures."]
    loop = rows.get("none", 0.0)
    out = ["| meter | instructions per sample | less the loop alone | against libebur128 |", "|---|---:|---:|---:|"]
    base = rows.get("libebur128", 0.0) - loop
    for meter, name in (("ours", "ours (truepeak/)"), ("libebur128", "libebur128, true peak alone")):
        if meter in rows:
            net = rows[meter] - loop
            out.append(f"| {name} | {rows[meter]:.1f} | {net:.1f} | {net / base:.3f} |" if base > 0 else
                       f"| {name} | {rows[meter]:.1f} | {net:.1f} | |")
    if "limiter" in rows and "limiter-true-peak" in rows:
        out += ["", "| the core, stereo, defaults | instructions per sample | against without the detector |",
                "|---|---:|---:|",
                f"| without the true-peak detector | {rows['limiter']:.1f} | 1.00 |",
                f"| with it (`setTruePeak`, the tool's default) | {rows['limiter-true-peak']:.1f} | "
                f"{rows['limiter-true-peak'] / rows['limiter']:.2f} |"]
    return out


INTRODUCTION = """# Benchmarks

Written by `scripts/bench-peers.sh` (through `scripts/bench_peers_report.py`), the whole file, from one run:
every figure below was measured in that run, at the commit each table names. Timings are ratios of runs
interleaved in the same rounds on the same input (against a peer, or against a plain render); instruction
counts come from callgrind and repeat exactly on any load. No test asserts a timing.

```sh
scripts/bench-peers.sh                       # the whole report, into docs/benchmarks.md
scripts/bench-peers.sh --baseline REV        # the render's parts before (at REV) and after, side by side
scripts/bench-peers.sh --quick               # a smoke run, into a temporary file
scripts/bench.sh                             # instructions per sample of Process, per pin format
scripts/bench-true-peak.sh                   # the true-peak meter and detector at several rates
```

The peers are Debian's packages (ffmpeg, sox, x42-plugins, lsp-plugins-lv2, lilv-utils, valgrind), installed
beforehand: a run installs nothing and stops when one is missing."""


def main():
    p = argparse.ArgumentParser()
    for name in ("timings", "instructions", "truepeak", "settings", "calls", "parts", "commit", "output", "machine",
                 "date", "threshold"):
        p.add_argument("--" + name, required=True)
    for name in ("seconds", "wide-seconds", "rounds"):
        p.add_argument("--" + name, type=int, required=True)
    p.add_argument("--quick", action="store_true")
    a = p.parse_args()
    runs = read_timings(a.timings)
    settings = read_settings(a.settings)
    measured = f"Measured at commit `{a.commit}`."

    s = [INTRODUCTION, ""]
    if a.quick:
        s += ["*A --quick smoke run: short files and few rounds; these figures are not the comparison.*", ""]
    s += ["## Against the peers, end to end", "",
          f"Measured {a.date} on {a.machine}, by `scripts/bench-peers.sh`.", "",
          f"Each tool limits the same {a.seconds} s, 48 kHz files of program-like material (pink noise "
          "under a slow swell and a faster pulse, peaks at full scale, made by sox) at a "
          f"{a.threshold} dBFS threshold, set to do the same job (the settings column: our lookahead and "
          "release, or the peer's nearest, no level regulation or boost of its own), and writes a file of the input's "
          "sample type. `limiter render` runs with its defaults otherwise (the transparent law, a true-peak ceiling) "
          "and prints its full summary (sample and true peak, loudness, gain "
          "reduction, before and after). The peers run through ffmpeg: alimiter as `-af alimiter` "
          "(auto level off), x42 dpl and LSP's limiter as LV2 plug-ins through ffmpeg's `lv2` filter. "
          f"The tools run in turn, {a.rounds} rounds after a warm-up, each after a `sync`; a round's ratio is our wall "
          "time over alimiter's in that round, and the table shows medians. Wall and CPU (user + system) time "
          "come from bash's `time`; \"one\" runs every command under `taskset -c 0`. The files are on the disk "
          "of the work folder, and the render's final flush to the disk is in its time: it returns with its file "
          "on the disk, where ffmpeg returns with its file still in memory. So after each run the time its output "
          "then takes to reach the disk (`sync OUTPUT`, near nothing for the render) is timed apart, and the last "
          "column compares wall time and that together, the same job for every tool: a file on the disk. The "
          "rows marked tmpfs run the render and alimiter once more with both files in memory (`/dev/shm`), "
          "where nothing waits on the disk.", ""]
    s += [measured, ""] + end_to_end(runs, settings)
    lo = loudness(runs, settings)
    if lo:
        s += ["", "## A render to a loudness", "",
              "`limiter render --loudness` (the input measured once, a first gain estimated from excerpts of it, "
              "then renders until one lands within 0.1 LU of the target) in the same rounds as the table above, over the plain render of the same file "
              "in the same round. " + measured, ""] + lo
    w = wide(runs)
    if w:
        s += ["", f"An 8-channel 16-bit file ({a.wide_seconds} s) rendered with the processors given by "
              f"`taskset`; CPU over wall time is the number of processors the render kept busy. {measured}", ""] + w
    pa = parts(a.parts)
    if pa:
        s += ["", "## Where a render spends its instructions", "",
              "`limiter render` with the settings above on the first 10 s of each file, on one processor "
              "(`taskset -c 0`: every lane's jobs run on the render's thread), under callgrind: each part's "
              "inclusive instruction count over the file's samples (frames times channels). The parts overlap "
              "only where one is named \"of which\"; the whole render includes start-up and the summary."] + pa
    s += ["", "## Engine instructions per sample, by host buffer", "",
          "`bench/instructions_per_sample FORMAT SECONDS process BUFFER` under `valgrind --tool=callgrind`: "
          "the module by table position through the reference host, the default settings, the program "
          "material of `bench/program_material.cpp`; the difference of a 0.1 s and an 8.1 s run over the "
          "difference of their samples (see `scripts/bench.sh`), for the whole run and for the module's own "
          "Process entry (inclusive): at small buffers the whole also counts the reference host's and the driver's "
          "part of each call. " + measured, ""]
    s += instructions(a.instructions)
    s += ["", "## The plug-ins per call", "",
          "`bench/lv2_call_cost URI CALLS FRAMES` (LV2, through lilv) and `bench/clap_call_cost PLUGIN.clap ID CALLS "
          "FRAMES` (CLAP) under callgrind: the plug-in at its defaults, run on the program material with no "
          "events; the difference of a short and a long run over the difference of their calls. The driver's own "
          "loop (copying the input in, the call) is counted with it, and shown apart: callgrind's self count "
          "of the driver's main. " + measured, ""]
    s += plugin_calls(a.calls)
    s += ["", "## True-peak meter and detector, cost per sample", "",
          "`bench/true_peak_cost METER SECONDS 2 48000` (stereo program material) under callgrind, the same "
          "difference of a short and a long run; \"none\" is the driver's loop without a meter; \"limiter\" and "
          "\"limiter-true-peak\" the core (channels linked, deinterleaving included) without and with its "
          "true-peak detector. " + measured, ""]
    s += true_peak(a.truepeak)
    with open(a.output, "w") as f:
        f.write("\n".join(s) + "\n")


if __name__ == "__main__":
    main()
