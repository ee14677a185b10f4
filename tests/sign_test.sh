#!/usr/bin/env bash
# Signs a copy of the built DLL with a throwaway code-signing certificate, verifies the
# signature, checks that a changed byte breaks it and that the signed DLL still loads and
# answers in the substitute host; bad arguments leave the DLL as it was. Then signs again with
# an RFC 3161 time stamp from a local time-stamp service (openssl ts behind a loopback HTTP
# server, tests/tsa_server.py) and checks that verification reports and checks the time stamp.
#
#   tests/sign_test.sh DLL HOST_EXE KEYFILE   (KEYFILE: keyfiles/several.key)
set -euo pipefail
dll="$1" host="$2" keyfile="$3"
here=$(cd "$(dirname "$0")/.." && pwd)
sign="$here/tools/sign.sh"
tool="${OSSLSIGNCODE:-osslsigncode}"
work=$(mktemp -d)
tsa_pid=""
trap '[ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null; rm -rf "$work"' EXIT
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

# --- With a time stamp. A time-stamping authority of its own: a CA and a TSA certificate with
# the critical timeStamping usage, and openssl ts configured to answer with them.
mkdir -p "$work/tsa"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=OXM throwaway TSA root" \
  -keyout "$work/tsa/ca-key.pem" -out "$work/tsa/ca.pem" >/dev/null 2>&1 || fail "no TSA root"
openssl req -newkey rsa:2048 -nodes -subj "/CN=OXM throwaway time stamps" \
  -keyout "$work/tsa/tsa-key.pem" -out "$work/tsa/tsa.csr" >/dev/null 2>&1 || fail "no TSA request"
printf 'extendedKeyUsage=critical,timeStamping\nkeyUsage=critical,digitalSignature\n' >"$work/tsa/ext.cnf"
openssl x509 -req -in "$work/tsa/tsa.csr" -CA "$work/tsa/ca.pem" -CAkey "$work/tsa/ca-key.pem" \
  -CAcreateserial -days 2 -extfile "$work/tsa/ext.cnf" -out "$work/tsa/tsa.pem" >/dev/null 2>&1 || fail "no TSA certificate"
echo 01 >"$work/tsa/serial"
cat >"$work/tsa/openssl.cnf" <<CONF
[ tsa ]
default_tsa = oxm_tsa
[ oxm_tsa ]
serial = $work/tsa/serial
crypto_device = builtin
signer_cert = $work/tsa/tsa.pem
certs = $work/tsa/ca.pem
signer_key = $work/tsa/tsa-key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CONF
python3 "$here/tests/tsa_server.py" "$work/tsa/openssl.cnf" "$work/tsa/port" 2>"$work/tsa/server.log" &
tsa_pid=$!
for _ in $(seq 100); do [ -s "$work/tsa/port" ] && break; kill -0 "$tsa_pid" 2>/dev/null || break; sleep 0.1; done
[ -s "$work/tsa/port" ] || fail "the time-stamp service did not start: $(cat "$work/tsa/server.log")"
tsa_url="http://127.0.0.1:$(cat "$work/tsa/port")/"

cp "$dll" "$work/stamped.oxp"; chmod u+w "$work/stamped.oxp"
bash "$sign" -ts "$tsa_url" "$work/stamped.oxp" "$work/cert.pem" "$work/key.pem" >"$work/sign.txt" 2>&1 ||
  fail "signing with a time stamp failed: $(cat "$work/sign.txt") $(cat "$work/tsa/server.log")"
grep -q 'with a time stamp' "$work/sign.txt" || fail "sign.sh does not say it stamped: $(cat "$work/sign.txt")"
grep -q '"POST / HTTP' "$work/tsa/server.log" || fail "the time-stamp service was not asked"
out=$("$tool" verify -in "$work/stamped.oxp" -CAfile "$work/cert.pem" -TSA-CAfile "$work/tsa/ca.pem" 2>&1) ||
  fail "verification of the stamped DLL failed: $out"
grep -q 'Signature verification: ok' <<<"$out" || fail "no successful verification of the stamped DLL: $out"
grep -qi 'Timestamp time: ' <<<"$out" || fail "verification reports no time stamp: $out"
grep -q 'OXM throwaway time stamps' <<<"$out" || fail "the time stamp is not the local service's: $out"
# The unstamped signature has no time stamp to report.
"$tool" verify -in "$work/OXMProduct.oxp" -CAfile "$work/cert.pem" 2>&1 | grep -qi 'Timestamp time: ' &&
  fail "a signature without a time stamp reports one"
# A service that does not answer leaves the DLL unsigned and as it was.
cp "$dll" "$work/refused.oxp"; chmod u+w "$work/refused.oxp"
before=$(sha256sum <"$work/refused.oxp")
kill "$tsa_pid"; wait "$tsa_pid" 2>/dev/null || true; tsa_pid=""
bash "$sign" -ts "$tsa_url" "$work/refused.oxp" "$work/cert.pem" "$work/key.pem" >/dev/null 2>&1 &&
  fail "signing succeeded without the time-stamp service"
[ "$(sha256sum <"$work/refused.oxp")" = "$before" ] || fail "a failed time stamp changed the DLL"
echo "stamped and verified: $(grep -m1 -i 'Timestamp time' <<<"$out")"
