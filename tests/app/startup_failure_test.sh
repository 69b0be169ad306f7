#!/usr/bin/env bash
# Without a display the application cannot be built: the process stops at once with the fatal
# message and a failure exit code, and shows nothing.
set -uo pipefail
app=$1
output=$(env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 timeout 60 "$app" 2>&1)
code=$?
status=0
if [[ $code -ne 1 ]]; then echo "not ok - exit code $code, want 1"; status=1; else echo "ok - exit code 1"; fi
if [[ $output == "error while running Corvana: "* ]]; then
  echo "ok - fatal message"
else
  echo "not ok - fatal message: $output"
  status=1
fi
exit $status
