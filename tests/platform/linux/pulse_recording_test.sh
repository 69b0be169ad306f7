#!/bin/bash
# Records through corvana-invoke from a private PulseAudio server (run inside tests/env/testenv.sh)
# and checks the files: header, length, and that a played tone's frequency and level survive.
#
#   pulse_recording_test.sh CORVANA_INVOKE
set -uo pipefail

invoke=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recording_checks.sh"
work=$(mktemp -d "$TESTENV_DIR/recording-test.XXXXXX")
folder=$HOME/Documents/Corvana
feeders=()

# feed SINK FILE: plays FILE into SINK in real time, in the background.
feed() {
    paplay --device="$1" "$2" &
    feeders+=($!)
    sleep 0.3   # the feed is flowing before the recording starts
}

stop_feeders() {
    local pid
    for pid in "${feeders[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    feeders=()
}
trap stop_feeders EXIT

sox -n -r 48000 -c 2 "$work/tone440.wav" synth 6 sine 440 vol 0.5
sox -n -r 44100 -c 1 "$work/tone1k.wav" synth 5 sine 1000 vol 0.5
flite -voice slt -t "the budget review is on friday" -o "$work/speech.wav"

# The default device, three seconds: a stop answers only once the file is complete, and the
# process ends right after it, so complete sizes prove the stop waited for them.
case_default_device() {
    feed "$TESTENV_MIC_SINK" "$work/tone440.wav"
    local out path
    out=$("$invoke" 'start_recording {}' 'sleep 3000' 'stop_recording {}') || { fail "default device: $out"; return; }
    path=$(answer_line 1 <<< "$out")
    [[ $(answer_line 2 <<< "$out") == "$path" ]] || fail "default device: stop answered another path: $out"
    [[ $path == "$folder"/corvana_*.wav ]] || fail "default device: path $path"
    verify "default device, 3 s tone" tone "$path" 440 0.5 2.6 3.8
    verify "default device: the compressed copy is complete at the stop" opus "$path"
    stop_feeders
}

# Quitting mid-recording (corvana-invoke ends as the app does: the recording is completed first)
# completes the compressed copy as well as the WAV.
case_quit() {
    feed "$TESTENV_MIC_SINK" "$work/tone440.wav"
    local out path
    out=$("$invoke" 'start_recording {}' 'sleep 2500') || { fail "quit: $out"; return; }
    path=$(answer_line 1 <<< "$out")
    verify "quit: complete WAV" complete "$path" 2.0
    verify "quit: the compressed copy is complete" opus "$path"
    stop_feeders
}

# Speech played while recording comes back as it was played (the voice is 16 kHz, so picking every
# third frame of the 48 kHz microphone loses nothing of it). Played once the recorder's stream runs,
# which on a loaded machine may take longer than any fixed pause.
case_speech() {
    local invoker path
    "$invoke" 'start_recording {}' 'sleep 5000' 'stop_recording {}' >"$work/out" 2>"$work/log" &
    invoker=$!
    wait_for "$work/log" '^event: audio_levels' 4 || fail "speech: the recording did not start"
    paplay --device="$TESTENV_MIC_SINK" "$work/speech.wav"
    kill -0 "$invoker" 2>/dev/null || fail "speech: the recording stopped before the speech ended"
    wait "$invoker" || { fail "speech: $(cat "$work/out")"; return; }
    path=$(answer_line 2 < "$work/out")
    verify "speech recorded as played" matches "$work/speech.wav" "$path" 0.9
}

# A device chosen by its name and by the decorated label the device list gives the default.
case_named_devices() {
    feed "$TESTENV_MIC_SINK" "$work/tone440.wav"
    local label out path
    for label in 'Test Microphone' $'\u2B24 Test Microphone (Default)'; do
        out=$(CORVANA_LOG=info "$invoke" "start_recording {\"deviceName\":\"$label\"}" 'sleep 1500' 'stop_recording {}' 2>"$work/log") \
            || { fail "device '$label': $out"; continue; }
        grep -q 'Recording from device: Test Microphone$' "$work/log" || fail "device '$label': $(cat "$work/log")"
        path=$(answer_line 2 <<< "$out")
        verify "device '$label'" tone "$path" 440 0.5 1.1 2.3
    done
    stop_feeders
}

# A mono 44.1 kHz float source: the monitor of a sink, which counts as an input device too.
case_mono_float_monitor() {
    local module out path
    module=$(pactl load-module module-null-sink sink_name=mono441 rate=44100 channels=1 format=float32le norewinds=1 \
        "sink_properties='device.description=\"Mono Feed\"'") || { fail "mono source: load-module"; return; }
    "$invoke" 'get_input_devices {}' | grep -q '"Monitor of Mono Feed"' || fail "mono source: not listed"
    feed mono441 "$work/tone1k.wav"
    out=$("$invoke" 'start_recording {"deviceName":"Monitor of Mono Feed"}' 'sleep 2000' 'stop_recording {}') \
        || fail "mono source: $out"
    path=$(answer_line 2 <<< "$out")
    verify "mono 44.1 kHz float monitor" tone "$path" 1000 0.5 1.5 2.8
    # The checker itself must notice a tone it was not played, and speech that is not there.
    if "${check[@]}" tone "$path" 440 0.5 1.5 2.8 >/dev/null; then fail "checker accepted the wrong tone"; fi
    if "${check[@]}" matches "$work/speech.wav" "$path" 0.9 >/dev/null; then fail "checker found speech in a tone"; fi
    stop_feeders
    pactl unload-module "$module"
}

case_unknown_device() {
    local out before
    before=$(ls "$folder")
    out=$("$invoke" 'start_recording {"deviceName":"No Such Mic"}' 'is_recording {}' 'stop_recording {}' 2>"$work/log")
    [[ $(sed -n 1p <<< "$out") == "error: Input device 'No Such Mic' not found" ]] || fail "unknown device: start answered: $out"
    [[ $(sed -n 2p <<< "$out") == false ]] || fail "unknown device: still recording: $out"
    [[ $(sed -n 3p <<< "$out") == 'error: Not currently recording' ]] || fail "unknown device: stop answered: $out"
    grep -q "Recording thread error: Input device 'No Such Mic' not found" "$work/log" || fail "unknown device: log: $(cat "$work/log")"
    [[ $(ls "$folder") == "$before" ]] || fail "unknown device: a file was left"
    ((failures > ${1:-0})) || pass "unknown device"
}

# The chosen source goes away mid-recording: the stream error is logged, and the recording goes on in
# the same file from the default input, a real one, which the page is told. (With no real input left
# the recording ends instead: recording_recovery_test.sh.)
case_source_removed() {
    local sink source invoker out path
    sink=$(pactl load-module module-null-sink sink_name=gone_feed rate=48000 channels=2 norewinds=1)
    source=$(pactl load-module module-remap-source source_name=gone master=gone_feed.monitor \
        "source_properties='device.description=\"Removable Mic\"'")
    "$invoke" 'start_recording {"deviceName":"Removable Mic"}' 'sleep 2500' 'is_recording {}' 'stop_recording {}' \
        >"$work/out" 2>"$work/log" &
    invoker=$!
    sleep 1.5
    pactl unload-module "$source"
    wait "$invoker" || fail "source removed: $(cat "$work/out")"
    pactl unload-module "$sink"
    path=$(answer_line 1 < "$work/out")
    grep -q 'Audio stream error: Entity killed' "$work/log" || fail "source removed: log: $(cat "$work/log")"
    [[ $(sed -n 2p "$work/out") == true ]] || fail "source removed: not recording: $(cat "$work/out")"
    [[ $(answer_line 3 < "$work/out") == "$path" ]] || fail "source removed: stop: $(cat "$work/out")"
    grep -qF "event: recording_device_switched {\"path\":\"$path\",\"device\":\"Test Microphone\"}" "$work/log" \
        || fail "source removed: the page was not told: $(grep event "$work/log")"
    verify "source removed mid-recording: the recording goes on" complete "$path" 2.4
}

# kill -9 mid-recording leaves a file whose header describes all but about the last second.
case_killed() {
    local before invoker path
    feed "$TESTENV_MIC_SINK" "$work/tone440.wav"
    before=$(ls "$folder")
    "$invoke" 'start_recording {}' 'sleep 30000' >"$work/out" &
    invoker=$!
    sleep 2.6
    kill -KILL "$invoker"
    wait "$invoker" 2>/dev/null
    path=$(answer_line 1 < "$work/out")
    [[ -n $path ]] || path=$folder/$(comm -13 <(echo "$before") <(ls "$folder") | head -n1)
    verify "killed mid-recording leaves a playable file" valid "$path" 1.0
    verify "killed mid-recording leaves a compressed copy that decodes to its last page" opus-partial "$path" 0.8
    stop_feeders
}

case_default_device
case_quit
case_speech
case_named_devices
case_mono_float_monitor
case_unknown_device "$failures"
case_source_removed
case_killed

echo "$failures failed"
rm -rf "$work"
((failures == 0))
