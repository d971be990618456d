#!/usr/bin/env bash
# Catches a payload archive the installer's reader could not unpack getting into
# the build: mkzip writing another layout or other bytes from run to run, --check
# passing what the reader refuses or refusing what it takes, and a damaged
# archive that the build's payload check lets through.
#
# Host test of mkzip: what it writes is a valid archive of the fixed layout, the same
# bytes every time; --check accepts what the installer's reader can unpack (other
# writers' details as warnings) and turns away what it cannot; and the build's
# payload check, given archives that 7-Zip made of the stand-in patchers, passes,
# and stops naming the file when one of them is damaged.
#
#   tools/mkzip/test-mkzip.sh [path/to/mkzip|""] [patcher folder]
# mkzip is built here when no path is given; the patcher folder (the built
# QDE_cz_v11.exe, QDE_cz_v11p.exe, QDE_cz_v12.exe) defaults to build/patchers.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT

MKZIP=${1:-}
PATCHERS=${2:-$ROOT/build/patchers}
[ -d "$PATCHERS" ] && PATCHERS=$(cd "$PATCHERS" && pwd)
if [ -z "$MKZIP" ]; then
    MKZIP=$T/mkzip
    c++ -std=c++17 -O2 -Wall -Wextra -Werror -I"$ROOT/core" -o "$MKZIP" "$HERE/mkzip.cpp" \
        "$ROOT/core/zip/ZipReader.cpp" "$ROOT/core/zip/MemorySource.cpp" -lz
fi
need() { command -v "$1" >/dev/null || { echo "test-mkzip: needs $1" >&2; exit 1; }; }
need unzip; need zip; need python3; need 7z; need cmake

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
    if unzip -tq "$f.zip" >/dev/null && "$MKZIP" --check "$f.zip" "$f" 2>"$f.err" && [ ! -s "$f.err" ]; then ok
    else bad "$f: written archive does not test or check without warnings"; fi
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


# --- Archives --check accepts, naming what differs from our layout -----------------
zip -q infozip.zip patch.exe                                      # Unix host, other extras
7z a -tzip -bd -bso0 -bsp0 7zip.zip patch.exe                     # 7-Zip's own fields
"$MKZIP" two.zip patch.exe QDE_cz_v12.exe                         # two entries
cp patch.exe.zip trailing.zip && printf 'x' >>trailing.zip        # a byte after the end record
while read -r file name warning; do
    if "$MKZIP" --check "$file" "$name" 2>"$file.err"; then
        grep -q "warning: $warning" "$file.err" && ok || bad "--check gave no warning \"$warning\" for $file"
    else
        bad "--check refused $file: $(cat "$file.err")"
    fi
done <<'EOF'
infozip.zip    patch.exe       host system expected 0, got 3
7zip.zip       patch.exe       local header extra field length expected 36, got 0
two.zip        patch.exe       entry count expected 1, got 2
trailing.zip   patch.exe       1 byte(s) after the end record
EOF

# --- Archives --check must refuse, naming the file ------------------------------------
python3 - <<'PY'
import zipfile
data = bytearray(open('patch.exe.zip', 'rb').read())
def variant(name, at, value):
    d = bytearray(data); d[at:at + len(value)] = value; open(name, 'wb').write(d)
variant('flags.zip', 6, b'\x08\x00')            # data descriptor bit in the local header only
variant('stored.zip', 8, b'\x00\x00')           # method 0 in the local header only
variant('corrupt.zip', 30 + 9 + 36 + 1000, b'\x00\x01\x02\x03')   # damaged deflate data
with zipfile.ZipFile('escape.zip', 'w') as z:   # an entry that would land outside the data folder
    z.writestr('../patch.exe', b'MZ')
    z.writestr('patch.exe', b'MZ')
PY
zip -q -P secret encrypted.zip patch.exe
mkdir -p sub && cp patch.exe sub/ && (zip -q -X nested.zip sub/patch.exe)   # not at the root

while read -r file name why; do
    if "$MKZIP" --check "$file" "$name" 2>"$file.err"; then bad "--check accepted $file ($why)"
    elif ! grep -q "$file" "$file.err"; then bad "--check did not name $file: $(cat "$file.err")"
    else ok; fi
done <<'EOF'
flags.zip      patch.exe       local header differs from the central directory
stored.zip     patch.exe       local method differs
corrupt.zip    patch.exe       broken deflate stream
encrypted.zip  patch.exe       encrypted
escape.zip     patch.exe       an entry name leaves the target folder
nested.zip     patch.exe       entry in a folder, none at the root
patch.exe.zip  other.exe       wrong entry name
patch.exe      patch.exe       not a ZIP at all
missing.zip    patch.exe       no such file
EOF

# --- The build's payload check, as a translation team would use it --------------------
if [ -f "$PATCHERS/QDE_cz_v11.exe" ]; then
    mkdir -p team
    for p in QDE_cz_v11 QDE_cz_v11p QDE_cz_v12; do
        (cd "$PATCHERS" && 7z a -tzip -bd -bso0 -bsp0 "$T/team/$p.zip" "$p.exe")
    done
    check() {
        cmake -DMKZIP="$MKZIP" -DQDE_MP3="$ROOT/resources/music/QDE_MainTheme.mp3" \
            -DQDE_README="$ROOT/resources/readme/QDE_cz_v12.rtf" \
            -DQDE_CZ_V11="$T/team/QDE_cz_v11.zip" -DQDE_CZ_V11P="$T/team/QDE_cz_v11p.zip" \
            -DQDE_CZ_V12="$T/team/QDE_cz_v12.zip" -DQDE_START="$ROOT/resources/batch/QDE_start.bat" \
            -DQDE_STARTP="$ROOT/resources/batch/QDE_startp.bat" \
            -DQDE_START_V12="$ROOT/resources/batch/QDE_start_v12.bat" \
            -P "$ROOT/resources/check-payloads.cmake" >check.out 2>&1
    }
    if check && grep -q "CMake Warning" check.out && grep -q "All eight payloads" check.out; then ok
    else bad "7-Zip archives of the patchers: $(cat check.out)"; fi
    head -c $(($(stat -c %s team/QDE_cz_v11p.zip) / 2)) team/QDE_cz_v11p.zip >cut.zip
    mv cut.zip team/QDE_cz_v11p.zip
    if check; then bad "a damaged archive passed the payload check"
    elif grep -q "payload $T/team/QDE_cz_v11p.zip" check.out; then ok
    else bad "the payload check did not name the damaged archive: $(cat check.out)"; fi
else
    bad "no stand-in patchers in $PATCHERS (build them first: scripts/build)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
