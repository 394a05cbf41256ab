"""Limit (or normalise) every audio file under a folder on a Dask cluster.

    python3 -m lookahead_limiter.catalogue INPUT_DIR OUTPUT_DIR
        [--scheduler ADDRESS | --local N] [--threshold DB ...] [--loudness LUFS]

Each file under INPUT_DIR becomes the file of the same relative path under
OUTPUT_DIR, through limit_file (``limiter render``'s render: the output
appears only complete). One Dask task per file. The results table
(OUTPUT_DIR/catalogue.csv unless --results names another) gets a row per
file as it finishes: path, status, seconds, input checksum, peaks and
loudness before and after, largest reduction, error text.

Run it again after a crash, a stop or a lost machine: files whose output
exists and whose input still has the checksum of their ``done`` row are
skipped, the rest are rendered. A file that fails is a ``failed`` row and
the run goes on; a worker that dies costs only the files it held, which
the scheduler gives to another worker. The exit status is 0 when every
file is done, 1 when any failed, 2 for a usage error.
"""

from __future__ import annotations

import argparse
import csv
import hashlib
import os
import pathlib
import sys
import time

from . import SETTINGS, _native, limit_file

COLUMNS = [
    "path", "status", "seconds", "input_sha256",
    "sample_peak_before", "sample_peak_after", "true_peak_before", "true_peak_after",
    "loudness_before", "loudness_after", "max_reduction_db", "error",
]
DONE, FAILED, SKIPPED = "done", "failed", "skipped"
CHECKSUM_BLOCK = 1 << 20


def checksum(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(CHECKSUM_BLOCK), b""):
            digest.update(block)
    return digest.hexdigest()


def limit_one(relative, input_dir, output_dir, settings, loudness, unlinked, recorded_sha):
    """The task of one file, run on a worker: returns its results row. An
    output whose input still has the recorded checksum is kept as it is."""
    started = time.monotonic()
    source = os.path.join(input_dir, relative)
    target = os.path.join(output_dir, relative)
    row = dict.fromkeys(COLUMNS, "")
    row["path"] = relative
    try:
        row["input_sha256"] = checksum(source)
        if recorded_sha is not None and recorded_sha == row["input_sha256"] and os.path.exists(target):
            row["status"] = SKIPPED
            return row
        os.makedirs(os.path.dirname(target), exist_ok=True)
        summary = limit_file(source, target, loudness=loudness, unlinked=unlinked, **settings)
        for column in COLUMNS[4:11]:
            row[column] = f"{getattr(summary, column):.4f}"
        row["status"] = DONE
    except Exception as error:  # a bad file is a failed row, never a stopped run
        row["status"] = FAILED
        row["error"] = f"{type(error).__name__}: {error}"
    row["seconds"] = f"{time.monotonic() - started:.3f}"
    return row


def audio_files(input_dir, skip):
    """Relative paths of the audio files under input_dir, in a stable order;
    hidden files (temporaries) and anything under `skip` are left out."""
    extensions = _native.readable_extensions()
    found = []
    for folder, folders, files in os.walk(input_dir):
        folders[:] = sorted(d for d in folders if not d.startswith(".")
                            and os.path.realpath(os.path.join(folder, d)) != skip)
        for name in sorted(files):
            if not name.startswith(".") and name.rsplit(".", 1)[-1].lower() in extensions:
                found.append(os.path.relpath(os.path.join(folder, name), input_dir))
    return found


class Results:
    """The results table: read at the start, a row appended (and on the
    disk) as each file finishes, rewritten at the end with one row a file."""

    def __init__(self, path):
        self.path = path
        self.rows = {}
        if os.path.exists(path):
            with open(path, newline="") as f:
                for row in csv.DictReader(f):
                    self.rows[row["path"]] = row
        self.file = open(path, "a+", newline="")
        self.writer = csv.DictWriter(self.file, COLUMNS)
        if self.file.tell() == 0:
            self.writer.writeheader()
        else:
            # A run killed while writing a row leaves it unfinished: the
            # next row starts on a line of its own.
            self.file.seek(self.file.tell() - 1)
            if self.file.read(1) != "\n":
                self.file.write("\n")

    def recorded_checksum(self, relative):
        row = self.rows.get(relative)
        return row["input_sha256"] if row is not None and row["status"] == DONE else None

    def add(self, row):
        self.rows[row["path"]] = row
        self.writer.writerow(row)
        self.file.flush()
        os.fsync(self.file.fileno())

    def close(self):
        self.file.close()
        temporary = self.path + ".tmp"
        with open(temporary, "w", newline="") as f:
            writer = csv.DictWriter(f, COLUMNS)
            writer.writeheader()
            for relative in sorted(self.rows):
                writer.writerow(self.rows[relative])
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, self.path)


class ProgressLine:
    """One line on a terminal, rewritten in place; elsewhere a line now and then."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.stream = total, stream
        self.counts = {DONE: 0, FAILED: 0, SKIPPED: 0}
        self.started = time.monotonic()
        self.last = 0.0
        self.terminal = stream.isatty()

    def update(self, status, final=False):
        if status:
            self.counts[status] += 1
        now = time.monotonic()
        finished = sum(self.counts.values())
        if not final and now - self.last < (0.2 if self.terminal else 10.0):
            return
        self.last = now
        text = (f"catalogue: {finished}/{self.total} files, {self.counts[DONE]} rendered, "
                f"{self.counts[SKIPPED]} skipped, {self.counts[FAILED]} failed, {now - self.started:.1f} s")
        if self.terminal:
            self.stream.write("\r" + text + ("\n" if final else ""))
        else:
            self.stream.write(text + "\n")
        self.stream.flush()


def setting_option(setting):
    return "--" + setting["symbol"].replace("_", "-")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m lookahead_limiter.catalogue",
        description="Limit every audio file under INPUT_DIR into OUTPUT_DIR on a Dask cluster.",
    )
    parser.add_argument("input_dir", metavar="INPUT_DIR")
    parser.add_argument("output_dir", metavar="OUTPUT_DIR")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler (dask scheduler prints it)")
    where.add_argument("--local", metavar="N", type=int,
                       help="a local cluster of N worker processes (default: one per processor)")
    parser.add_argument("--results", metavar="FILE", help="the results table (default OUTPUT_DIR/catalogue.csv)")
    parser.add_argument("--loudness", metavar="LUFS", type=float, help="bring each file to this integrated loudness")
    parser.add_argument("--unlinked", action="store_true", help="one limiter per channel")
    for s in SETTINGS:
        if s["kind"] == "number":
            parser.add_argument(setting_option(s), dest=s["symbol"], type=float, metavar=s["unit"].strip(":") or "X",
                                help=f"{s['label']}, {s['minimum']:g} to {s['maximum']:g} {s['unit']}")
        else:
            choices = s["choices"] or ["on", "off"]
            parser.add_argument(setting_option(s), dest=s["symbol"], choices=choices, help=s["label"])
    args = parser.parse_args(argv)
    settings = {}
    for s in SETTINGS:
        value = getattr(args, s["symbol"])
        if value is not None:
            settings[s["symbol"]] = (value == "on") if s["kind"] == "switch" else value
    if args.local is not None and args.local < 1:
        parser.error("--local takes one worker or more")
    return parser, args, settings


def start_client(args):
    from distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler), None
    cluster = LocalCluster(n_workers=args.local or os.cpu_count(), threads_per_worker=1, processes=True,
                           dashboard_address=":0")
    return Client(cluster), cluster


def dashboard(client):
    """Where the scheduler's dashboard is, or why there is none: it needs
    bokeh, which not every system has (Debian 12 packages none)."""
    import importlib.util

    if importlib.util.find_spec("bokeh") is None:
        return "no dashboard here (it needs bokeh); progress below"
    return f"dashboard {client.dashboard_link}"


def run(argv=None):
    parser, args, settings = parse_arguments(argv)
    input_dir = os.path.realpath(args.input_dir)
    output_dir = os.path.realpath(args.output_dir)
    if not os.path.isdir(input_dir):
        parser.error(f"{args.input_dir}: no such folder")
    if input_dir == output_dir:
        parser.error("OUTPUT_DIR must not be INPUT_DIR: the outputs would replace their inputs")
    try:  # the settings are checked once, before any task
        from . import Limiter

        Limiter(48000, **settings)
        if args.loudness is not None and ("input_gain" in settings or settings.get("enabled") is False):
            raise ValueError("--loudness sets the input gain itself and needs the limiter enabled")
    except (TypeError, ValueError) as error:
        parser.error(str(error))

    os.makedirs(output_dir, exist_ok=True)
    files = audio_files(input_dir, skip=output_dir)
    results = Results(args.results or os.path.join(output_dir, "catalogue.csv"))
    client, cluster = start_client(args)
    from distributed import as_completed

    print(f"catalogue: {len(files)} files on {len(client.scheduler_info()['workers'])} workers; "
          + dashboard(client), file=sys.stderr)
    progress = ProgressLine(len(files))
    try:
        futures = [
            client.submit(limit_one, relative, input_dir, output_dir, settings, args.loudness, args.unlinked,
                          results.recorded_checksum(relative), key=f"limit-{relative}", pure=False)
            for relative in files
        ]
        paths = {future.key: relative for future, relative in zip(futures, files)}
        for future in as_completed(futures):
            try:
                row = future.result()
            except Exception as error:  # the task itself was lost (its workers kept dying)
                row = dict.fromkeys(COLUMNS, "")
                row.update(path=paths[future.key], status=FAILED, error=f"{type(error).__name__}: {error}")
            if row["status"] != SKIPPED:
                results.add(row)
            progress.update(row["status"])
        progress.update(None, final=True)
    finally:
        results.close()
        client.close()
        if cluster is not None:
            cluster.close()
    return 1 if progress.counts[FAILED] else 0


if __name__ == "__main__":
    sys.exit(run())
