#!/usr/bin/env bash
# Host test of mkzip: what it writes is a valid archive of the fixed layout, the same
# bytes every time, and --check turns away archives that deviate from that layout.
#
#   tools/mkzip/test-mkzip.sh [path/to/mkzip]     (built here when no path is given)
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT

MKZIP=${1:-}
if [ -z "$MKZIP" ]; then
    MKZIP=$T/mkzip
    c++ -std=c++17 -O2 -Wall -Wextra -Werror -o "$MKZIP" "$HERE/mkzip.cpp" -lz
fi
need() { command -v "$1" >/dev/null || { echo "test-mkzip: needs $1" >&2; exit 1; }; }
need unzip; need zip; need python3

passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }

cd "$T"
head -c 200000 /dev/urandom >patch.exe            # incompressible
head -c 300000 /dev/zero | tr '\0' Q >QDE_cz_v12.exe   # very compressible
: >empty.exe

# --- Written archives ------------------------------------------------------------
for f in patch.exe QDE_cz_v12.exe empty.exe; do
    "$MKZIP" "$f.zip" "$PWD/$f"
    if unzip -tq "$f.zip" >/dev/null && "$MKZIP" --check "$f.zip" "$f"; then ok; else bad "$f: written archive does not test or check"; fi
    listing=$(unzip -Zv "$f.zip")
    grep -q "compression method: *deflated" <<<"$listing" &&
        grep -q "file system or operating system of origin: *MS-DOS" <<<"$listing" &&
        grep -q "minimum software version required to extract: *2.0" <<<"$listing" &&
        grep -q "ID 0x000a" <<<"$listing" &&
        grep -q "MS-DOS file attributes (20 hex)" <<<"$listing" &&
        ok || bad "$f: archive fields differ from the layout"
done
# Entry name is the base name, whatever path was given.
[ "$(unzip -Z1 patch.exe.zip)" = patch.exe ] && ok || bad "entry name is not the base name"
# Reproducible: same input, same bytes, also at another time.
sleep 1
"$MKZIP" again.zip "$PWD/patch.exe"
cmp -s again.zip patch.exe.zip && ok || bad "two runs differ"

# --- Archives --check must refuse ---------------------------------------------------
zip -q infozip.zip patch.exe                                      # Unix host, other extras
"$MKZIP" two.zip patch.exe QDE_cz_v12.exe                         # two entries
cp patch.exe.zip comment.zip && printf 'x' >>comment.zip          # bytes after the end record
python3 - <<'PY'
data = bytearray(open('patch.exe.zip', 'rb').read())
def variant(name, at, value):
    d = bytearray(data); d[at:at + len(value)] = value; open(name, 'wb').write(d)
variant('flags.zip', 6, b'\x08\x00')            # data descriptor bit in the local header
variant('stored.zip', 8, b'\x00\x00')           # method 0 in the local header only
variant('corrupt.zip', 30 + 9 + 36 + 1000, b'\x00\x01\x02\x03')   # damaged deflate data
PY
mkdir -p sub && cp patch.exe sub/ && (zip -q -X nested.zip sub/patch.exe)   # not at the root

while read -r file name why; do
    if "$MKZIP" --check "$file" "$name" 2>/dev/null; then bad "--check accepted $file ($why)"; else ok; fi
done <<'EOF'
infozip.zip    patch.exe       made on Unix without the NTFS field
two.zip        patch.exe       two entries
comment.zip    patch.exe       trailing bytes
flags.zip      patch.exe       general-purpose flag set
stored.zip     patch.exe       local method differs
corrupt.zip    patch.exe       broken deflate stream
nested.zip     sub/patch.exe   entry in a folder
patch.exe.zip  other.exe       wrong entry name
patch.exe      patch.exe       not a ZIP at all
missing.zip    patch.exe       no such file
EOF

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
