"""limit() and limit_file() against the `limiter render` executable run as a
process: the same samples bit for bit, the same summary, the same safe
write, for every route a render can take."""

import re
import subprocess

import numpy as np
import pytest

import lookahead_limiter as ll
from conftest import assert_same_bits, program, true_peak_flags
from wav_files import read_float_wav, write_float_wav

RATE = 48000


def render(tool, tmp_path, signal, *flags, name="in"):
    source, target = tmp_path / f"{name}.wav", tmp_path / f"{name}-tool.wav"
    write_float_wav(source, signal, RATE)
    done = subprocess.run([str(tool), "render", str(source), str(target), *flags], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return read_float_wav(target)[0], done.stdout


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("unlinked", [False, True])
@pytest.mark.parametrize("mode", ["classic", "transparent"])
@pytest.mark.parametrize("true_peak", [False, True])
def test_limit_equals_the_tool_bit_for_bit(tool, tmp_path, dtype, unlinked, mode, true_peak):
    signal = program(RATE // 2, 2).astype(dtype)
    flags = ["--quiet", "--threshold", "-2", "--release", "60", "--mode", mode, *true_peak_flags(tool, true_peak)]
    expected, _ = render(tool, tmp_path, signal, *flags, *(["--unlinked"] if unlinked else []))
    limited, summary = ll.limit(signal, RATE, threshold=-2, release=60, mode=mode, true_peak=true_peak, unlinked=unlinked)
    assert limited.dtype == dtype and limited.shape == signal.shape
    assert_same_bits(limited, expected)
    assert summary.frames == len(signal)


def test_the_defaults_are_the_tools(tool, tmp_path):
    signal = program(RATE // 2, 2)
    expected, _ = render(tool, tmp_path, signal, "--quiet")
    assert_same_bits(ll.limit(signal, RATE)[0], expected)


def test_the_summary_is_the_one_the_tool_prints(tool, tmp_path):
    signal = program(RATE, 2)
    _, printed = render(tool, tmp_path, signal, "--threshold", "-3")
    _, s = ll.limit(signal, RATE, threshold=-3)

    def figures(label):
        return [float(v) for v in re.search(label + r"\s+(-?[\d.]+) \S+\s+(-?[\d.]+)", printed).groups()]

    assert figures("sample peak") == [round(s.sample_peak_before, 2), round(s.sample_peak_after, 2)]
    assert figures("true peak") == [round(s.true_peak_before, 2), round(s.true_peak_after, 2)]
    assert figures("loudness") == [round(s.loudness_before, 2), round(s.loudness_after, 2)]
    largest, mean = re.search(r"largest ([\d.]+) dB, mean ([\d.]+) dB", printed).groups()
    assert [float(largest), float(mean)] == [round(s.max_reduction_db, 2), round(s.mean_reduction_db, 2)]
    assert f"latency           {s.latency} samples" in printed


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_a_loudness_target_is_reached_as_the_tool_reaches_it(tool, tmp_path, dtype):
    signal = (program(2 * RATE, 2) * 0.2).astype(dtype)
    expected, _ = render(tool, tmp_path, signal, "--quiet", "--loudness", "-16")
    limited, summary = ll.limit(signal, RATE, loudness=-16)
    assert_same_bits(limited, expected)
    assert abs(summary.loudness_after + 16) <= 0.1 and summary.loudness_passes >= 1


def test_an_unreachable_loudness_is_a_value_error(tmp_path):
    with pytest.raises(ValueError, match="out of reach"):
        ll.limit(program(RATE, 2), RATE, loudness=5, threshold=-20)


def test_non_finite_samples_are_limited_as_the_tool_limits_them(tool, tmp_path):
    signal = program(RATE // 2, 2)
    signal[100, 0], signal[20000, 1], signal[23000, 0] = np.nan, np.inf, -np.inf
    expected, _ = render(tool, tmp_path, signal, "--quiet", "--mode", "classic")
    assert_same_bits(ll.limit(signal, RATE, mode="classic")[0], expected)


def test_layouts_and_mono_keep_their_shape():
    signal = program(RATE // 4, 2)
    reference, _ = ll.limit(signal, RATE)
    fortran, _ = ll.limit(np.asfortranarray(signal), RATE)
    assert fortran.flags.f_contiguous and np.array_equal(fortran, reference)
    mono, _ = ll.limit(signal[:, 0].copy(), RATE, unlinked=True)
    assert mono.shape == (len(signal),)
    assert np.array_equal(mono, ll.limit(signal, RATE, unlinked=True)[0][:, 0])


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda: ll.limit(np.zeros((0, 2)), RATE), ValueError, "no frames"),
        (lambda: ll.limit(np.zeros(100), 4000), ValueError, "outside 8000 to 768000 Hz"),
        (lambda: ll.limit(np.zeros(100, np.int32), RATE), TypeError, "float32 or float64"),
        (lambda: ll.limit(np.zeros(100), RATE, ratio=float("nan")), ValueError, "ratio is NaN"),
        (lambda: ll.limit(np.zeros(100), RATE, loudness="loud"), TypeError, "LUFS"),
        (lambda: ll.limit(np.zeros(100), RATE, loudness=-16, input_gain=3), ValueError, "leave out input_gain"),
        (lambda: ll.limit(np.zeros(100), RATE, threshhold=1), TypeError, "unexpected keyword argument"),
        (lambda: ll.limit(np.zeros(RATE), RATE, loudness=-16), ValueError, "^audio: no loudness to measure"),
    ],
)
def test_bad_arguments_are_refused_in_the_callers_terms(call, error, words):
    with pytest.raises(error, match=words):
        call()


@pytest.mark.parametrize("unlinked", [False, True])
def test_limit_file_writes_what_the_tool_writes(tool, tmp_path, unlinked):
    signal = program(RATE // 2, 3).astype(np.float32)
    flags = ["--quiet", "--threshold", "-4", *(["--unlinked"] if unlinked else [])]
    expected, _ = render(tool, tmp_path, signal, *flags)
    summary = ll.limit_file(tmp_path / "in.wav", tmp_path / "out.wav", threshold=-4, unlinked=unlinked)
    written, rate = read_float_wav(tmp_path / "out.wav")
    assert rate == RATE and written.dtype == np.float32
    assert_same_bits(written, expected)
    assert summary.channels == 3 and summary.frames == len(signal)


def test_limit_file_with_a_loudness_target_writes_what_the_tool_writes(tool, tmp_path):
    signal = program(2 * RATE, 2) * 0.2
    expected, _ = render(tool, tmp_path, signal, "--quiet", "--loudness", "-18", "--mode", "classic")
    ll.limit_file(tmp_path / "in.wav", tmp_path / "out.wav", loudness=-18, mode="classic")
    assert_same_bits(read_float_wav(tmp_path / "out.wav")[0], expected)


@pytest.mark.parametrize(
    "prepare, error, words",
    [
        (lambda d: None, FileNotFoundError, "No such file"),
        (lambda d: (d / "in.wav").write_bytes(b"not audio at all" * 10), ll.RenderError, "not an audio file"),
    ],
    ids=["missing", "not audio"],
)
def test_limit_file_failures_raise_and_leave_nothing(tmp_path, prepare, error, words):
    prepare(tmp_path)
    before = sorted(p.name for p in tmp_path.iterdir())
    with pytest.raises(error, match=words):
        ll.limit_file(tmp_path / "in.wav", tmp_path / "out.wav")
    assert sorted(p.name for p in tmp_path.iterdir()) == before


def test_an_unreachable_loudness_leaves_the_output_unwritten(tmp_path):
    write_float_wav(tmp_path / "in.wav", program(RATE, 2), RATE)
    with pytest.raises(ValueError, match="out of reach.*was not written"):
        ll.limit_file(tmp_path / "in.wav", tmp_path / "out.wav", loudness=5, threshold=-20)
    assert not (tmp_path / "out.wav").exists()
