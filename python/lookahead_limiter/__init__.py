"""A lookahead peak limiter for NumPy audio.

Samples are float32 or float64 arrays of shape ``(frames,)`` for one channel
or ``(frames, channels)``, full scale at 1.0, in C or Fortran order.

- :class:`Limiter` streams: blocks in, blocks out, ``latency`` samples late.
- :func:`limit` limits a whole signal and returns it aligned (latency
  removed, length kept) with a :class:`Summary`, exactly as
  ``limiter render`` would limit the same samples in a file.
- :func:`limit_file` is ``limiter render INPUT OUTPUT``: the same reading,
  writing (the output appears only complete) and summary.

Every setting is a keyword argument of all three; ``help(Limiter)`` lists
them with their units, ranges and defaults.
"""

from __future__ import annotations

import dataclasses
import math
import os

from . import _native
from ._native import RenderError

__all__ = ["Limiter", "limit", "limit_file", "Summary", "RenderError", "SETTINGS"]

#: The core's settings table, in its order: one dict each with ``symbol``,
#: ``label``, ``unit``, ``kind`` (number, switch or choice), ``minimum``,
#: ``maximum``, ``default``, ``choices``, ``description`` and
#: ``restarts_queue`` (a change drops the audio held).
SETTINGS = tuple(_native.settings())


def _value_text(value):
    return f"{value:g}" if isinstance(value, float) else repr(value)


def _range_text(setting):
    if setting["kind"] == "switch":
        return "True or False"
    if setting["kind"] == "choice":
        return " or ".join(repr(c) for c in setting["choices"])
    low = "the sample rate's minimum" if setting["symbol"] == "block_time" else f"{setting['minimum']:g}"
    return f"{low} to {setting['maximum']:g} {setting['unit']}"


def _setting_line(setting, default_text=None):
    default = default_text if default_text is not None else _value_text(setting["default"])
    return f"{setting['symbol']} : {_range_text(setting)}, default {default}\n    {setting['label']}: {setting['description']}"


def _check_names(function, settings):
    known = {s["symbol"] for s in SETTINGS}
    for name in settings:
        if name not in known:
            raise TypeError(
                f"{function}() got an unexpected keyword argument {name!r}; the settings are "
                + ", ".join(s["symbol"] for s in SETTINGS)
            )


def _setting_property(setting):
    symbol = setting["symbol"]
    return property(
        lambda self: self._get(symbol),
        lambda self, value: self._set(symbol, value),
        doc=_setting_line(setting),
    )


class Limiter(_native.StreamLimiter):
    def __init__(self, sample_rate, channels=1, **settings):
        _check_names("Limiter", settings)
        super().__init__(sample_rate, channels)
        for name, value in settings.items():
            setattr(self, name, value)

    def __repr__(self):
        values = ", ".join(f"{s['symbol']}={getattr(self, s['symbol'])!r}" for s in SETTINGS)
        return f"Limiter({self.sample_rate}, {self.channels}, {values})"


for _setting in SETTINGS:
    setattr(Limiter, _setting["symbol"], _setting_property(_setting))

Limiter.__doc__ = (
    "A streaming limiter: one gain for all channels (linked), nothing allocated\n"
    "while streaming. Output sample i is input sample i - latency.\n\n"
    "sample_rate : int, 8000 to 768000 Hz\n"
    "channels : int, 1 to 1024\n\n"
    "Settings (keyword arguments, and properties that may change between blocks):\n\n"
    + "\n".join(_setting_line(s) for s in SETTINGS)
    + "\n\nMethods: process(block, out=None), flush(), reset(); latency (samples)\n"
    "and gain_reduction_db (dB) read the limiter's state.\n"
    "The GIL is released while the limiter runs: threads can limit separate\n"
    "instances at once."
)


@dataclasses.dataclass(frozen=True)
class Summary:
    """What a render did, as ``limiter render`` prints it: peaks in dBFS
    (true peak in dBTP), loudness in LUFS (ITU-R BS.1770 gated), the gain
    reduction in dB (largest, and mean while limiting), the share of the
    time limited (0 to 1) and the latency (samples) that was removed."""

    frames: int
    channels: int
    sample_rate: int
    latency: int
    sample_peak_before: float
    sample_peak_after: float
    true_peak_before: float
    true_peak_after: float
    loudness_before: float
    loudness_after: float
    max_reduction_db: float
    mean_reduction_db: float
    limited_share: float
    clipped_samples: int
    real_time_factor: float
    loudness_target: float | None = None
    input_gain: float | None = None
    loudness_passes: int | None = None


_ONE_SHOT_SETTINGS = (
    "Settings (keyword arguments; any left out keeps the default of\n"
    "``limiter render``):\n\n"
    + "\n".join(_setting_line(s, default_text="as limiter render") for s in SETTINGS)
    + "\nunlinked : True or False, default False\n"
    "    One limiter per channel, each on its own peaks.\n"
    "loudness : LUFS or None\n"
    "    Bring the output to this integrated loudness: the input gain is found\n"
    "    by rendering again, as ``limiter render --loudness`` does.\n"
)


def limit(audio, sample_rate, *, loudness=None, unlinked=False, **settings):
    _check_names("limit", settings)
    output, summary = _native.limit(audio, sample_rate, settings, bool(unlinked), loudness)
    return output, Summary(**summary)


limit.__doc__ = (
    "limit(audio, sample_rate, *, loudness=None, unlinked=False, **settings) -> (output, Summary)\n\n"
    "Limits a whole signal: ``output`` has ``audio``'s shape and dtype, time\n"
    "aligned (the latency removed, the tail flushed), and equals what\n"
    "``limiter render`` writes for the same samples bit for bit.\n\n" + _ONE_SHOT_SETTINGS
)


def limit_file(input, output, *, loudness=None, unlinked=False, **settings):
    input_path, output_path = os.fspath(input), os.fspath(output)
    _check_names("limit_file", settings)
    if not os.path.exists(input_path):
        raise FileNotFoundError(2, "No such file", input_path)
    return Summary(**_native.limit_file(input_path, output_path, settings, bool(unlinked), loudness))


limit_file.__doc__ = (
    "limit_file(input, output, *, loudness=None, unlinked=False, **settings) -> Summary\n\n"
    "``limiter render INPUT OUTPUT``: any file libsndfile reads, written with\n"
    "its container and sample type (or the one OUTPUT's extension names);\n"
    "OUTPUT appears only when complete. A failure raises RenderError (a bad\n"
    "file) or ValueError (settings, an unreachable loudness target).\n\n" + _ONE_SHOT_SETTINGS
)

del _setting
