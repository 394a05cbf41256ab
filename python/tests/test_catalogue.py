"""The catalogue command as a process on local Dask clusters: every file
rendered as the tool renders it, bad files as failed rows, a restart that
redoes only what is missing or changed, and a worker killed mid-run that
costs nothing but the files it held."""

import csv
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import assert_same_bits, program
from wav_files import read_float_wav, write_float_wav

RATE = 48000
BAD_FILES = {
    "bad/garbage.wav": lambda p: p.write_bytes(b"no audio here " * 50),
    "bad/empty.wav": lambda p: p.write_bytes(b""),
    "bad/no-frames.wav": lambda p: write_float_wav(p, np.zeros((0, 2), np.float32), RATE),
    "bad/too-slow.wav": lambda p: write_float_wav(p, np.zeros((4000, 1), np.float32), 4000),
}


def make_catalogue(folder, count, seconds=0.3):
    """`count` files under `folder`: the bad ones and good ones in subfolders,
    mono and stereo, float32 and float64."""
    for name, make in BAD_FILES.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        make(folder / name)
    good = []
    for k in range(count - len(BAD_FILES)):
        name = f"album{k % 4}/track{k:02d}.wav"
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        samples = program(int(seconds * RATE), 1 + k % 2, seed=k).astype(np.float32 if k % 3 else np.float64)
        write_float_wav(folder / name, samples, RATE)
        good.append(name)
    return good


def catalogue(source, target, *options, wait=True):
    command = [sys.executable, "-m", "lookahead_limiter.catalogue", str(source), str(target), *options]
    if not wait:
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return subprocess.run(command, capture_output=True, text=True, timeout=300)


def rows(target):
    with open(target / "catalogue.csv", newline="") as f:
        return list(csv.DictReader(f))


def tool_render(tool, source, target, *flags):
    target.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(tool), "render", str(source), str(target), "--quiet", *flags], check=True)
    return read_float_wav(target)[0]


def test_a_local_cluster_renders_every_file_as_the_tool_does(tool, tmp_path):
    source, target, reference = tmp_path / "in", tmp_path / "out", tmp_path / "reference"
    good = make_catalogue(source, 64)
    done = catalogue(source, target, "--local", "4", "--threshold", "-3", "--mode", "classic")
    assert done.returncode == 1, done.stderr  # the bad files failed
    table = {row["path"]: row for row in rows(target)}
    assert len(rows(target)) == 64 and set(table) == set(good) | set(BAD_FILES)
    for name in BAD_FILES:
        assert table[name]["status"] == "failed" and table[name]["error"], table[name]
        assert not (target / name).exists()
    for name in good:
        assert table[name]["status"] == "done", table[name]
        expected = tool_render(tool, source / name, reference / name, "--threshold", "-3", "--mode", "classic")
        assert_same_bits(read_float_wav(target / name)[0], expected, name)
    assert "64/64 files, 60 rendered, 0 skipped, 4 failed" in done.stderr


def test_a_restart_redoes_only_what_is_missing_or_changed(tmp_path):
    source, target = tmp_path / "in", tmp_path / "out"
    good = make_catalogue(source, 24)
    assert catalogue(source, target, "--local", "2").returncode == 1
    stamps = {name: os.stat(target / name).st_mtime_ns for name in good}
    # A crash after some rows: the table lost its last rows (one of them
    # half written), one output was never renamed into place, and one
    # input changed since.
    kept = [row for row in rows(target) if row["path"] not in (good[0], good[1])]
    with open(target / "catalogue.csv", "w", newline="") as f:
        writer = csv.DictWriter(f, kept[0].keys())
        writer.writeheader()
        writer.writerows(kept)
        f.write(f"{good[0]},do")
    (target / good[2]).unlink()
    write_float_wav(source / good[3], program(RATE // 4, 2, seed=99).astype(np.float32), RATE)

    again = catalogue(source, target, "--local", "2")
    assert again.returncode == 1
    redone = {name for name in good if not (target / name).exists() or os.stat(target / name).st_mtime_ns != stamps[name]}
    assert redone == {good[0], good[1], good[2], good[3]}
    assert "24/24 files, 4 rendered, 16 skipped, 4 failed" in again.stderr
    table = rows(target)
    assert len(table) == 24 and len({row["path"] for row in table}) == 24
    assert all(row["status"] == "done" for row in table if row["path"] in good)
    assert all(row["path"] in good or row["path"] in BAD_FILES for row in table)


def test_a_row_left_half_written_does_not_swallow_the_next(tmp_path):
    from lookahead_limiter.catalogue import COLUMNS, Results

    table = tmp_path / "catalogue.csv"
    table.write_text(",".join(COLUMNS) + "\nalbum0/track00.wav,do")
    results = Results(str(table))
    results.add(dict.fromkeys(COLUMNS, "") | {"path": "album0/track01.wav", "status": "done"})
    with open(table, newline="") as f:  # as a run killed now leaves it
        assert [row["path"] for row in csv.DictReader(f) if row["status"] == "done"] == ["album0/track01.wav"]
    results.close()


def test_a_killed_worker_costs_only_the_files_it_held(tool, tmp_path):
    source, target, reference = tmp_path / "in", tmp_path / "out", tmp_path / "reference"
    good = make_catalogue(source, 64, seconds=1.0)
    address_file = tmp_path / "scheduler.json"
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
         "--dashboard-address", "127.0.0.1:0", "--scheduler-file", str(address_file)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    workers = []
    try:
        for _ in range(3):
            workers.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file", str(address_file),
                 "--no-nanny", "--nthreads", "1", "--no-dashboard"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 60
        while not address_file.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        import json

        address = json.loads(address_file.read_text())["address"]
        from distributed import Client

        with Client(address, timeout=60) as client:
            client.wait_for_workers(3, timeout=60)
        run = catalogue(source, target, "--scheduler", address, "--loudness", "-20", "--true-peak", "on", wait=False)
        # Kill a worker as soon as files are coming back, with most still to do.
        table = target / "catalogue.csv"
        while time.monotonic() < deadline and (not table.exists() or len(table.read_text().splitlines()) < 3):
            time.sleep(0.005)
        finished_at_kill = len(table.read_text().splitlines()) - 1
        workers[0].send_signal(signal.SIGKILL)
        stdout, stderr = run.communicate(timeout=300)
        assert finished_at_kill < 32, "the run was nearly over before the kill"
        assert run.returncode == 1, stderr
    finally:
        for process in workers + [scheduler]:
            process.kill()
            process.wait()
    assert workers[0].returncode == -signal.SIGKILL
    table = {row["path"]: row for row in rows(target)}
    assert len(rows(target)) == 64
    assert all(table[name]["status"] == "done" for name in good), [r for r in table.values() if r["status"] != "done"]
    for name in good[::8]:
        expected = tool_render(tool, source / name, reference / name, "--loudness", "-20", "--true-peak")
        assert_same_bits(read_float_wav(target / name)[0], expected, name)
    assert "64/64 files, 60 rendered, 0 skipped, 4 failed" in stderr, stderr


@pytest.mark.parametrize(
    "options, words",
    [
        (["--threshold", "20"], "outside its range"),
        (["--local", "0"], "one worker or more"),
        (["--loudness", "-16", "--input-gain", "3"], "sets the input gain itself"),
    ],
)
def test_usage_errors_stop_before_any_task(tmp_path, options, words):
    (tmp_path / "in").mkdir()
    done = catalogue(tmp_path / "in", tmp_path / "out", *options)
    assert done.returncode == 2 and words in done.stderr
