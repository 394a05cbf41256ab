"""The streaming class: blocks in any layout, the same limited samples as a
whole-signal render, settings that say their units and ranges, and errors
in the caller's terms."""

import threading

import numpy as np
import pytest

import lookahead_limiter as ll
from conftest import assert_same_bits, program

RATE = 48000


def stream(limiter, signal, block_frames):
    """The signal limited block by block, latency removed, tail flushed."""
    blocks = [limiter.process(signal[i : i + block_frames]) for i in range(0, len(signal), block_frames)]
    return np.concatenate(blocks + [limiter.flush()])[limiter.latency :]


@pytest.mark.parametrize("mode", ["classic", "transparent"])
@pytest.mark.parametrize("true_peak", [False, True])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_a_stream_equals_the_whole_signal_render(mode, true_peak, dtype):
    signal = program(RATE // 2, 2).astype(dtype)
    settings = dict(mode=mode, true_peak=true_peak, threshold=-3.0)
    limited = stream(ll.Limiter(RATE, 2, **settings), signal, 4096)
    whole, _ = ll.limit(signal, RATE, **settings)
    assert limited.dtype == dtype
    assert_same_bits(limited, whole)


@pytest.mark.parametrize("block_frames", [1, 63, 64, 1000, 96000])
def test_the_block_length_does_not_change_the_output(block_frames):
    signal = program(RATE // 4, 2)
    reference = stream(ll.Limiter(RATE, 2, mode="transparent"), signal, 512)
    assert_same_bits(stream(ll.Limiter(RATE, 2, mode="transparent"), signal, block_frames), reference)


def every_other_column(x):
    wide = np.zeros((len(x), 2 * x.shape[1]))
    wide[:, ::2] = x
    return wide[:, ::2]


@pytest.mark.parametrize(
    "layout",
    [
        lambda x: np.ascontiguousarray(x),
        lambda x: np.asfortranarray(x),
        lambda x: np.repeat(x, 2, axis=0)[::2],  # a strided view
        lambda x: every_other_column(x),
    ],
    ids=["C", "Fortran", "frame-strided", "channel-strided"],
)
def test_every_layout_gives_the_same_samples(layout):
    signal = program(8192, 2)
    reference = ll.Limiter(RATE, 2).process(signal)
    arranged = layout(signal)
    result = ll.Limiter(RATE, 2).process(arranged)
    assert result.shape == signal.shape
    assert_same_bits(np.ascontiguousarray(result), reference)
    if arranged.flags.f_contiguous and not arranged.flags.c_contiguous:
        assert result.flags.f_contiguous


def test_out_receives_the_block_in_place_or_in_another_type():
    signal = program(4096, 2)
    reference = ll.Limiter(RATE, 2).process(signal)
    in_place = signal.copy()
    assert ll.Limiter(RATE, 2).process(in_place, out=in_place) is in_place
    assert_same_bits(in_place, reference)
    single = np.empty(signal.shape, np.float32)
    assert ll.Limiter(RATE, 2).process(signal, out=single) is single
    assert_same_bits(single, reference.astype(np.float32))


def test_one_channel_takes_one_dimensional_blocks():
    signal = program(4096, 1)
    flat = ll.Limiter(RATE, 1).process(signal[:, 0])
    assert flat.shape == (4096,)
    assert_same_bits(flat, ll.Limiter(RATE, 1).process(signal)[:, 0])


def test_the_latency_follows_the_settings_and_reset_starts_over():
    limiter = ll.Limiter(RATE, 1)
    assert limiter.latency == 480
    limiter.lookahead = 20.0
    assert limiter.latency == 1056
    signal = program(8192, 1)
    first = limiter.process(signal)
    limiter.process(signal)
    limiter.reset()
    assert_same_bits(limiter.process(signal), first)


def test_gain_reduction_is_reported_while_limiting():
    limiter = ll.Limiter(RATE, 2, threshold=-20.0)
    limiter.process(program(RATE // 4, 2))
    assert limiter.gain_reduction_db > 6.0


def test_threads_limit_separate_instances_at_once():
    signals = [program(RATE, 2, seed=s) for s in range(6)]
    expected = [stream(ll.Limiter(RATE, 2, mode="transparent"), s, 1024) for s in signals]
    results = [None] * len(signals)
    start = threading.Barrier(len(signals))

    def work(k):
        start.wait()
        results[k] = stream(ll.Limiter(RATE, 2, mode="transparent"), signals[k], 1024)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(signals))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [r.tobytes() for r in results] == [e.tobytes() for e in expected]


def test_help_names_every_setting_with_its_unit_and_range():
    text = ll.Limiter.__doc__
    for s in ll.SETTINGS:
        assert s["symbol"] in text
        if s["kind"] == "number":
            assert f"{s['maximum']:g} {s['unit']}" in text
    assert "threshold : -60 to 10 dB, default -1" in text
    assert ll.Limiter.threshold.__doc__.startswith("threshold : -60 to 10 dB")


@pytest.mark.parametrize(
    "make, error, words",
    [
        (lambda: ll.Limiter(7999), ValueError, "outside 8000 to 768000 Hz"),
        (lambda: ll.Limiter(768001), ValueError, "outside 8000 to 768000 Hz"),
        (lambda: ll.Limiter(44100.0), TypeError, "whole number of Hz"),
        (lambda: ll.Limiter(RATE, 0), ValueError, "channels = 0"),
        (lambda: ll.Limiter(RATE, threshold=float("nan")), ValueError, "threshold is NaN"),
        (lambda: ll.Limiter(RATE, threshold=11), ValueError, "-60 to 10 dB"),
        (lambda: ll.Limiter(RATE, release="fast"), TypeError, "number in ms"),
        (lambda: ll.Limiter(RATE, brickwall=1), TypeError, "True or False"),
        (lambda: ll.Limiter(RATE, mode="soft"), ValueError, "'transparent' or 'classic'"),
        (lambda: ll.Limiter(RATE, treshold=-3), TypeError, "unexpected keyword argument 'treshold'"),
        (lambda: ll.Limiter(8000, block_time=0.1), ValueError, "outside its range"),
    ],
)
def test_bad_construction_is_refused_in_the_callers_terms(make, error, words):
    with pytest.raises(error, match=words):
        make()


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda l: l.process(np.zeros((64, 2), np.int16)), TypeError, "float32 or float64.*32768"),
        (lambda l: l.process(np.zeros((64, 3))), ValueError, r"has shape \(64, 3\).*2 channels"),
        (lambda l: l.process(np.zeros(64)), ValueError, "1-D block is one channel"),
        (lambda l: l.process(np.zeros((4, 64, 2))), ValueError, r"expected \(frames,\)"),
        (lambda l: l.process(np.zeros((64, 2), ">f8")), TypeError, "byte order"),
        (lambda l: l.process(None), TypeError, "not None"),
        (lambda l: l.process(np.zeros((64, 2)), out=np.zeros((32, 2))), ValueError, "must match"),
        (lambda l: l.process(np.zeros((64, 2)), out=[0.0]), TypeError, "out must be a NumPy array"),
    ],
)
def test_bad_blocks_are_refused_in_the_callers_terms(call, error, words):
    with pytest.raises(error, match=words):
        call(ll.Limiter(RATE, 2))


def test_a_read_only_out_is_refused():
    out = np.zeros((64, 2))
    out.setflags(write=False)
    with pytest.raises(ValueError, match="read-only"):
        ll.Limiter(RATE, 2).process(np.zeros((64, 2)), out=out)


def test_read_only_blocks_are_read():
    block = program(4096, 2)
    frozen = block.copy()
    frozen.setflags(write=False)
    assert_same_bits(ll.Limiter(RATE, 2).process(frozen), ll.Limiter(RATE, 2).process(block))
    assert_same_bits(ll.limit(frozen, RATE)[0], ll.limit(block, RATE)[0])


def test_lists_of_floats_are_taken_as_numpy_takes_them():
    assert ll.Limiter(RATE, 1).process([0.5] * 64).dtype == np.float64


def test_non_finite_samples_come_out_as_the_renderer_makes_them():
    signal = program(RATE // 4, 2)
    signal[1000, 0] = np.nan
    signal[5000, 1] = np.inf
    whole, _ = ll.limit(signal, RATE, mode="classic", true_peak=False)
    assert_same_bits(stream(ll.Limiter(RATE, 2, mode="classic"), signal, 333), whole)
