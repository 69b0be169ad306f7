#!/usr/bin/python3
"""Whether a long recording kept time, against parec's recording of the same microphone.

  keeps_time.py WAV REFERENCE INTERVAL_S MIN_BURSTS MAX_INTERVAL_ERROR_MS MAX_LENGTH_ERROR_MS

WAV is the recorder's 16 kHz mono file of the microphone mixed with the computer's audio,
REFERENCE raw s16le 16 kHz mono from parec of the microphone, started before the recording and
stopped after it. Each side plays a burst every INTERVAL_S, the computer's between the
microphone's; a burst in the WAV (above a third of full scale) is the microphone's where parec has
one. On each side, at least MIN_BURSTS bursts must lie INTERVAL_S apart within
MAX_INTERVAL_ERROR_MS, and the WAV must be as long as the stretch of the reference it covers within
MAX_LENGTH_ERROR_MS. Prints a table; exits 1 when a check fails.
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
# How far a burst of the microphone's may lie from where parec's places it.
SAME_BURST = RATE // 10


def without_bursts(samples):
    """The noise alone: a burst of one side would line up with the other side's, 5 s off."""
    return np.where(np.abs(samples) < 0.1 * 32768, samples, 0.0)


def position_near(reference, segment, start, stop):
    """Where `segment` begins in reference[start:stop + len(segment)], by the normalised correlation
    peak of their noise."""
    start, stop = max(start, 0), min(stop, len(reference) - len(segment))
    window = without_bursts(reference[start:stop + len(segment)])
    segment = without_bursts(segment)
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

    first = position_near(reference, recording[:PIECE], 0, FIRST_SEARCH)
    expected_last = first + len(recording) - PIECE
    last = position_near(reference, recording[-PIECE:], expected_last - LAST_SEARCH, expected_last + LAST_SEARCH)
    expected = last + PIECE - first
    found = len(recording)
    difference_ms = (found - expected) * 1000 / RATE

    onsets = burst_onsets(recording)
    reference_onsets = burst_onsets(reference)
    in_reference = (reference_onsets - first).astype(np.int64)
    nearest = np.array([np.min(np.abs(in_reference - onset)) if len(in_reference) else SAME_BURST for onset in onsets])
    sides = {"microphone": onsets[nearest < SAME_BURST], "computer": onsets[nearest >= SAME_BURST]}

    rows = [("parec's intervals min / median / max, s", spread(np.diff(reference_onsets) / RATE))]
    failures = []
    for side, side_onsets in sides.items():
        intervals = np.diff(side_onsets) / RATE
        worst_ms = float(np.max(np.abs(intervals - interval))) * 1000 if len(intervals) else float("inf")
        rows += [
            (f"{side}: bursts", f"{len(side_onsets)} (at least {min_bursts})"),
            (f"{side}: intervals min / median / max, s", spread(intervals)),
            (f"{side}: worst interval error, ms", f"{worst_ms:.2f} (at most {max_interval_ms:g})"),
        ]
        if len(side_onsets) < min_bursts:
            failures.append(f"{side}: {len(side_onsets)} bursts, expected at least {min_bursts}")
        if worst_ms > max_interval_ms:
            off = [f"{side_onsets[i + 1] / RATE:.3f} s: {intervals[i]:.4f}"
                   for i in np.flatnonzero(np.abs(intervals - interval) * 1000 > max_interval_ms)]
            failures.append(f"{side}: bursts {interval} s apart in the source are {spread(intervals)} s apart; "
                            f"off at {', '.join(off[:10])}{' …' if len(off) > 10 else ''}")
    rows += [
        ("recording, s", f"{found / RATE:.4f}"),
        ("stretch of the source it covers, s", f"{expected / RATE:.4f} (from {first / RATE:.4f} s of parec's)"),
        ("samples expected / found", f"{expected} / {found}"),
        ("length difference, ms", f"{difference_ms:+.2f} (at most ±{max_length_ms:g})"),
    ]
    width = max(len(name) for name, _ in rows)
    for name, value in rows:
        print(f"  {name:<{width}}  {value}")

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
