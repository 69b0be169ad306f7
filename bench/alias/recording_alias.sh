#!/bin/bash
# Band-limited noise (8-20 kHz at 48 kHz) played into the test microphone and recorded through
# corvana-invoke: the energy that comes back below 8 kHz in the 16 kHz WAV, beside the same noise
# through sox's filtering rate conversion. A report, no goal. Run inside tests/env/testenv.sh.
#
#   recording_alias.sh CORVANA_INVOKE
#
# BENCH_QUICK=1 records 2 s instead of 20.
set -euo pipefail

invoke=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "$TESTENV_DIR/alias.XXXXXX")
seconds=20
[[ ${BENCH_QUICK:-} == 1 ]] && seconds=2
player=

stop_player() { [[ -z $player ]] || { kill "$player" 2>/dev/null; wait "$player" 2>/dev/null; } || true; }
trap stop_player EXIT

# One channel of noise, copied to both: the recorder averages the channels, which leaves it as it is.
# The filter's 100 Hz transition lies above 8 kHz, so that next to nothing of what is played lies
# below it and what comes back there is alias. Quieted before the filter, which would clip it.
sox -n -r 48000 -c 1 -b 16 "$work/mono.wav" synth $((seconds + 3)) whitenoise vol 0.3 sinc -t 100 8050-20000
sox "$work/mono.wav" "$work/played.wav" remix 1 1
sox -D "$work/mono.wav" -b 16 "$work/filtered.wav" rate 16k

paplay --device="$TESTENV_MIC_SINK" "$work/played.wav" &
player=$!
sleep 0.3
out=$("$invoke" 'start_recording {}' "sleep $((seconds * 1000))" 'stop_recording {}' 2>"$work/invoke.log") \
    || { echo "recording_alias: corvana-invoke failed: $out" >&2; tail -n 20 "$work/invoke.log" >&2; exit 1; }
stop_player
player=
recorded=$(sed -n '2{s/^"//;s/"$//;p}' <<< "$out")
[[ -f $recorded ]] || { echo "recording_alias: no recording: $out" >&2; tail -n 20 "$work/invoke.log" >&2; exit 1; }

echo "alias of noise at 8-20 kHz played at 48 kHz, ${seconds} s recorded (power relative to the played noise's)"
/usr/bin/python3 "$here/alias_energy.py" "$work/played.wav" "$recorded" "$work/filtered.wav"
rm -rf "$work"
