#!/usr/bin/env python3
"""Turns the raw figures of scripts/bench-peers.sh into the section of
docs/benchmarks.md between its markers (the rest of the file stays)."""
import argparse
import collections
import os
import statistics

BEGIN = "<!-- bench-peers: begin (scripts/bench-peers.sh writes this part) -->"
END = "<!-- bench-peers: end -->"
PEERS = [("limiter", "`limiter render`"), ("alimiter", "ffmpeg alimiter"),
         ("x42", "x42 dpl (ffmpeg lv2)"), ("lsp", "LSP limiter (ffmpeg lv2)")]
FILES = [("stereo16", "stereo 16-bit WAV"), ("mono32f", "mono float WAV")]


def read_timings(path):
    """{(file, pin, tool): [(round, wall, cpu)]}"""
    runs = collections.defaultdict(list)
    with open(path) as f:
        for line in f:
            name, wall, cpu = line.split()
            label, pin, tool, rnd = name.split("/")
            runs[(label, pin, tool)].append((int(rnd), float(wall), float(cpu)))
    return runs


def paired_ratio(runs, key, base):
    """Median over rounds of key's wall time over base's in the same round."""
    b = {r: w for r, w, _ in runs[base]}
    return statistics.median(w / b[r] for r, w, _ in runs[key] if b.get(r))


def read_settings(path):
    """{tool: its settings as the benchmark set them}"""
    settings = {}
    with open(path) as f:
        for line in f:
            tool, _, text = line.rstrip("\n").partition(" ")
            settings[tool] = text
    return settings


def end_to_end(runs, settings):
    out = ["| file | processors | tool | settings | wall s | CPU s | wall / alimiter's (paired median) |",
           "|---|---|---|---|---:|---:|---:|"]
    for label, name in FILES:
        for pin, pin_name in (("all", "all"), ("one", "one (taskset -c 0)")):
            for tool, tool_name in PEERS:
                key = (label, pin, tool)
                if not runs.get(key):
                    continue
                wall = statistics.median(w for _, w, _ in runs[key])
                cpu = statistics.median(c for _, _, c in runs[key])
                ratio = paired_ratio(runs, key, (label, pin, "alimiter"))
                out.append(f"| {name} | {pin_name} | {tool_name} | `{settings.get(tool, 'defaults')}` | "
                           f"{wall:.2f} | {cpu:.2f} | {ratio:.2f} |")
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
        wall = statistics.median(w for _, w, _ in runs[key])
        cpu = statistics.median(c for _, _, c in runs[key])
        out.append(f"| {width(key[1])} | {wall:.2f} | {cpu:.2f} | {cpu / wall:.2f} |")
    return out


def instructions(path):
    table = collections.OrderedDict()
    with open(path) as f:
        for line in f:
            fmt, buffer, per = line.split()
            table.setdefault(fmt, {})[int(buffer)] = float(per)
    if not table:
        return []
    buffers = sorted({b for row in table.values() for b in row})
    head = "| pin format | " + " | ".join(f"buffer {b}" for b in buffers)
    head += " | " + " | ".join(f"{b} / 512" for b in buffers if b != 512) + " |" if 512 in buffers else " |"
    out = [head, "|---|" + "---:|" * (len(buffers) + (len(buffers) - 1 if 512 in buffers else 0))]
    for fmt, row in table.items():
        cells = [f"{row[b]:.1f}" if b in row else "" for b in buffers]
        if 512 in row:
            cells += [f"{row[b] / row[512]:.2f}" if b in row else "" for b in buffers if b != 512]
        out.append(f"| {fmt} | " + " | ".join(cells) + " |")
    return out


def plugin_calls(path):
    rows = collections.OrderedDict()
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                kind, layout, frames, per = line.split()
                rows.setdefault((kind, layout), {})[int(frames)] = float(per)
    if not rows:
        return ["The plug-ins' call-cost drivers are not in this build: no figures."]
    out = ["| plug-in | instructions per call, 1-sample buffers | per sample, 512-sample buffers |",
           "|---|---:|---:|"]
    for (kind, layout), row in rows.items():
        one = f"{row[1]:.0f}" if 1 in row else ""
        block = f"{row[512] / 512:.1f}" if 512 in row else ""
        out.append(f"| {kind} {layout} | {one} | {block} |")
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
    return out


def main():
    p = argparse.ArgumentParser()
    for name in ("timings", "instructions", "truepeak", "settings", "calls", "commit", "output", "machine", "date",
                 "threshold"):
        p.add_argument("--" + name, required=True)
    for name in ("seconds", "wide-seconds", "rounds"):
        p.add_argument("--" + name, type=int, required=True)
    p.add_argument("--quick", action="store_true")
    a = p.parse_args()
    runs = read_timings(a.timings)
    measured = f"Measured at commit `{a.commit}`."

    s = [BEGIN, "", "## Against the peers, end to end", ""]
    if a.quick:
        s += ["*A --quick smoke run: short files and few rounds; these figures are not the comparison.*", ""]
    s += [f"Measured {a.date} on {a.machine}, by `scripts/bench-peers.sh`.", "",
          f"Each tool limits the same {a.seconds} s, 48 kHz files of program-like material (pink noise "
          "under a slow swell and a faster pulse, peaks at full scale, made by sox) at a "
          f"{a.threshold} dBFS threshold, set to do the same job (the settings column: our lookahead and "
          "release, or the peer's nearest, no level regulation or boost of its own), and writes a file of the input's "
          "sample type. `limiter render` prints its full summary (sample and true peak, loudness, gain "
          "reduction, before and after). The peers run through ffmpeg: alimiter as `-af alimiter` "
          "(auto level off), x42 dpl and LSP's limiter as LV2 plug-ins through ffmpeg's `lv2` filter. "
          f"The four run in turn, {a.rounds} rounds after a warm-up, each after a `sync`; a round's ratio is our wall time over "
          "alimiter's in that round, and the table shows medians. Wall and CPU (user + system) time "
          "come from bash's `time`; \"one\" runs every command under `taskset -c 0`.", ""]
    s += [measured, ""] + end_to_end(runs, read_settings(a.settings))
    w = wide(runs)
    if w:
        s += ["", f"An 8-channel 16-bit file ({a.wide_seconds} s) rendered with the processors given by "
              f"`taskset`; CPU over wall time is the number of processors the render kept busy. {measured}", ""] + w
    s += ["", "## Engine instructions per sample, by host buffer", "",
          "`bench/instructions_per_sample FORMAT SECONDS process BUFFER` under `valgrind --tool=callgrind`: "
          "the module by table position through the reference host, the default settings, the program "
          "material of `bench/program_material.cpp`; the difference of a 0.1 s and an 8.1 s run over the "
          "difference of their samples (see `scripts/bench.sh`). Instruction counts repeat exactly on any load. " + measured, ""]
    s += instructions(a.instructions)
    s += ["", "## The plug-ins per call", "",
          "`bench/lv2_call_cost URI CALLS FRAMES` (LV2, through lilv) and `bench/clap_call_cost PLUGIN.clap ID CALLS "
          "FRAMES` (CLAP) under callgrind: the plug-in at its defaults, run on the program material with no "
          "events; the difference of a short and a long run over the difference of their calls. The driver's own "
          "loop (copying the input in, the call) is counted with it. " + measured, ""]
    s += plugin_calls(a.calls)
    s += ["", "## True-peak meter, cost per sample", "",
          "`bench/true_peak_cost METER SECONDS 2 48000` (stereo program material) under callgrind, the same "
          "difference of a short and a long run; \"none\" is the driver's loop without a meter. " + measured, ""]
    s += true_peak(a.truepeak)
    s += ["", END]
    section = "\n".join(s) + "\n"

    text = open(a.output).read() if os.path.exists(a.output) else ""
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        tail = rest.split(END, 1)[1].lstrip("\n")
        text = head + section + ("\n" + tail if tail else "")
    else:
        text = (text.rstrip("\n") + "\n\n" if text else "") + section
    with open(a.output, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
