#!/usr/bin/env bash
# Catches a release that cannot be rebuilt byte for byte from its commit (a
# build folder, user or host name, or the build's time leaking into the file),
# so that a player's SHA-256 check against a rebuild would fail.
#
# Two builds of the product from the same sources, in two folders of different
# names and depths, at two different times, by two users on two host names,
# must give the same bytes; on a difference, names the PE field or section that
# differs. Also: the link time stamp is the last commit's time, and neither
# folder's name, the second host name nor the second user's name is in the file.
#   tests/release/reproducible-test.sh [WORK_DIR]
# Builds the working tree as it is (uncommitted changes included), the product
# target alone, as tools/release/build-product does for scripts/release.
# The second build runs in a UTS namespace of its own under the host name
# other-host-qde: as root, as the test user (QDE_TEST_USER, default qdetest);
# otherwise as root of a user namespace of its own (another user name).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$ROOT/build/reproducible}
PE="$ROOT/tools/release/pe.py"
TEST_USER=${QDE_TEST_USER:-qdetest}
OTHER_HOST=other-host-qde

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH

# The second tree lies where its user may write, whatever the checkout's
# folder allows (root's home is closed to others).
other=$(mktemp -d /tmp/qde-reproducible.XXXXXX)
trap 'rm -rf "$other"' EXIT
chmod 755 "$other"
# The folder names are what we look for in the file afterwards.
dirs=("$work/first-tree-qde" "$other/second/other-tree-qde")
for dir in "${dirs[@]}"; do
    mkdir -p "$dir"
    (cd "$ROOT" && git ls-files -z -c -o --exclude-standard | while IFS= read -r -d '' f; do
        [ -e "$f" ] && printf '%s\0' "$f"
    done | xargs -0 cp --parents -t "$dir")
done

# The first build as whoever runs this, on this host.
start=$SECONDS
"${dirs[0]}/tools/release/build-product" "${dirs[0]}" "${dirs[0]}/build"
echo "built in ${dirs[0]} as $(id -un) on $(hostname) ($((SECONDS - start)) s)"

# The second under another host name and as another user.
rename_host='hostname "$1" && shift && exec "$@"'
start=$SECONDS
if [ "$(id -u)" -eq 0 ]; then
    id "$TEST_USER" >/dev/null 2>&1 || { echo "FAIL: test user $TEST_USER missing (run scripts/install-deps)"; exit 1; }
    other_user=$TEST_USER
    mkdir -p "$other/home"
    chown -R "$TEST_USER" "$other"
    unshare --uts sh -c "$rename_host" sh "$OTHER_HOST" \
        runuser -u "$TEST_USER" -- env -i PATH=/usr/bin:/bin HOME="$other/home" USER="$TEST_USER" \
        LOGNAME="$TEST_USER" SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
        "${dirs[1]}/tools/release/build-product" "${dirs[1]}" "${dirs[1]}/build"
else
    other_user=root
    unshare --user --map-root-user --uts sh -c "$rename_host" sh "$OTHER_HOST" \
        env USER=root LOGNAME=root "${dirs[1]}/tools/release/build-product" "${dirs[1]}" "${dirs[1]}/build"
fi
echo "built in ${dirs[1]} as $other_user on $OTHER_HOST ($((SECONDS - start)) s)"

a="${dirs[0]}/build/QDE_cz_v12.exe" b="${dirs[1]}/build/QDE_cz_v12.exe"
status=0
if cmp -s "$a" "$b"; then
    echo "same bytes: $(sha256sum "$a" | cut -d' ' -f1)"
else
    echo "FAIL: the two builds differ"
    "$PE" diff "$a" "$b" || true
    status=1
fi
stamp=$("$PE" stamp "$a")
if [ "$stamp" != "$SOURCE_DATE_EPOCH" ]; then
    echo "FAIL: link time stamp $stamp, not the last commit's time $SOURCE_DATE_EPOCH"
    status=1
fi
# Paths as the compiler, the resource compiler or the linker would write them:
# in ASCII and in UTF-16.
# Names of the second builder too (this host's own name and root are too short
# or too common to look for; the comparison of the bytes covers them).
names=(first-tree-qde other-tree-qde "$work" "$other" "$OTHER_HOST")
[ "$other_user" != root ] && names+=("$other_user")
for exe in "$a" "$b"; do
    python3 - "$exe" "${names[@]}" <<'PY' || status=1
import sys
data = open(sys.argv[1], "rb").read()
found = [n for n in sys.argv[2:] if n.encode() in data or n.encode("utf-16-le") in data]
for n in found:
    print(f"FAIL: the builder's folder, host or user name {n} is in {sys.argv[1]}")
sys.exit(1 if found else 0)
PY
done
[ $status -eq 0 ] && rm -rf "$work"
exit $status
