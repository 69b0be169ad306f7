#!/usr/bin/python3
"""Checks a recording made by the recorder.

  wav_check.py tone FILE FREQ AMPLITUDE MIN_S MAX_S   complete 16 kHz mono WAV holding a sine of FREQ Hz
                                                      at AMPLITUDE (of full scale), MIN_S..MAX_S long
  wav_check.py valid FILE MIN_S                       a file a killed process left: the header describes
                                                      at least MIN_S seconds that are all on disk
  wav_check.py complete FILE MIN_S                    a completed file of at least MIN_S seconds, any content
  wav_check.py matches REFERENCE FILE MIN_CORRELATION the recording holds REFERENCE (16 kHz mono): the
                                                      normalised cross-correlation peak reaches MIN_CORRELATION
                                                      at about the same level
  wav_check.py clicks FILE COUNT MAX_SPREAD_S         the loud bursts (above a quarter of full scale) in FILE
                                                      form at least COUNT groups, each at most MAX_SPREAD_S wide
  wav_check.py length FILE MIN_S MAX_S                a completed file MIN_S..MAX_S long, any content
  wav_check.py span FILE FROM_S TO_S MIN_RMS MAX_RMS  the level from FROM_S to TO_S, a fraction of full scale,
                                                      lies within MIN_RMS..MAX_RMS (0 0.001 for silence)
  wav_check.py timeline FILE REFERENCE INTERVAL_S COUNT
                                                      the recording keeps time: its bursts (above a third of full
                                                      scale), at least COUNT, lie INTERVAL_S apart within 1 ms,
                                                      and its length is within 20 ms of the stretch of REFERENCE
                                                      (raw s16le 16 kHz mono, parec of the same source over a
                                                      longer span) that it covers
  wav_check.py opus FILE                              the completed file's compressed copy (.NAME.ogg beside it)
                                                      decodes with opusdec to its length within a 20 ms frame, at
                                                      its level within a fifth (or -60 dBFS)
  wav_check.py opus-partial FILE MIN_S                the copy a killed process left decodes to at least MIN_S s
                                                      and no more than the WAV holds on disk and a frame

Exit 0 when the check holds; otherwise prints what differs and exits 1.
"""
import os
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np


def fail(message):
    print(f"wav_check: {message}")
    sys.exit(1)


def read_header(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 44:
        fail(f"{path}: {len(data)} bytes, no header")
    riff, riff_size, wave, fmt, fmt_size, pcm, channels, rate, byte_rate, align, bits, tag, data_size = \
        struct.unpack("<4sI4s4sIHHIIHH4sI", data[:44])
    expected = (b"RIFF", b"WAVE", b"fmt ", 16, 1, 1, 16000, 32000, 2, 16, b"data")
    got = (riff, wave, fmt, fmt_size, pcm, channels, rate, byte_rate, align, bits, tag)
    if got != expected:
        fail(f"{path}: header fields {got}, expected {expected}")
    if riff_size != data_size + 36:
        fail(f"{path}: RIFF size {riff_size} does not match data size {data_size}")
    return data, data_size


def check_tone(path, freq, amplitude, min_s, max_s):
    data, data_size = read_header(path)
    if data_size != len(data) - 44:
        fail(f"{path}: data size {data_size}, but {len(data) - 44} bytes follow the header")
    samples = np.frombuffer(data[44:], dtype="<i2").astype(np.float64)
    seconds = len(samples) / 16000
    if not min_s <= seconds <= max_s:
        fail(f"{path}: {seconds:.3f} s, expected {min_s}..{max_s} s")
    # Leave out the first and last 100 ms, where the feed may start or end.
    body = samples[1600:-1600]
    window = body * np.hanning(len(body))
    spectrum = np.abs(np.fft.rfft(window))
    peak = np.fft.rfftfreq(len(body), 1 / 16000)[int(np.argmax(spectrum))]
    rms = float(np.sqrt(np.mean(body ** 2)))
    expected_rms = amplitude * 32767 / np.sqrt(2)
    print(f"wav_check: {path}: {seconds:.3f} s, peak {peak:.1f} Hz, rms {rms:.0f} (expected {expected_rms:.0f})")
    if abs(peak - freq) > freq * 0.03:
        fail(f"peak at {peak:.1f} Hz, expected {freq} Hz")
    if not 0.9 <= rms / expected_rms <= 1.1:
        fail(f"level {rms:.0f}, expected {expected_rms:.0f}")


def check_valid(path, min_s, complete=False):
    data, data_size = read_header(path)
    if complete and data_size != len(data) - 44:
        fail(f"{path}: data size {data_size}, but {len(data) - 44} bytes follow the header")
    if data_size > len(data) - 44:
        fail(f"{path}: header claims {data_size} data bytes, only {len(data) - 44} on disk")
    if data_size < min_s * 32000:
        fail(f"{path}: header holds {data_size / 32000:.3f} s, expected at least {min_s} s")
    print(f"wav_check: {path}: header holds {data_size / 32000:.3f} s of {(len(data) - 44) / 32000:.3f} s on disk")


def samples_of(path):
    with open(path, "rb") as f:
        data = f.read()
    return np.frombuffer(data[44:], dtype="<i2").astype(np.float64)


def check_matches(reference_path, path, min_correlation):
    read_header(reference_path)
    _, data_size = read_header(path)
    reference, recording = samples_of(reference_path), samples_of(path)[: data_size // 2]
    n = 1 << int(np.ceil(np.log2(len(reference) + len(recording))))
    correlation = np.fft.irfft(np.fft.rfft(recording, n) * np.conj(np.fft.rfft(reference, n)), n)
    lag = int(np.argmax(correlation))
    lag = lag - n if lag > n // 2 else lag
    # recording[i] lines up with reference[i - lag]
    start = max(lag, 0)
    length = min(len(recording) - start, len(reference) - (start - lag))
    if length < len(reference) * 0.9:
        fail(f"{path}: only {length / 16000:.3f} s of the {len(reference) / 16000:.3f} s reference were recorded")
    segment = recording[start:start + length]
    expected = reference[start - lag:start - lag + length]
    peak = float(np.dot(segment, expected) / (np.linalg.norm(segment) * np.linalg.norm(expected) + 1e-12))
    ratio = float(np.sqrt(np.mean(segment ** 2)) / (np.sqrt(np.mean(expected ** 2)) + 1e-12))
    print(f"wav_check: {path}: reference starts at {lag / 16000:.3f} s, correlation {peak:.4f}, level ratio {ratio:.3f}")
    if peak < min_correlation or not 0.8 <= ratio <= 1.25:
        fail("the recording does not hold the reference")


def check_clicks(path, count, max_spread):
    _, data_size = read_header(path)
    loud = np.flatnonzero(np.abs(samples_of(path)[: data_size // 2]) > 0.25 * 32768)
    if len(loud) == 0:
        fail(f"{path}: no click")
    # Groups are separated by more than half a second of quiet.
    breaks = np.flatnonzero(np.diff(loud) > 8000)
    starts = np.concatenate(([loud[0]], loud[breaks + 1]))
    ends = np.concatenate((loud[breaks], [loud[-1]]))
    spreads = (ends - starts) / 16000
    print(f"wav_check: {path}: clicks at {list(np.round(starts / 16000, 3))} s, spread {list(np.round(spreads, 4))} s")
    if len(starts) < count:
        fail(f"{len(starts)} groups of clicks, expected {count}")
    if spreads.max() > max_spread:
        fail("a click landed at two moments")


def check_length(path, min_s, max_s):
    data, data_size = read_header(path)
    if data_size != len(data) - 44:
        fail(f"{path}: data size {data_size}, but {len(data) - 44} bytes follow the header")
    seconds = data_size / 32000
    print(f"wav_check: {path}: {seconds:.3f} s")
    if not min_s <= seconds <= max_s:
        fail(f"{path}: {seconds:.3f} s, expected {min_s}..{max_s} s")


def check_span(path, from_s, to_s, min_rms, max_rms):
    _, data_size = read_header(path)
    samples = samples_of(path)[: data_size // 2]
    span = samples[int(from_s * 16000):int(to_s * 16000)]
    if len(span) < int((to_s - from_s) * 16000):
        fail(f"{path}: {len(samples) / 16000:.3f} s, shorter than {to_s} s")
    rms = float(np.sqrt(np.mean(span ** 2))) / 32768
    print(f"wav_check: {path}: {from_s}..{to_s} s at {rms:.4f} of full scale")
    if not min_rms <= rms <= max_rms:
        fail(f"level {rms:.4f} from {from_s} to {to_s} s, expected {min_rms}..{max_rms}")


def burst_onsets(samples):
    loud = np.flatnonzero(np.abs(samples) > 32768 / 3)
    if len(loud) == 0:
        return np.array([], dtype=np.int64)
    starts = np.concatenate(([loud[0]], loud[np.flatnonzero(np.diff(loud) > 8000) + 1]))
    return starts


def position_in(reference, segment):
    """Where `segment` lies in `reference`, in samples, by the normalised cross-correlation peak."""
    n = 1 << int(np.ceil(np.log2(len(reference) + len(segment))))
    correlation = np.fft.irfft(np.fft.rfft(reference, n) * np.conj(np.fft.rfft(segment, n)), n)[: len(reference)]
    return int(np.argmax(correlation))


def check_timeline(path, reference_path, interval, count):
    data, data_size = read_header(path)
    if data_size != len(data) - 44:
        fail(f"{path}: data size {data_size}, but {len(data) - 44} bytes follow the header")
    recording = samples_of(path)[: data_size // 2]
    with open(reference_path, "rb") as f:
        raw = f.read()
    reference = np.frombuffer(raw[: len(raw) // 2 * 2], dtype="<i2").astype(np.float64)
    onsets = burst_onsets(recording)
    reference_onsets = burst_onsets(reference)
    intervals = np.diff(onsets) / 16000
    reference_intervals = np.diff(reference_onsets) / 16000
    print(f"wav_check: {path}: bursts {len(onsets)}, intervals {[f'{i:.4f}' for i in intervals]} s; "
          f"parec {[f'{i:.4f}' for i in reference_intervals]} s")
    if len(onsets) < count:
        fail(f"{len(onsets)} bursts, expected at least {count}")
    # The recording's first and last two seconds, found in the reference, give the stretch it covers.
    piece = 2 * 16000
    first = position_in(reference, recording[:piece])
    last = position_in(reference, recording[-piece:])
    covered = (last + piece - first) / 16000
    seconds = len(recording) / 16000
    print(f"wav_check: {path}: {seconds:.4f} s long, covers {covered:.4f} s of the source "
          f"({(seconds - covered) * 1000:+.1f} ms)")
    if np.max(np.abs(intervals - interval)) > 0.001:
        fail(f"bursts {interval} s apart in the source are {intervals.min():.4f}..{intervals.max():.4f} s apart")
    if abs(seconds - covered) > 0.020:
        fail(f"{seconds:.4f} s of samples for {covered:.4f} s recorded")


def copy_of(path):
    folder, name = os.path.split(path)
    return os.path.join(folder, "." + os.path.splitext(name)[0] + ".ogg")


def decoded_copy(path):
    copy = copy_of(path)
    if not os.path.isfile(copy):
        fail(f"{copy}: no compressed copy")
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "decoded.wav")
        result = subprocess.run(["opusdec", "--quiet", "--rate", "16000", copy, out], capture_output=True, text=True)
        if result.returncode != 0:
            fail(f"{copy}: opusdec failed: {result.stderr.strip()}")
        with wave.open(out, "rb") as w:
            if (w.getnchannels(), w.getframerate(), w.getsampwidth()) != (1, 16000, 2):
                fail(f"{copy}: decoded as {w.getnchannels()} channels at {w.getframerate()} Hz")
            return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


FRAME = 320  # 20 ms at 16 kHz


def level(samples):
    return float(np.sqrt(np.mean(samples ** 2))) if len(samples) else 0.0


def check_opus(path):
    check_valid(path, 0, complete=True)
    recording = samples_of(path)
    decoded = decoded_copy(path)
    if abs(len(decoded) - len(recording)) > FRAME:
        fail(f"{path}: the copy decodes to {len(decoded) / 16000:.3f} s, the WAV holds {len(recording) / 16000:.3f} s")
    # Silence stays silence within 32 (-60 dBFS): the decoder adds a trace of noise to digital zero.
    if abs(level(decoded) - level(recording)) > max(0.2 * level(recording), 32.0):
        fail(f"{path}: the copy's level {level(decoded):.1f}, the WAV's {level(recording):.1f}")
    print(f"wav_check: {path}: the copy decodes to {len(decoded) / 16000:.3f} s of {len(recording) / 16000:.3f} s")


def check_opus_partial(path, min_s):
    on_disk = (os.path.getsize(path) - 44) // 2
    decoded = decoded_copy(path)
    if len(decoded) < min_s * 16000 or len(decoded) > on_disk + FRAME:
        fail(f"{path}: the copy decodes to {len(decoded) / 16000:.3f} s, the WAV has {on_disk / 16000:.3f} s on disk")
    print(f"wav_check: {path}: the killed copy decodes to {len(decoded) / 16000:.3f} s of {on_disk / 16000:.3f} s")


if __name__ == "__main__":
    if len(sys.argv) == 7 and sys.argv[1] == "tone":
        check_tone(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]))
    elif len(sys.argv) == 5 and sys.argv[1] == "matches":
        check_matches(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    elif len(sys.argv) == 5 and sys.argv[1] == "clicks":
        check_clicks(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
    elif len(sys.argv) == 5 and sys.argv[1] == "length":
        check_length(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
    elif len(sys.argv) == 6 and sys.argv[1] == "timeline":
        check_timeline(sys.argv[2], sys.argv[3], float(sys.argv[4]), int(sys.argv[5]))
    elif len(sys.argv) == 7 and sys.argv[1] == "span":
        check_span(sys.argv[2], *map(float, sys.argv[3:7]))
    elif len(sys.argv) == 3 and sys.argv[1] == "opus":
        check_opus(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "opus-partial":
        check_opus_partial(sys.argv[2], float(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] in ("valid", "complete"):
        check_valid(sys.argv[2], float(sys.argv[3]), complete=sys.argv[1] == "complete")
    else:
        print(__doc__)
        sys.exit(2)
