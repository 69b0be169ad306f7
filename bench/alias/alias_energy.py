#!/usr/bin/python3
"""How much of a noise played above 8 kHz comes back below it, once at 16 kHz.

  alias_energy.py PLAYED RECORDED FILTERED

PLAYED is the noise as played (a 48 kHz WAV, channels alike), RECORDED the recorder's 16 kHz mono
WAV of it, FILTERED the same noise through sox's rate conversion. A 16 kHz recording holds only
what lies below 8 kHz, so everything in it is either the played noise's own energy down there (its
filter's transition band) or alias folded down from above. Each figure is a power relative to the
played noise's whole power, in dB.
"""
import sys
import wave

import numpy as np

# Where a stream may start or end mid-noise.
EDGE_S = 0.5


def read(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit(f"alias_energy: {path}: {8 * w.getsampwidth()}-bit samples, expected 16")
        frames = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768
        return frames.reshape(-1, w.getnchannels())[:, 0], w.getframerate()


def power(samples, rate):
    edge = int(EDGE_S * rate)
    body = samples[edge:len(samples) - edge]
    if len(body) < rate // 2:
        sys.exit(f"alias_energy: {len(samples) / rate:.2f} s, too short to measure")
    return float(np.mean(body ** 2))


def below(samples, rate, frequency):
    """The power of `samples` below `frequency`, by their spectrum."""
    spectrum = np.abs(np.fft.rfft(samples)) ** 2
    frequencies = np.fft.rfftfreq(len(samples), 1 / rate)
    return float(np.mean(samples ** 2) * spectrum[frequencies < frequency].sum() / spectrum.sum())


def db(ratio):
    return f"{10 * np.log10(ratio):+.1f} dB" if ratio > 0 else "-inf dB"


def main(played_path, recorded_path, filtered_path):
    played, played_rate = read(played_path)
    recorded, recorded_rate = read(recorded_path)
    filtered, filtered_rate = read(filtered_path)
    if (played_rate, recorded_rate, filtered_rate) != (48000, 16000, 16000):
        sys.exit(f"alias_energy: rates {played_rate}, {recorded_rate}, {filtered_rate} Hz, expected 48000, 16000, 16000")
    reference = power(played, played_rate)
    rows = [
        ("played noise, whole band", f"{db(1.0)} ({db(reference)}FS)"),
        ("played noise's own energy below 8 kHz", db(below(played, played_rate, 8000) / reference)),
        ("every third sample of it, computed", db(power(played[::3], recorded_rate) / reference)),
        ("the recording (16 kHz WAV)", db(power(recorded, recorded_rate) / reference)),
        ("sox rate 16k (filtered)", db(power(filtered, filtered_rate) / reference)),
        ("16-bit quantisation floor", db((2.0 ** -15) ** 2 / 12 / reference)),
    ]
    width = max(len(name) for name, _ in rows)
    for name, value in rows:
        print(f"  {name:<{width}}  {value}")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    main(*sys.argv[1:])
