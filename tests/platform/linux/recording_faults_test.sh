#!/bin/bash
# Recordings through corvana-invoke whose recordings folder lies on a small tmpfs, from a private
# PulseAudio server. Runs inside tests/env/testenv.sh and inside a mount namespace of its own
# (unshare -m), so its mounts vanish with it whatever way it ends.
#
#   recording_faults_test.sh CORVANA_INVOKE
set -uo pipefail

invoke=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recording_checks.sh"
work=$(mktemp -d "$TESTENV_DIR/faults-test.XXXXXX")
folder=$HOME/Documents/Corvana
feeder=

stop_feeder() {
    [[ -n $feeder ]] && { kill "$feeder" 2>/dev/null; wait "$feeder" 2>/dev/null; }
    feeder=
}
cleanup() {
    stop_feeder
    umount "$folder" 2>/dev/null
}
trap cleanup EXIT

# small_folder SIZE: the recordings folder becomes an empty tmpfs of SIZE.
small_folder() {
    umount "$folder" 2>/dev/null
    mkdir -p "$folder"
    mount -t tmpfs -o "size=$1" corvana-test "$folder" || { echo "cannot mount a tmpfs here"; exit 1; }
}

sox -n -r 48000 -c 2 "$work/tone440.wav" synth 8 sine 440 vol 0.5

# Room for about four seconds of a seven-second recording: the recording ends when the disk fills,
# the file holds what reached it, and the stop answers the failure.
case_disk_fills() {
    small_folder 128k
    paplay --device="$TESTENV_MIC_SINK" "$work/tone440.wav" &
    feeder=$!
    sleep 0.3
    local out path
    out=$("$invoke" 'start_recording {}' 'sleep 7000' 'is_recording {}' 'stop_recording {}' 'stop_recording {}' 2>"$work/log")
    stop_feeder
    path=$(sed -n 1p <<< "$out" | sed -e 's/^"//' -e 's/"$//')
    [[ $path == "$folder"/corvana_*.wav ]] || { fail "disk fills: start answered: $out"; return; }
    [[ $(sed -n 2p <<< "$out") == false ]] || fail "disk fills: still recording at the stop: $out"
    [[ $(sed -n 3p <<< "$out") == 'error: Failed to write WAV file: No space left on device' ]] \
        || fail "disk fills: stop answered: $out"
    [[ $(sed -n 4p <<< "$out") == 'error: Not currently recording' ]] || fail "disk fills: second stop: $out"
    grep -q 'Recording thread error: Failed to write WAV file: No space left on device' "$work/log" \
        || fail "disk fills: log: $(cat "$work/log")"
    grep -qF "event: recording_ended {\"path\":\"$path\",\"error\":\"Failed to write WAV file: No space left on device\"}" \
        "$work/log" || fail "disk fills: the page was not told: $(grep event "$work/log")"
    if "${check[@]}" tone "$path" 440 0.5 2.5 4.1; then pass "disk fills: complete file"; else fail "disk fills: file"; fi
}

# A disk that is full from the start: the start says so, and no empty file is left.
case_disk_full_at_start() {
    small_folder 64k
    head -c 1M /dev/zero > "$folder/filler" 2>/dev/null
    local out
    out=$("$invoke" 'start_recording {}' 'is_recording {}' 2>"$work/log")
    [[ $out == $'error: Failed to create WAV file: No space left on device\nfalse' ]] \
        || fail "disk full at start: answered: $out"
    if compgen -G "$folder/corvana_*" > /dev/null; then fail "disk full at start: left $(ls "$folder")"; else
        pass "disk full at start"; fi
}

# A device that is not there, by a short name and by a 120 kB one: the start answers why at once.
case_start_fails_at_once() {
    umount "$folder" 2>/dev/null
    local long out expected
    long=$(head -c 120000 /dev/zero | tr '\0' 'x')
    for name in 'No Such Mic' "$long"; do
        out=$("$invoke" "start_recording {\"deviceName\":\"$name\"}" 'is_recording {}' 'get_recording_path {}' 2>"$work/log")
        expected=$(printf "error: Input device '%s' not found\nfalse\nnull" "$name")
        [[ $out == "$expected" ]] || fail "unknown device (${#name} bytes): answered: ${out:0:200}"
    done
    ((failures > ${1:-0})) || pass "a start that cannot begin answers its reason"
}

case_disk_fills
case_disk_full_at_start
case_start_fails_at_once "$failures"

echo "$failures failed"
rm -rf "$work"
((failures == 0))
