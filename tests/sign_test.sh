#!/usr/bin/env bash
# Signs a copy of the built DLL with a throwaway code-signing certificate, verifies the
# signature, checks that a changed byte breaks it and that the signed DLL still loads and
# answers in the substitute host; bad arguments leave the DLL as it was.
#
#   tests/sign_test.sh DLL HOST_EXE KEYFILE   (KEYFILE: keyfiles/several.key)
set -euo pipefail
dll="$1" host="$2" keyfile="$3"
here=$(cd "$(dirname "$0")/.." && pwd)
sign="$here/tools/sign.sh"
tool="${OSSLSIGNCODE:-osslsigncode}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp "$dll" "$work/OXMProduct.oxp"
cp "$host" "$work/oxm_host.exe"
cp "$keyfile" "$work/test.key"
chmod u+w "$work"/*

# The certificate is made on the spot and lives only in the scratch folder.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=OXM throwaway signer" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 || fail "openssl could not make a certificate"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=OXM other signer" \
  -keyout "$work/other-key.pem" -out "$work/other-cert.pem" >/dev/null 2>&1

before=$(sha256sum <"$work/OXMProduct.oxp")
"$tool" verify -in "$work/OXMProduct.oxp" -CAfile "$work/cert.pem" >/dev/null 2>&1 &&
  fail "an unsigned DLL passed verification"

# Refused arguments: each exits non-zero and leaves the DLL byte for byte as it was.
touch "$work/unreadable.pem"; chmod 000 "$work/unreadable.pem"
refusals=(
  "missing certificate|$work/OXMProduct.oxp $work/nothing.pem $work/key.pem"
  "missing DLL|$work/nothing.oxp $work/cert.pem $work/key.pem"
  "key of another certificate|$work/OXMProduct.oxp $work/cert.pem $work/other-key.pem"
  "too few arguments|$work/OXMProduct.oxp $work/cert.pem"
)
# An unreadable file only counts as one when the test does not run as root.
[ "$(id -u)" -ne 0 ] && refusals+=("unreadable key|$work/OXMProduct.oxp $work/cert.pem $work/unreadable.pem")
for case in "${refusals[@]}"; do
  label="${case%%|*}"
  read -r -a args <<<"${case#*|}"
  if bash "$sign" "${args[@]}" >"$work/out.txt" 2>&1; then
    fail "$label: sign.sh succeeded"
  fi
  grep -q '^sign.sh: ' "$work/out.txt" || fail "$label: no message of sign.sh: $(cat "$work/out.txt")"
  [ "$(sha256sum <"$work/OXMProduct.oxp")" = "$before" ] || fail "$label: the DLL changed"
  ls "$work" | grep -q 'signing' && fail "$label: a temporary file was left behind"
done
bash "$sign" --help | grep -q 'DLL CERT KEY' || fail "--help prints no usage"

bash "$sign" --name "OXMProduct plug-in" "$work/OXMProduct.oxp" "$work/cert.pem" "$work/key.pem" >/dev/null
[ "$(sha256sum <"$work/OXMProduct.oxp")" != "$before" ] || fail "the DLL was not changed by signing"
out=$("$tool" verify -in "$work/OXMProduct.oxp" -CAfile "$work/cert.pem" 2>&1) ||
  fail "verification failed: $out"
grep -q 'Signature verification: ok' <<<"$out" || fail "no successful verification: $out"
grep -q 'OXM throwaway signer' <<<"$out" || fail "the signer is not the certificate's subject: $out"
# Another CA does not vouch for it.
"$tool" verify -in "$work/OXMProduct.oxp" -CAfile "$work/other-cert.pem" >/dev/null 2>&1 &&
  fail "verification passed against another certificate"

# One byte changed inside the signed part breaks the signature.
cp "$work/OXMProduct.oxp" "$work/changed.oxp"
printf '\x5a' | dd of="$work/changed.oxp" bs=1 seek=1024 conv=notrunc status=none
"$tool" verify -in "$work/changed.oxp" -CAfile "$work/cert.pem" >/dev/null 2>&1 &&
  fail "a changed DLL passed verification"

# The signed DLL is still a plug-in the host loads and calls.
cd "$work"
# (The host's exit status is the operation's answer, 1 for a version found.)
answer=$("$here/tools/wine-run.sh" oxm_host.exe keyfile test.key 2>&1 | tr -d '\r' || true)
grep -q '^GetKeyfileVersion -> 1, count 5, text "three"' <<<"$answer" || fail "unexpected answer from the signed DLL: $answer"
echo "signed and verified: $(grep -m1 'Signature verification' <<<"$out")"
