#!/usr/bin/env bash
# Catches stand-in patchers that break the contract the installation leans on:
# for the right input, an output not of exactly the translated size or without
# the marker; for any other input, a missing one or a failed rename, an output or
# a temporary file left behind. The three run under Wine against sparse asset files.
#
#   patchers/test-patchers.sh BUILD_DIR
#
# BUILD_DIR is a 64-bit or a 32-bit build. WINE (and WINELOADER) name the Wine
# loader to run them with, /usr/lib/wine/wine64 by default; the test harness sets
# its own, which also runs 32-bit programs where the machine executes no 32-bit
# code (tests/wine/harness). WINEPREFIX defaults to a prefix of its own under
# /tmp, created on first use.
set -euo pipefail

BUILD=${1:?usage: test-patchers.sh BUILD_DIR}
# QDE_PATCHERS_DIR: where the patchers are when they were staged elsewhere (the harness).
BIN=${QDE_PATCHERS_DIR:-$BUILD/patchers}
export WINEPREFIX=${WINEPREFIX:-/tmp/qde-patchers-prefix}
export WINEDEBUG=-all
WINE=${WINE:-/usr/lib/wine/wine64}
export WINELOADER=${WINELOADER:-$WINE}

[ -x "$WINE" ] || { echo "test-patchers: needs $WINE" >&2; exit 1; }
[ -d "$WINEPREFIX" ] || "$WINE" wineboot -i >/dev/null 2>&1

T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT

# patcher  input size  output size  marker version
ROWS=(
    "QDE_cz_v11.exe  58648744 58645520 1.1"
    "QDE_cz_v11p.exe 58643208 58645520 1.1p"
    "QDE_cz_v12.exe  59083808 59086048 1.2"
)

passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }

run() {  # folder patcher args...; sets rc
    local dir=$1 exe=$2
    shift 2
    rc=0
    (cd "$dir" && "$WINE" "$BIN/$exe" "$@" >"$T/out.txt" 2>"$T/err.txt") || rc=$?
}
only_files() {  # folder expected-names...: the folder holds exactly these
    local dir=$1
    shift
    local want=""
    [ $# -eq 0 ] || want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$(cd "$dir" && ls -A | sort | tr '\n' ' ')" = "$want" ]
}

for row in "${ROWS[@]}"; do
    read -r exe in_size out_size version <<<"$row"

    # The build it serves.
    d=$T/$exe.ok
    mkdir -p "$d"
    truncate -s "$in_size" "$d/resources.assets"
    printf 'FIRST' | dd of="$d/resources.assets" conv=notrunc status=none
    printf 'MIDDLE' | dd of="$d/resources.assets" bs=1 seek=30000000 conv=notrunc status=none
    run "$d" "$exe" resources.assets resourcesCZ.assets
    if [ $rc -eq 0 ] && [ "$(stat -c %s "$d/resourcesCZ.assets" 2>/dev/null)" = "$out_size" ] &&
        only_files "$d" resources.assets resourcesCZ.assets; then ok; else
        bad "$exe on $in_size bytes: rc $rc, $(ls -l "$d")"
    fi
    [ "$(head -c 5 "$d/resourcesCZ.assets")" = FIRST ] &&
        [ "$(dd if="$d/resourcesCZ.assets" bs=1 skip=30000000 count=6 status=none)" = MIDDLE ] &&
        ok || bad "$exe: the input's bytes are not carried into the output"
    marker=$(dd if="$d/resourcesCZ.assets" bs=1 skip=4096 count=64 2>/dev/null | tr -d '#')
    [ "$marker" = "QDE-CZ substitute patch $version $in_size>$out_size" ] && ok ||
        bad "$exe: marker reads '$marker'"

    # Every other build's size, and one byte off its own: refused, nothing written.
    for other in "${ROWS[@]}"; do
        read -r _ other_size _ _ <<<"$other"
        for size in $other_size $((in_size - 1)); do
            [ "$size" = "$in_size" ] && continue
            d=$T/$exe.$size
            mkdir -p "$d"
            truncate -s "$size" "$d/resources.assets"
            run "$d" "$exe" resources.assets resourcesCZ.assets
            if [ $rc -ne 0 ] && only_files "$d" resources.assets && [ -s "$T/err.txt" ] &&
                [ "$(wc -l <"$T/err.txt")" -eq 1 ]; then ok; else
                bad "$exe on $size bytes: rc $rc, folder: $(ls -A "$d"), stderr: $(cat "$T/err.txt")"
            fi
        done
    done
done

# Missing input: refused, nothing written.
d=$T/missing
mkdir -p "$d"
run "$d" QDE_cz_v11.exe resources.assets resourcesCZ.assets
[ $rc -ne 0 ] && only_files "$d" && ok || bad "missing input: rc $rc, folder: $(ls -A "$d")"

# Wrong argument count: usage, nothing written.
d=$T/usage
mkdir -p "$d"
truncate -s 58648744 "$d/resources.assets"
run "$d" QDE_cz_v11.exe resources.assets
[ $rc -ne 0 ] && only_files "$d" resources.assets && ok || bad "one argument: rc $rc"

# The final rename fails (a folder holds the output's name): the temporary file goes.
d=$T/blocked
mkdir -p "$d/resourcesCZ.assets"
truncate -s 58648744 "$d/resources.assets"
run "$d" QDE_cz_v11.exe resources.assets resourcesCZ.assets
[ $rc -ne 0 ] && only_files "$d" resources.assets resourcesCZ.assets && [ -d "$d/resourcesCZ.assets" ] &&
    ok || bad "blocked rename: rc $rc, folder: $(ls -A "$d")"

# An output from an earlier run is replaced, not appended to.
d=$T/rerun
mkdir -p "$d"
truncate -s 58648744 "$d/resources.assets"
truncate -s 70000000 "$d/resourcesCZ.assets"
run "$d" QDE_cz_v11.exe resources.assets resourcesCZ.assets
[ $rc -eq 0 ] && [ "$(stat -c %s "$d/resourcesCZ.assets")" = 58645520 ] && ok ||
    bad "rerun over a larger output: rc $rc, size $(stat -c %s "$d/resourcesCZ.assets")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
