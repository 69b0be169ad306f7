# Sourced by the recording test scripts, with `here` set to this folder: counts checks and reads
# corvana-invoke's answers.

check=("/usr/bin/python3" "$here/wav_check.py")
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# verify WHAT CHECK-ARGS...: runs wav_check.py and counts the outcome.
verify() {
    local what=$1; shift
    if "${check[@]}" "$@"; then pass "$what"; else fail "$what"; fi
}

# The JSON string on line N of the answers, without its quotes (our paths need no escapes).
answer_line() { sed -n "${1}p" | sed -e 's/^"//' -e 's/"$//'; }

# wait_for FILE PATTERN SECONDS: waits until a line of FILE matches PATTERN (grep -E), such as the
# recorder's first level event, which it sends only once its stream runs; fails after SECONDS.
wait_for() {
    local deadline=$((SECONDS + $3))
    until grep -qE -- "$2" "$1" 2>/dev/null; do
        ((SECONDS < deadline)) || return 1
        sleep 0.02
    done
}
