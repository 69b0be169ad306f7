#!/bin/bash
# The recording keeps time: a source with a burst every 10 s is recorded through corvana-invoke and,
# over a longer span, by parec from the same source; the bursts must stay 10.000 s apart and the
# file as long as the stretch of the source it covers. A converter that lost a few frames per
# buffer fell behind by about 1.2 ms per second. Run inside tests/env/testenv.sh.
#
#   pulse_recording_timing_test.sh CORVANA_INVOKE
#
# TIMING_SECONDS (default 62) sets each recording's length, for a long run by hand.
set -uo pipefail

invoke=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recording_checks.sh"
work=$(mktemp -d "$TESTENV_DIR/timing-test.XXXXXX")
seconds=${TIMING_SECONDS:-62}
bursts=$(( (seconds - 6) / 10 ))   # the bursts at 5, 15, ... s that fall well inside the recording
pids=()

stop_background() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    pids=()
}
trap stop_background EXIT

# The source: quiet brown noise, which places any two seconds of the recording in parec's, and a
# 20 ms 1 kHz burst at 5 s and every 10 s after it.
make_source() { # RATE FILE
    local length=$((seconds + 10))
    sox -n -r "$1" -c 2 "$work/burst.wav" synth 0.02 sine 1000 vol 0.7 pad 5 4.98
    local copies=$((length / 10))
    sox "$work/burst.wav" "$work/bursts.wav" repeat $((copies - 1))
    sox -n -r "$1" -c 2 "$work/noise.wav" synth "$length" brownnoise vol 0.05
    sox -m "$work/noise.wav" "$work/bursts.wav" "$2" trim 0 "$length"
}

# record_against NAME SINK SOURCE OPTIONS: plays the source into SINK and records SOURCE (a device
# name as the device list shows it, or empty for the default) both ways; then checks the file.
record_against() {
    local name=$1 sink=$2 pulse_source=$3 options=$4 out path
    paplay --device="$sink" "$work/source-$name.wav" &
    pids+=($!)
    sleep 0.3
    parec --device="$pulse_source" --rate=16000 --channels=1 --format=s16le --latency-msec=20 > "$work/parec-$name.raw" &
    pids+=($!)
    sleep 0.5
    out=$("$invoke" "start_recording $options" "sleep $((seconds * 1000))" 'stop_recording {}' 2>"$work/log-$name") \
        || { fail "$name: $out"; stop_background; return; }
    sleep 0.5
    stop_background
    path=$(answer_line 2 <<< "$out")
    verify "$name: bursts 10.000 s apart, length as recorded" timeline "$path" "$work/parec-$name.raw" 10 "$bursts"
}

make_source 48000 "$work/source-microphone.wav"
cp "$work/source-microphone.wav" "$work/source-mixed.wav"
make_source 44100 "$work/source-44k.wav"

record_against microphone "$TESTENV_MIC_SINK" "$TESTENV_MIC" '{}'
record_against mixed "$TESTENV_MIC_SINK" "$TESTENV_MIC" '{"include_system_audio":true}'

module=$(pactl load-module module-null-sink sink_name=feed441 rate=44100 channels=2 norewinds=1 \
    "sink_properties='device.description=\"Feed 44k\"'") || fail "44.1 kHz: load-module"
record_against 44k feed441 feed441.monitor '{"deviceName":"Monitor of Feed 44k"}'
pactl unload-module "$module"

echo "$failures failed"
rm -rf "$work"
((failures == 0))
