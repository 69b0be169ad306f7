#!/bin/bash
# Recordings through corvana-invoke while the private PulseAudio server (tests/env/testenv.sh) is
# killed and started again, and while the recorded source is unloaded or suspended. The recorder's
# events are read from corvana-invoke's standard error.
#
#   recording_recovery_test.sh CORVANA_INVOKE
set -uo pipefail

invoke=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recording_checks.sh"
work=$(mktemp -d "$TESTENV_DIR/recovery-test.XXXXXX")
folder=$HOME/Documents/Corvana
feeder=
invoker=

stop_feeder() {
    [[ -n $feeder ]] && { kill "$feeder" 2>/dev/null; wait "$feeder" 2>/dev/null; }
    feeder=
}
cleanup() {
    stop_feeder
    [[ -n $invoker ]] && { kill "$invoker" 2>/dev/null; wait "$invoker" 2>/dev/null; }
}
trap cleanup EXIT

feed() {
    stop_feeder
    paplay --device="$TESTENV_MIC_SINK" "$work/tone440.wav" &
    feeder=$!
}

# Running and not a zombie: the first server stays a zombie of testenv.sh until that reaps it.
alive() {
    local st
    st=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
    [[ ${st%% *} != Z ]]
}

# wait_for SECONDS CMD...: polls CMD every 50 ms.
wait_for() {
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

server_pid() { awk '$1 == "pulseaudio" { pid = $2 } END { print pid }' "$TESTENV_DIR/pids"; }

kill_server() {
    local pid
    pid=$(server_pid)
    kill -KILL "$pid"
    wait_for 10 bash -c "! [[ -d /proc/$pid ]] || grep -q '^[^)]*) Z' /proc/$pid/stat"
}

# The server as testenv.sh starts it, listed in its pids file so that its teardown ends it too.
start_server() {
    rm -f "$PULSE_RUNTIME_PATH/pid"
    pulseaudio -n -F "$TESTENV_DIR/test.pa" --daemonize=no --exit-idle-time=-1 --realtime=no \
        --high-priority=no --log-target=file:"$TESTENV_DIR/pulse-again.log" >>"$TESTENV_DIR/pulse.out" 2>&1 &
    echo "pulseaudio $!" >> "$TESTENV_DIR/pids"
    wait_for 10 bash -c '[[ $(pactl get-default-source) == "$TESTENV_MIC" ]]' \
        || { echo "the server did not come back"; exit 1; }
}

# A fresh server for the next case, whatever the last one left behind.
restart_server() {
    stop_feeder
    alive "$(server_pid)" && kill_server
    start_server
}

# record ARGS...: runs corvana-invoke in the background, answers in $work/out, log and events in
# $work/log, and returns once the recording's file exists.
record() {
    rm -f "$folder"/corvana_*.wav
    "$invoke" "$@" >"$work/out" 2>"$work/log" &
    invoker=$!
    wait_for 20 compgen -G "$folder/corvana_*.wav"
}

finish() {
    wait "$invoker"
    invoker=
    stop_feeder
}

has_event() { grep -q "^event: $1 " "$work/log"; }
event_field() { grep "^event: $1 " "$work/log" | tail -1 | sed "s/^event: $1 //" | /usr/bin/python3 -c "import json,sys; print(json.load(sys.stdin)['$2'])"; }

sox -n -r 48000 -c 2 "$work/tone440.wav" synth 12 sine 440 vol 0.5
export CORVANA_LOG=recorder=info

# The server is killed at 3 s and back at 5 s of a 10 s recording: the file covers the whole 10 s,
# the outage is silent, and the page hears of the interruption and of the resumption.
case_server_returns() {
    feed
    record 'start_recording {}' 'sleep 10000' 'is_recording {}' 'stop_recording {}' \
        || { fail "server returns: no file: $(cat "$work/log")"; return; }
    sleep 3
    kill_server
    sleep 2
    start_server
    feed
    finish
    local path
    path=$(answer_line 1 < "$work/out")
    [[ $(answer_line 2 < "$work/out") == true ]] || fail "server returns: not recording after the outage: $(cat "$work/out")"
    [[ $(answer_line 3 < "$work/out") == "$path" ]] || fail "server returns: stop answered: $(cat "$work/out")"
    has_event recording_interrupted && [[ $(event_field recording_interrupted message) == "Recording interrupted: "* ]] \
        || fail "server returns: no interruption event: $(grep event "$work/log")"
    [[ $(event_field recording_resumed path) == "$path" ]] || fail "server returns: no resumption event: $(grep event "$work/log")"
    has_event recording_ended && fail "server returns: the recording was said to have ended"
    verify "server returns: the file spans the whole recording" length "$path" 9.3 11.5
    verify "server returns: tone before the outage" span "$path" 0.5 2.5 0.3 0.4
    verify "server returns: the outage is silent" span "$path" 3.4 4.8 0 0.001
    verify "server returns: tone after the outage" span "$path" 7.5 9.2 0.3 0.4
}

# A stop while the server is gone answers the file, complete with what was recorded, without
# waiting for the server.
case_stop_during_outage() {
    restart_server
    feed
    record 'start_recording {}' 'sleep 3000' 'stop_recording {}' 'is_recording {}' \
        || { fail "stop during outage: no file"; return; }
    sleep 1.5
    kill_server
    finish
    local path
    path=$(answer_line 1 < "$work/out")
    [[ $(answer_line 2 < "$work/out") == "$path" && $(answer_line 3 < "$work/out") == false ]] \
        || fail "stop during outage: answered: $(cat "$work/out")"
    grep -q 'did not complete the recording' "$work/log" && fail "stop during outage: the stop waited for the capture"
    has_event recording_ended && fail "stop during outage: the stop was reported as an end"
    verify "stop during outage: complete file" length "$path" 1 2.5
}

# A server that does not return within 30 s ends the recording: complete file, a visible failure.
case_server_gone() {
    restart_server
    feed
    record 'start_recording {}' 'sleep 35000' 'is_recording {}' 'stop_recording {}' \
        || { fail "server gone: no file"; return; }
    sleep 1.5
    kill_server
    finish
    local path
    path=$(answer_line 1 < "$work/out")
    [[ $(sed -n 2,3p "$work/out") == $'false\nerror: Not currently recording' ]] \
        || fail "server gone: answered: $(cat "$work/out")"
    has_event recording_interrupted || fail "server gone: no interruption event"
    [[ $(event_field recording_ended path) == "$path" && $(event_field recording_ended error) == *"did not return within 30 s" ]] \
        || fail "server gone: ended event: $(grep event "$work/log")"
    verify "server gone: complete file with what was recorded" length "$path" 1 2.5
    start_server
}

# The recorded source is suspended at 3 s and woken at 7 s of an 11 s recording: the stream stays
# ready but delivers nothing, as with a stuck driver. The page hears of the interruption and of the
# resumption, and the file spans the whole recording, the suspended span silent.
case_source_suspended() {
    restart_server
    feed
    record 'start_recording {}' 'sleep 11000' 'is_recording {}' 'stop_recording {}' \
        || { fail "source suspended: no file"; return; }
    sleep 3
    pactl suspend-source "$TESTENV_MIC" 1
    sleep 4
    pactl suspend-source "$TESTENV_MIC" 0
    finish
    local path
    path=$(answer_line 1 < "$work/out")
    [[ $(answer_line 2 < "$work/out") == true && $(answer_line 3 < "$work/out") == "$path" ]] \
        || fail "source suspended: answered: $(cat "$work/out")"
    [[ $(event_field recording_interrupted message) == "Recording interrupted: "*"(No audio for 2 s)"* ]] \
        || fail "source suspended: no interruption event: $(grep event "$work/log")"
    [[ $(event_field recording_resumed path) == "$path" ]] || fail "source suspended: no resumption event: $(grep event "$work/log")"
    has_event recording_ended && fail "source suspended: the recording was said to have ended"
    verify "source suspended: the file spans the whole recording" length "$path" 10.3 12.5
    verify "source suspended: tone before the stall" span "$path" 0.5 2.5 0.3 0.4
    verify "source suspended: the stall is silent" span "$path" 3.6 6.6 0 0.001
    verify "source suspended: tone after the stall" span "$path" 8.5 10.2 0.3 0.4
}

module_of() { pactl list short modules | awk -v want="source_name=$1" '{ for (i = 3; i <= NF; i++) if ($i == want) print $1 }'; }

# The recorded source is unloaded while another real input is the default: the recording goes on
# from that one, and the page hears its name.
case_device_switched() {
    restart_server
    pactl load-module module-remap-source source_name=secondmic master="$TESTENV_MIC_SINK.monitor" \
        source_properties=device.description=Second_Microphone >/dev/null
    feed
    record 'start_recording {}' 'sleep 6000' 'is_recording {}' 'stop_recording {}' \
        || { fail "device switched: no file"; return; }
    sleep 2
    pactl set-default-source secondmic
    pactl unload-module "$(module_of "$TESTENV_MIC")"
    finish
    local path
    path=$(answer_line 1 < "$work/out")
    [[ $(answer_line 2 < "$work/out") == true && $(answer_line 3 < "$work/out") == "$path" ]] \
        || fail "device switched: answered: $(cat "$work/out")"
    [[ $(event_field recording_device_switched device) == Second_Microphone ]] \
        || fail "device switched: event: $(grep event "$work/log")"
    has_event recording_ended && fail "device switched: the recording was said to have ended"
    verify "device switched: one file for the whole recording" length "$path" 5.5 7
    verify "device switched: tone before" span "$path" 0.5 1.5 0.3 0.4
    verify "device switched: tone after" span "$path" 3.5 5.5 0.3 0.4
}

# The recorded source is unloaded and no real input is left (only outputs' monitors): the recording
# ends with a complete file and says why.
case_no_input_left() {
    restart_server
    pactl unload-module "$(module_of "$TESTENV_PIPE_MIC")"
    feed
    record 'start_recording {}' 'sleep 4000' 'is_recording {}' 'stop_recording {}' \
        || { fail "no input left: no file"; return; }
    sleep 2
    pactl unload-module "$(module_of "$TESTENV_MIC")"
    finish
    local path
    path=$(answer_line 1 < "$work/out")
    [[ $(sed -n 2,3p "$work/out") == $'false\nerror: Not currently recording' ]] \
        || fail "no input left: answered: $(cat "$work/out")"
    [[ $(event_field recording_ended error) == "Audio stream error: "*"; no other microphone to record from" ]] \
        || fail "no input left: ended event: $(grep event "$work/log")"
    has_event recording_device_switched && fail "no input left: switched to $(event_field recording_device_switched device)"
    verify "no input left: complete file with what was recorded" length "$path" 1.5 3
}

# The app's own streams on the server, not the modules' (the remapped mic's own input). This pactl
# cannot kill a stream; pacmd can, through the server's command line module.
kill_app_streams() {
    pactl list short source-outputs 2>/dev/null | awk '$3 != "-" { print $1 }' | while read -r index; do
        pacmd kill-source-output "$index" 2>/dev/null
    done
}

# Every stream of the app is killed as soon as it is there, as a module that ends each new stream
# would: the page hears of the interruption, the attempts grow apart instead of a new connection
# twenty times a second, and the recording ends visibly with a complete file.
case_input_keeps_failing() {
    restart_server
    pactl load-module module-cli-protocol-unix >/dev/null
    feed
    record 'start_recording {}' 'sleep 15000' 'is_recording {}' 'stop_recording {}' \
        || { fail "input keeps failing: no file"; return; }
    sleep 1.5
    local until=$((SECONDS + 12))
    while ((SECONDS < until)); do kill_app_streams; sleep 0.02; done
    finish
    local path
    path=$(answer_line 1 < "$work/out")
    [[ $(sed -n 2,3p "$work/out") == $'false\nerror: Not currently recording' ]] \
        || fail "input keeps failing: answered: $(cat "$work/out")"
    has_event recording_interrupted || fail "input keeps failing: no interruption event: $(grep event "$work/log")"
    [[ $(event_field recording_ended path) == "$path" && $(event_field recording_ended error) == *"the audio input failed 5 times within 60 s" ]] \
        || fail "input keeps failing: ended event: $(grep event "$work/log")"
    local returns
    returns=$(grep -c 'Recording goes on from device' "$work/log")
    ((returns <= 5)) || fail "input keeps failing: $returns returns to the input"
    verify "input keeps failing: complete file with what was recorded" length "$path" 1 6
}

case_input_keeps_failing
case_source_suspended
case_server_returns
case_stop_during_outage
case_device_switched
case_no_input_left
case_server_gone

echo "$failures failed"
rm -rf "$work"
((failures == 0))
