#!/usr/bin/env bash
# Catches a signing that harms the installer: a signature that does not verify
# or lacks the product's details, resources changed by signing, a signature that
# cannot be removed to give the unsigned file back, a signed file that won't start.
#
# Signs the installer as scripts/release does, with a certificate authority and
# a code-signing certificate made here and thrown away afterwards, and checks:
#   - osslsigncode accepts the signature against that authority (and not
#     against another one), with a SHA-256 digest, the product's name and the
#     translation's address;
#   - the signed file's resources (the eight payloads, icon, manifest, version
#     record, pictures) are the unsigned file's, byte for byte, and removing
#     the signature gives back the unsigned file exactly;
#   - both signed files, the 32-bit one players download and the 64-bit one,
#     start under Wine and show their main window (32-bit code runs natively
#     or under emulation, as the harness decides and says).
#   tests/release/signing-test.sh PRODUCT32.exe PRODUCT64.exe qde_shows_main_window.exe
# The 32-bit product's build folder also gives the payloads it embedded.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: signing-test.sh PRODUCT32.exe PRODUCT64.exe STARTER.exe" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
exe32=$(realpath "$1") exe64=$(realpath "$2") starter=$(realpath "$3")
PE="$ROOT/tools/release/pe.py"
HARNESS="$ROOT/tests/wine/harness"

tmp=$(mktemp -d /tmp/qde-signing.XXXXXX)
harness_up=0
cleanup() {
    [ $harness_up -eq 1 ] && "$HARNESS" teardown "$tmp/wine" >/dev/null 2>&1
    rm -rf "$tmp"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# --- The throwaway authority and certificate --------------------------------
ca() {  # name: a self-signed authority
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throwaway $1" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$tmp/$1.key" -out "$tmp/$1.crt" 2>/dev/null
}
ca test-ca
ca other-ca
openssl req -newkey rsa:2048 -nodes -subj "/CN=Throwaway code signer" \
    -keyout "$tmp/signer.key" -out "$tmp/signer.csr" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$tmp/signer.ext"
openssl x509 -req -days 2 -in "$tmp/signer.csr" -CA "$tmp/test-ca.crt" -CAkey "$tmp/test-ca.key" \
    -CAcreateserial -extfile "$tmp/signer.ext" -out "$tmp/signer.crt" 2>/dev/null
(umask 077 && openssl rand -hex 16 >"$tmp/password")
openssl pkcs12 -export -inkey "$tmp/signer.key" -in "$tmp/signer.crt" -certfile "$tmp/test-ca.crt" \
    -out "$tmp/signer.p12" -passout "file:$tmp/password"

url=$(sed -n 's/.*kTranslatorPage = L"\([^"]*\)".*/\1/p' "$ROOT/info/Links.h")
for bits in 32 64; do
    exe=$([ $bits = 32 ] && echo "$exe32" || echo "$exe64")
    mkdir -p "$tmp/$bits"
    signed="$tmp/$bits/QDE_cz_v12.exe"
    log="$tmp/$bits/sign.log"
    if ! QDE_SIGN_PKCS12="$tmp/signer.p12" QDE_SIGN_PASSWORD_FILE="$tmp/password" \
        "$ROOT/tools/release/sign" "$exe" "$signed" >"$log" 2>&1; then
        fail "$bits-bit: signing failed: $(cat "$log")"
        continue
    fi
    if grep -qF "$(cat "$tmp/password")" "$log"; then fail "$bits-bit: the password shows in the signing output"; fi

    verify=$(osslsigncode verify -CAfile "$tmp/test-ca.crt" -in "$signed" 2>&1) || fail "$bits-bit: verify failed against its authority: $verify"
    grep -qE "Message digest algorithm *: *SHA256" <<<"$verify" || fail "$bits-bit: the digest is not SHA-256"
    for line in "Signature verification: ok" "Text description: Quill Dawn - Embers: Czech translation installer" \
                "URL description: $url"; do
        grep -qF "$line" <<<"$verify" || fail "$bits-bit: verify does not say \"$line\""
    done
    if osslsigncode verify -CAfile "$tmp/other-ca.crt" -in "$signed" >/dev/null 2>&1; then
        fail "$bits-bit: verify accepts the signature against an unrelated authority"
    fi

    "$PE" resources "$exe" "$tmp/$bits/unsigned-res" >"$tmp/$bits/unsigned.list"
    "$PE" resources "$signed" "$tmp/$bits/signed-res" >"$tmp/$bits/signed.list"
    diff -r "$tmp/$bits/unsigned-res" "$tmp/$bits/signed-res" >/dev/null || fail "$bits-bit: signing changed resources: $(diff "$tmp/$bits/unsigned.list" "$tmp/$bits/signed.list")"
    for res in EXEFILE/QDE_MP3 EXEFILE/QDE_README EXEFILE/QDE_CZ_V11 EXEFILE/QDE_CZ_V11P EXEFILE/QDE_CZ_V12 \
               EXEFILE/QDE_START EXEFILE/QDE_STARTP EXEFILE/QDE_START_V12 ICON/1 GROUP_ICON/MAINICON \
               MANIFEST/1 VERSION/1 RCDATA/INTRO_JPG RCDATA/INSTALL_JPG RCDATA/LOGO_JPG; do
        grep -q "^$res/" "$tmp/$bits/signed.list" || fail "$bits-bit: resource $res missing"
    done
    osslsigncode remove-signature -in "$signed" -out "$tmp/$bits/removed.exe" >/dev/null
    cmp -s "$exe" "$tmp/$bits/removed.exe" || fail "$bits-bit: without its signature the file is not the unsigned one: $("$PE" diff "$exe" "$tmp/$bits/removed.exe")"
    echo "$bits-bit: signed, verified, $(wc -l <"$tmp/$bits/signed.list") resources unchanged"
done

# The extractor reads what the build put in: the payloads and the manifest as files.
build32=$(dirname "$exe32")
for pair in EXEFILE/QDE_README/1029="$ROOT/resources/readme/QDE_cz_v12.rtf" \
            EXEFILE/QDE_START_V12/1029="$ROOT/resources/batch/QDE_start_v12.bat" \
            EXEFILE/QDE_CZ_V12/1029="$build32/payloads/QDE_cz_v12.zip" \
            MANIFEST/1/1033="$ROOT/app/QDE_cz_v12.manifest"; do
    cmp -s "$tmp/32/signed-res/${pair%%=*}" "${pair#*=}" || fail "resource ${pair%%=*} is not ${pair#*=}"
done

# --- The signed builds under Wine -----------------------------------------
# One prefix that runs 32-bit programs too; the starter is a 64-bit program
# and starts the signed file that lies beside it, one after the other.
"$HARNESS" setup "$tmp/wine" --32 >"$tmp/harness-setup.log" || { cat "$tmp/harness-setup.log"; fail "no Wine test harness"; exit 1; }
harness_up=1
grep -m1 '32-bit programs run' "$tmp/harness-setup.log" || true
for bits in 32 64; do
    [ -f "$tmp/$bits/QDE_cz_v12.exe" ] || { fail "$bits-bit: no signed file to start"; continue; }
    if out=$(QDE_HARNESS_FILES="$tmp/$bits/QDE_cz_v12.exe" "$HARNESS" run "$tmp/wine" "$starter" QDE_cz_v12.exe 2>"$tmp/wine.log"); then
        # Wine's own lines (the sound system's) come through the same output: the
        # program's line is the one that says what it saw.
        echo "$bits-bit, signed, under Wine: $(grep -m1 '^main window shown' <<<"$out" || echo "$out")"
    else
        fail "the signed $bits-bit build did not show its main window: $out $(cat "$tmp/wine.log")"
    fi
done
exit $status
