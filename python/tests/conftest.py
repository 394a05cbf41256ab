"""The package under test is the one on sys.path (the build tree's, or an
installed one); the `limiter` executable it is compared with comes from
LIMITER_TOOL or the native build beside these tests."""

import functools
import os
import pathlib
import subprocess

import numpy as np
import pytest

import lookahead_limiter  # noqa: F401  (a missing package fails here, loudly)

REPO = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def tool():
    path = pathlib.Path(os.environ.get("LIMITER_TOOL", REPO / "build/native/tools/limiter/limiter"))
    assert path.is_file(), f"the limiter executable is not built at {path} (set LIMITER_TOOL)"
    return path


@functools.lru_cache(maxsize=None)
def _render_help(tool_path):
    return subprocess.run([str(tool_path), "render", "--help"], capture_output=True, text=True).stdout


def true_peak_flags(tool_path, on):
    """The tool's flag for the peak judgement asked for: --true-peak, or the
    sample-peak flag where the tool has one (once true peak is its default)."""
    if on:
        return ["--true-peak"]
    return ["--sample-peak"] if "--sample-peak" in _render_help(str(tool_path)) else []


def program(frames, channels, rate=48000, seed=1, level=1.5):
    """Loud noise bursts over a tone: peaks to limit, quiet passages to release."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / rate
    tone = 0.3 * np.sin(2 * np.pi * 220 * t)[:, None]
    bursts = rng.standard_normal((frames, channels)) * (np.sin(2 * np.pi * 1.3 * t) > 0.2)[:, None]
    return (tone + level * 0.5 * bursts).astype(np.float64)


def assert_same_bits(actual, expected, what=""):
    """Samples equal bit for bit. Says where they first part; pytest's own
    diff of two long byte strings would take minutes to write."""
    actual, expected = np.ascontiguousarray(actual), np.ascontiguousarray(expected)
    label = f"{what}: " if what else ""
    assert actual.dtype == expected.dtype and actual.shape == expected.shape, (
        f"{label}{actual.dtype}{actual.shape} against {expected.dtype}{expected.shape}"
    )
    differ = np.flatnonzero(actual.view(np.uint8) != expected.view(np.uint8))
    if differ.size:
        first = np.unravel_index(differ[0] // actual.itemsize, actual.shape)
        raise AssertionError(
            f"{label}{differ.size} bytes differ; first at sample {tuple(int(i) for i in first)}: "
            f"{actual[first]!r} against {expected[first]!r}"
        )
