#!/bin/bash
# Records the microphone together with what the computer plays, through corvana-invoke from a
# private PulseAudio server (run inside tests/env/testenv.sh), whose default output is the null sink
# "speakers".
#
#   pulse_mixed_recording_test.sh CORVANA_INVOKE
set -uo pipefail

invoke=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recording_checks.sh"
work=$(mktemp -d "$TESTENV_DIR/mixed-test.XXXXXX")
# What pocketsphinx hears in a recording, in lower case.
heard() { pocketsphinx_continuous -infile "$1" -logfn /dev/null 2>/dev/null | tr '[:upper:]' '[:lower:]'; }

flite -voice slt -t "the budget review is on friday" -o "$work/microphone.wav"
flite -voice kal -t "please send the quarterly report to marketing" -o "$work/speakers.wav"
flite -voice slt -t "the new headset is plugged in now" -o "$work/headset.wav"
sox -n -r 48000 -c 2 "$work/click.wav" synth 0.004 sine 1000 vol 0.45 pad 0 0.2

# record SECONDS ARGS: records for SECONDS in the background; the path lands in $work/out line 2.
record() {
    "$invoke" "start_recording $2" "sleep $1" 'stop_recording {}' >"$work/out" 2>"$work/log" &
    recorder=$!
}

# The levels the recording sent (corvana-invoke writes events to standard error): how many, and
# the loudest of each source's meter ("null" when the computer's audio was never recorded).
loudest_levels() {
    sed -n 's/^event: audio_levels //p' "$work/log" | /usr/bin/python3 -c '
import json, sys
levels = [json.loads(line) for line in sys.stdin]
computer = [level["computer"] for level in levels if level["computer"] is not None]
print(len(levels), max((level["microphone"] for level in levels), default=-100), max(computer, default="null"))'
}

# louder_than DBFS LEVEL: whether LEVEL is above DBFS.
louder_than() { awk -v floor="$1" -v level="$2" 'BEGIN { exit !(level > floor) }'; }

# One voice into the microphone, then another out of the speakers: the option decides whether the
# second is in the file, and whether the computer's meter is sent.
case_both_sides() {
    local option path words count microphone computer
    for option in true false; do
        # One after the other, as in a call: speech over speech defeats the recogniser.
        record 8000 "{\"include_system_audio\":$option}"
        # Once both streams run (the computer's meter is sent once its stream is open).
        if [[ $option == true ]]; then started='"computer":-'; else started='^event: audio_levels'; fi
        wait_for "$work/log" "$started" 4 || fail "include_system_audio=$option: the recording did not start"
        paplay --device="$TESTENV_MIC_SINK" "$work/microphone.wav"
        paplay --device=speakers "$work/speakers.wav"
        kill -0 "$recorder" 2>/dev/null || fail "include_system_audio=$option: the recording stopped before the speech ended"
        wait
        path=$(answer_line 2 < "$work/out")
        read -r count microphone computer < <(loudest_levels)
        echo "levels ($option): $count sent, loudest microphone $microphone dBFS, computer $computer"
        louder_than -30 "$microphone" || fail "include_system_audio=$option: the microphone's meter stayed at $microphone dBFS"
        if [[ $option == true ]]; then
            [[ $computer != null ]] && louder_than -30 "$computer" \
                || fail "include_system_audio=true: the computer's meter stayed at $computer"
        else
            [[ $computer == null ]] || fail "include_system_audio=false: a computer level was sent: $computer"
        fi
        words=$(heard "$path")
        echo "heard ($option): $words"
        [[ $words == *budget* || $words == *friday* ]] || fail "include_system_audio=$option: the microphone's voice is missing"
        if [[ $option == true ]]; then
            [[ $words == *report* || $words == *marketing* || $words == *quarterly* ]] \
                || fail "include_system_audio=true: the computer's voice is missing"
        else
            [[ $words != *marketing* && $words != *quarterly* ]] || fail "include_system_audio=false: the computer's voice was recorded"
        fi
    done
    ((failures > 0)) || pass "both sides of a call and their meters, and only the microphone without the option"
}

# One click played into the microphone and out of the speakers at the same moment (a combined
# sink feeds both) lands within 20 ms in the file. The mixer pairs the computer's first samples with
# what the microphone queued meanwhile, up to its 200 ms stall wait, and takes that lead out with a
# 2 s time constant; 10 s after the computer's stream starts, less than 2 ms of it is left, however
# long the streams took to open. Timed from a fixed moment instead, the clicks came sooner after a
# slow start, when more of the lead was still there.
case_click_alignment() {
    local module path
    module=$(pactl load-module module-combine-sink sink_name=both slaves="$TESTENV_MIC_SINK",speakers)
    record 15000 '{"include_system_audio":true}'
    wait_for "$work/log" '"computer":-' 4 || fail "click: the computer's audio was not recorded"
    sleep 10
    paplay --device=both "$work/click.wav"
    sleep 1
    paplay --device=both "$work/click.wav"
    kill -0 "$recorder" 2>/dev/null || fail "click: the recording stopped before the clicks"
    wait "$recorder" || fail "click: $(cat "$work/out")"
    pactl unload-module "$module"
    path=$(answer_line 2 < "$work/out")
    verify "a click into both sides lands within 20 ms" clicks "$path" 2 0.024
}

# The default output changes mid-recording: what the new output plays is recorded.
case_default_output_switch() {
    local module path
    module=$(pactl load-module module-null-sink sink_name=headset rate=48000 channels=2 norewinds=1 \
        "sink_properties='device.description=\"Test Headset\"'")
    CORVANA_LOG=info record 20000 '{"include_system_audio":true}'
    wait_for "$work/log" 'Recording computer audio from: Monitor of Test Speakers' 4 || fail "switch: not started"
    pactl set-default-sink headset
    # The recorder looks at the default output once a second and then opens the new monitor: speech
    # played after a fixed pause lost its first words whenever that took longer. The new stream's
    # lead is then taken out as at the start (see case_click_alignment), by dropping or repeating
    # its samples, which would cut into speech played meanwhile.
    wait_for "$work/log" 'Recording computer audio from: Monitor of Test Headset' 4 || fail "switch: not followed"
    sleep 10
    paplay --device=headset "$work/headset.wav"
    kill -0 "$recorder" 2>/dev/null || fail "switch: the recording stopped before the speech ended"
    wait "$recorder" || fail "switch: $(cat "$work/out")"
    pactl set-default-sink speakers
    pactl unload-module "$module"
    grep -q 'Recording computer audio from: Monitor of Test Headset' "$work/log" || fail "switch: log: $(cat "$work/log")"
    path=$(answer_line 2 < "$work/out")
    # The microphone is silent here, so the file holds the new output's speech as it was played. The
    # recogniser heard "headset" in one run and "handset" in the next; the waveform itself tells.
    verify "speech from the new default output" matches "$work/headset.wav" "$path" 0.9
}

# A card's output monitor is listed before its input, both carrying the card's name: the list shows both.
case_monitor_listed_before_input() {
    local sink source devices
    sink=$(pactl load-module module-null-sink sink_name=card_out rate=48000 channels=2 norewinds=1 \
        "sink_properties='device.description=\"Card\"'")
    source=$(pactl load-module module-remap-source source_name=card_in master=card_out.monitor \
        "source_properties='device.description=\"Card\"'")
    devices=$("$invoke" 'get_input_devices {}')
    pactl unload-module "$source"
    pactl unload-module "$sink"
    [[ $devices == *'"Card"'* && $devices == *'"Monitor of Card"'* ]] || { fail "device list: $devices"; return; }
    pass "a card's monitor listed before its input: both appear"
}

case_monitor_listed_before_input
case_both_sides
case_click_alignment
case_default_output_switch

echo "$failures failed"
rm -rf "$work"
((failures == 0))
