#!/usr/bin/env bash
# Runs scripts/install-deps against fake apt-get, dpkg-query, sudo and npm in a copy of the tree
# and checks which packages each profile asks for: `run` must fetch no test tool.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
check() { # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok - $name"; else echo "not ok - $name"; fail=1; fi
}

# A copy of the tree, so that the npm stamps the script writes land in the copy.
mkdir -p "$work/tree/scripts" "$work/tree/ui" "$work/tree/tests/e2e" "$work/bin"
cp "$source_dir/scripts/install-deps" "$work/tree/scripts/"
echo '{}' > "$work/tree/ui/package-lock.json"
echo '{}' > "$work/tree/tests/e2e/package-lock.json"

# dpkg-query reports the packages listed in $work/installed as installed, every other one as absent.
cat > "$work/bin/dpkg-query" <<FAKE
#!/bin/bash
grep -qx "\${!#}" "$work/installed" 2>/dev/null && printf 'install ok installed' || exit 1
FAKE
cat > "$work/bin/apt-get" <<FAKE
#!/bin/bash
[[ " \$* " == *" install "* ]] && printf '%s\n' "\$@" >> "$work/apt.log"
exit 0
FAKE
cat > "$work/bin/npm" <<FAKE
#!/bin/bash
echo "\$PWD \$*" >> "$work/npm.log"
mkdir -p node_modules
FAKE
printf '#!/bin/bash\nexec "$@"\n' > "$work/bin/sudo"
printf '#!/bin/bash\necho v20\n' > "$work/bin/node"
chmod +x "$work/bin/"*

run_profile() { # run_profile PROFILE: leaves the requested packages in $work/apt.log
  rm -f "$work/apt.log" "$work/npm.log"
  rm -rf "$work/tree/ui/node_modules" "$work/tree/tests/e2e/node_modules"
  PATH="$work/bin:$PATH" "$work/tree/scripts/install-deps" "$1" > "$work/out.log" 2>&1
}
requested() { grep -qx "$1" "$work/apt.log" 2>/dev/null; }
none_requested() { local p; for p in "$@"; do requested "$p" && return 1; done; return 0; }
all_requested() { local p; for p in "$@"; do requested "$p" || return 1; done; return 0; }
npm_ran_in() { grep -q "^$work/tree/$1 ci" "$work/npm.log" 2>/dev/null; }

build_and_run=(g++ cmake ninja-build libgtk-3-dev libwebkit2gtk-4.1-dev libpulse-dev libsecret-1-dev
               libdbusmenu-glib-dev libsndfile1-dev libflac-dev libspdlog-dev pulseaudio gnome-keyring)
test_tools=(chromium webkit2gtk-driver pocketsphinx pocketsphinx-en-us xvfb xdotool trayer sox flite
            libgtest-dev libgmock-dev libbenchmark-dev python3-numpy imagemagick xcompmgr)

: > "$work/installed"
run_profile run
check "run: asks for what building and running need" all_requested "${build_and_run[@]}"
check "run: asks for no test tool" none_requested "${test_tools[@]}"
check "run: installs the page's packages" npm_ran_in ui
check "run: leaves the end-to-end packages alone" bash -c "! grep -q tests/e2e '$work/npm.log'"

run_profile test
check "test: asks for the build and the test tools" all_requested "${build_and_run[@]}" "${test_tools[@]}"
check "test: installs the page's and the end-to-end packages" \
  bash -c "grep -q '^$work/tree/ui ci' '$work/npm.log' && grep -q '^$work/tree/tests/e2e ci' '$work/npm.log'"

printf '%s\n' g++ chromium > "$work/installed"
run_profile test
check "packages already present are not fetched again" none_requested g++ chromium

: > "$work/installed"
check "an unknown profile is refused" bash -c "! PATH='$work/bin:$PATH' '$work/tree/scripts/install-deps' everything 2>/dev/null"
check "no profile is refused" bash -c "! PATH='$work/bin:$PATH' '$work/tree/scripts/install-deps' 2>/dev/null"

exit $fail
