#!/usr/bin/env bash
# Two builds of the product from the same sources, in two folders of different
# names and depths and at two different times, must give the same bytes; on a
# difference, names the PE field or section that differs. Also: the link time
# stamp is the last commit's time, and neither folder's name is in the file.
#   tests/release/reproducible-test.sh [WORK_DIR]
# Builds the working tree as it is (uncommitted changes included), the product
# target alone, as tools/release/build-product does for scripts/release.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$ROOT/build/reproducible}
PE="$ROOT/tools/release/pe.py"

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH

# The folder names are what we look for in the file afterwards.
dirs=("$work/first-tree-qde" "$work/second/other-tree-qde")
for dir in "${dirs[@]}"; do
    mkdir -p "$dir"
    (cd "$ROOT" && git ls-files -z -c -o --exclude-standard | while IFS= read -r -d '' f; do
        [ -e "$f" ] && printf '%s\0' "$f"
    done | xargs -0 cp --parents -t "$dir")
done
for dir in "${dirs[@]}"; do
    start=$SECONDS
    "$dir/tools/release/build-product" "$dir" "$dir/build"
    echo "built in $dir ($((SECONDS - start)) s)"
done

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
for exe in "$a" "$b"; do
    python3 - "$exe" first-tree-qde other-tree-qde "$work" <<'PY' || status=1
import sys
data = open(sys.argv[1], "rb").read()
found = [n for n in sys.argv[2:] if n.encode() in data or n.encode("utf-16-le") in data]
for n in found:
    print(f"FAIL: the build folder's name {n} is in {sys.argv[1]}")
sys.exit(1 if found else 0)
PY
done
[ $status -eq 0 ] && rm -rf "$work"
exit $status
