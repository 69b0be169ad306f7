#!/usr/bin/env bash
# `corvana --version` prints the product name and the project's version and ends with 0 at once,
# before it needs a display.
set -uo pipefail
app=$1
version=$2
output=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$app" --version 2>&1)
code=$?
status=0
if [[ $code -ne 0 ]]; then echo "not ok - exit code $code, want 0"; status=1; else echo "ok - exit code 0"; fi
if [[ $output == "Corvana $version" ]]; then
  echo "ok - prints 'Corvana $version'"
else
  echo "not ok - prints '$output', want 'Corvana $version'"
  status=1
fi
exit $status
