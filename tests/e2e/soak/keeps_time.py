#!/usr/bin/python3
"""Whether a long recording kept time, against parec's recording of the same microphone.

  keeps_time.py WAV REFERENCE INTERVAL_S MIN_BURSTS MAX_INTERVAL_ERROR_MS MAX_LENGTH_ERROR_MS

WAV is the recorder's 16 kHz mono file, REFERENCE raw s16le 16 kHz mono from parec, started before
the recording and stopped after it. The bursts in the WAV (above a third of full scale) must lie
INTERVAL_S apart within MAX_INTERVAL_ERROR_MS, and the WAV must be as long as the stretch of the
reference it covers within MAX_LENGTH_ERROR_MS. Prints a table of both; exits 1 when either fails.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../platform/linux"))
from wav_check import burst_onsets, read_header  # noqa: E402

RATE = 16000
PIECE = 2 * RATE
# Where the recording's first samples may lie in the reference: parec starts a moment before the
# recording, and the app takes its time to open its streams.
FIRST_SEARCH = 60 * RATE
# How far the end may lie from where the sample count puts it. Far above any tolerance checked, so
# that a recording that lost or gained time is measured rather than mislocated.
LAST_SEARCH = 10 * RATE


def position_near(reference, segment, start, stop):
    """Where `segment` begins in reference[start:stop + len(segment)], by the normalised correlation peak."""
    start, stop = max(start, 0), min(stop, len(reference) - len(segment))
    window = reference[start:stop + len(segment)]
    n = 1 << int(np.ceil(np.log2(len(window) + len(segment))))
    correlation = np.fft.irfft(np.fft.rfft(window, n) * np.conj(np.fft.rfft(segment, n)), n)[: stop - start + 1]
    running = np.concatenate(([0.0], np.cumsum(window ** 2)))
    energy = (running[len(segment):] - running[: -len(segment)])[: stop - start + 1]
    return start + int(np.argmax(correlation / np.sqrt(energy + 1e-12)))


def spread(values):
    if len(values) == 0:
        return "-"
    return f"{values.min():.4f} / {np.median(values):.4f} / {values.max():.4f}"


def main(path, reference_path, interval, min_bursts, max_interval_ms, max_length_ms):
    data, data_size = read_header(path)
    if data_size != len(data) - 44:
        print(f"keeps_time: {path}: data size {data_size}, but {len(data) - 44} bytes follow the header")
        return 1
    recording = np.frombuffer(data[44:], dtype="<i2").astype(np.float64)
    with open(reference_path, "rb") as f:
        raw = f.read()
    reference = np.frombuffer(raw[: len(raw) // 2 * 2], dtype="<i2").astype(np.float64)
    if len(recording) < 2 * PIECE or len(reference) < len(recording):
        print(f"keeps_time: {len(recording)} samples recorded, {len(reference)} in the reference")
        return 1

    intervals = np.diff(burst_onsets(recording)) / RATE
    reference_intervals = np.diff(burst_onsets(reference)) / RATE
    first = position_near(reference, recording[:PIECE], 0, FIRST_SEARCH)
    expected_last = first + len(recording) - PIECE
    last = position_near(reference, recording[-PIECE:], expected_last - LAST_SEARCH, expected_last + LAST_SEARCH)
    expected = last + PIECE - first
    found = len(recording)
    difference_ms = (found - expected) * 1000 / RATE
    worst_ms = float(np.max(np.abs(intervals - interval))) * 1000 if len(intervals) else float("inf")

    rows = [
        ("bursts in the recording", f"{len(intervals) + 1 if len(intervals) else 0} (at least {min_bursts})"),
        ("intervals min / median / max, s", spread(intervals)),
        ("parec's intervals min / median / max, s", spread(reference_intervals)),
        ("worst interval error, ms", f"{worst_ms:.2f} (at most {max_interval_ms:g})"),
        ("recording, s", f"{found / RATE:.4f}"),
        ("stretch of the source it covers, s", f"{expected / RATE:.4f} (from {first / RATE:.4f} s of parec's)"),
        ("samples expected / found", f"{expected} / {found}"),
        ("length difference, ms", f"{difference_ms:+.2f} (at most ±{max_length_ms:g})"),
    ]
    width = max(len(name) for name, _ in rows)
    for name, value in rows:
        print(f"  {name:<{width}}  {value}")

    failures = []
    if len(intervals) + 1 < min_bursts:
        failures.append(f"{len(intervals) + 1} bursts, expected at least {min_bursts}")
    if worst_ms > max_interval_ms:
        failures.append(f"bursts {interval} s apart in the source are {spread(intervals)} s apart")
    if abs(difference_ms) > max_length_ms:
        failures.append(f"{found} samples for the {expected} the source played meanwhile")
    for failure in failures:
        print(f"keeps_time: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 7:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]),
                  float(sys.argv[5]), float(sys.argv[6])))
