#!/usr/bin/env bash
# corvana-invoke prints one line per call and exits 1 when any call failed or named no command.
set -uo pipefail
invoke=$1
home=$(mktemp -d); trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Documents/Corvana"; printf abc > "$home/Documents/Corvana/a.wav"
touch -d '2025-03-07 09:05:02 UTC' "$home/Documents/Corvana/a.wav"
failures=0
expect() {  # expect NAME WANTED_EXIT WANTED_OUTPUT -- ARGS...
  local name=$1 want_rc=$2 want=$3; shift 4
  local got rc
  got=$(HOME="$home" "$invoke" "$@"); rc=$?
  if [ "$got" != "$want" ] || [ "$rc" != "$want_rc" ]; then
    echo "FAIL $name: exit $rc, output:"; echo "$got"; echo "wanted exit $want_rc, output:"; echo "$want"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}
expect "answers in order" 0 \
"[{\"name\":\"a.wav\",\"path\":\"$home/Documents/Corvana/a.wav\",\"size_bytes\":3,\"modified\":\"2025-03-07 09:05\",\"id\":\"a.wav\",\"started_at\":null}]
\"YWJj\"
false
null" -- 'list_recordings {}' "read_audio_file {\"path\":\"$home/Documents/Corvana/a.wav\"}" 'sleep 10' 'is_recording' 'get_recording_path {}'
expect "failure and unknown name" 1 \
"error: Not currently recording
error: command Stop_recording not found
false" -- 'stop_recording {}' 'Stop_recording {}' 'is_recording {}'
expect "arguments that are not JSON" 1 "error: arguments of read_audio_file are not JSON" -- 'read_audio_file {path'

# A long answer is printed whole, byte for byte.
head -c 3000000 /dev/urandom > "$home/Documents/Corvana/long.wav"
expect "a long answer whole" 0 "\"$(base64 -w0 "$home/Documents/Corvana/long.wav")\"" -- "read_audio_file {\"path\":\"$home/Documents/Corvana/long.wav\"}"

# Answers that cannot be written out are no success, even when every call succeeded.
HOME="$home" "$invoke" 'is_recording {}' > /dev/full 2>"$home/err"; rc=$?
if [ "$rc" = 1 ] && grep -q 'could not write the answers' "$home/err"; then echo "ok a failed write"; else
    echo "FAIL a failed write: exit $rc, $(cat "$home/err")"; failures=$((failures + 1)); fi

echo "$((5 - failures)) passed, $failures failed"
[ "$failures" = 0 ]
