"""IEEE-float WAV files for the comparisons with the executable: the test
writes the tool's input itself and reads back exactly what the tool wrote."""

import struct

import numpy as np

FLOAT_FORMAT = 3
EXTENSIBLE_FORMAT = 0xFFFE


def write_float_wav(path, samples, rate):
    samples = np.asarray(samples)
    frames = samples.reshape(samples.shape[0], -1) if samples.ndim == 1 else samples
    channels = frames.shape[1]
    width = samples.dtype.itemsize
    data = np.ascontiguousarray(frames).astype(samples.dtype.newbyteorder("<")).tobytes()
    fmt = struct.pack("<HHIIHH", FLOAT_FORMAT, channels, rate, rate * channels * width, channels * width, 8 * width)
    fact = struct.pack("<I", frames.shape[0])
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"fact" + struct.pack("<I", len(fact)) + fact
    body += b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_float_wav(path):
    """(samples of shape (frames, channels), rate) of a float WAV."""
    raw = open(path, "rb").read()
    assert raw[:4] == b"RIFF" and raw[8:12] == b"WAVE", f"{path} is no WAV file"
    at, fmt, data = 12, None, None
    while at + 8 <= len(raw):
        name, size = raw[at : at + 4], struct.unpack("<I", raw[at + 4 : at + 8])[0]
        chunk = raw[at + 8 : at + 8 + size]
        if name == b"fmt ":
            fmt = struct.unpack("<HHIIHH", chunk[:16])
        elif name == b"data":
            data = chunk
        at += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    assert tag in (FLOAT_FORMAT, EXTENSIBLE_FORMAT), f"{path} holds no float samples"
    dtype = np.dtype("<f4" if bits == 32 else "<f8")
    return np.frombuffer(data, dtype=dtype).reshape(-1, channels).astype(dtype.newbyteorder("=")), rate
