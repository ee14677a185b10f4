#!/usr/bin/env bash
# Signs a DLL in place with an Authenticode signature (SHA-256) through osslsigncode.
#
#   tools/sign.sh [--name TEXT] [--url URL] [-ts TSA-URL] DLL CERT KEY
#
# CERT is the code-signing certificate (PEM or DER, with its chain when there is one), KEY its
# private key (unencrypted, or give its password in OXM_SIGN_PASSWORD). --name and --url are the
# description and link shown in the signature (default "OXMProduct.oxp", none). -ts (or --ts)
# asks the RFC 3161 time-stamp service at TSA-URL to countersign, so that the signature still
# verifies after the certificate expires; give it more than once for fallbacks. The file is only
# replaced once the signed copy is complete and passes a check that it holds a signature; on any
# error it stays as it was. Check a signed file with
#   osslsigncode verify -in DLL -CAfile CA.pem
# Set OSSLSIGNCODE to use another osslsigncode than the one on the PATH.
set -euo pipefail
me=sign.sh
usage() { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; }

name="OXMProduct.oxp" url="" tsa=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --name) [ $# -ge 2 ] || { echo "$me: --name needs a text" >&2; exit 64; }; name="$2"; shift 2 ;;
    --url) [ $# -ge 2 ] || { echo "$me: --url needs a URL" >&2; exit 64; }; url="$2"; shift 2 ;;
    -ts|--ts) [ $# -ge 2 ] || { echo "$me: $1 needs the time-stamp service's URL" >&2; exit 64; }
      tsa+=(-ts "$2"); shift 2 ;;
    --) shift; break ;;
    -*) echo "$me: unknown option $1 (see --help)" >&2; exit 64 ;;
    *) break ;;
  esac
done
[ $# -eq 3 ] || { echo "$me: expected DLL CERT KEY (see --help)" >&2; exit 64; }
dll="$1" cert="$2" key="$3"
for f in "$dll" "$cert" "$key"; do
  [ -f "$f" ] && [ -r "$f" ] || { echo "$me: cannot read $f" >&2; exit 66; }
done
[ -w "$dll" ] && [ -w "$(dirname "$dll")" ] || { echo "$me: cannot write $dll" >&2; exit 73; }
tool="${OSSLSIGNCODE:-osslsigncode}"
command -v "$tool" >/dev/null || {
  echo "$me: osslsigncode is missing (apt-get install osslsigncode, or tools/bootstrap.sh)" >&2; exit 69; }

# The signed copy is made beside the DLL, so that the final rename stays on one file system.
tmp=$(mktemp "$dll.signing.XXXXXX")
trap 'rm -f "$tmp"' EXIT
rm -f "$tmp"
args=(sign -certs "$cert" -key "$key" -h sha256 -n "$name")
[ -n "$url" ] && args+=(-i "$url")
args+=("${tsa[@]}")
[ -n "${OXM_SIGN_PASSWORD:-}" ] && args+=(-pass "$OXM_SIGN_PASSWORD")
if ! out=$("$tool" "${args[@]}" -in "$dll" -out "$tmp" 2>&1); then
  echo "$me: signing failed, $dll is unchanged:" >&2
  printf '%s\n' "$out" | tail -n 5 >&2
  exit 1
fi
# A file is only replaced by one that holds the signature just made.
if ! "$tool" extract-signature -in "$tmp" -out "$tmp.p7" >/dev/null 2>&1; then
  rm -f "$tmp.p7"
  echo "$me: the signed copy holds no signature, $dll is unchanged" >&2
  exit 1
fi
rm -f "$tmp.p7"
chmod --reference="$dll" "$tmp"
mv -f "$tmp" "$dll"
if [ ${#tsa[@]} -gt 0 ]; then echo "$me: signed $dll with a time stamp"; else echo "$me: signed $dll"; fi
