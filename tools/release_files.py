#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES and the SPDX 2.3 bill of materials (OXMProduct.spdx.json) of a
release folder that already holds OXMProduct.oxp and its debug file.

    tools/release_files.py --out DIR --version V --expat PREFIX --compiler CXX --epoch SECONDS

Everything written depends only on its inputs: the DLL, the package versions of the toolchain
and of expat's Debian source, and the commit's time (no clock, no path, no user).
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import time

DLL = "OXMProduct.oxp"
DEBUG = DLL + ".debug"

# Where the licence texts of what is linked into the DLL live. The Debian copyright files are
# the complete statements, in machine-readable form, of the packages whose libraries are
# linked in (the MinGW-w64 runtime with gdtoa and winpthreads; libgcc, libstdc++ and libssp).
MINGW_COPYRIGHT = "/usr/share/doc/mingw-w64-i686-dev/copyright"
GCC_COPYRIGHT = "/usr/share/doc/gcc-mingw-w64-i686-posix-runtime/copyright"


def package_version(name):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout:
        sys.exit(f"release_files: the package {name} is not installed")
    return out.stdout


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        sys.exit(f"release_files: cannot read {path}: {e.strerror}")


def sums(path):
    data = open(path, "rb").read()
    return hashlib.sha1(data).hexdigest(), hashlib.sha256(data).hexdigest()


def expat_revisions(prefix):
    """The Debian revision built, and the newer one the archive listed but did not serve."""
    built = read(os.path.join(prefix, "DEBIAN-SOURCE-VERSION")).split()[-1]
    candidate_file = os.path.join(prefix, "DEBIAN-SOURCE-CANDIDATE")
    candidate = read(candidate_file).split()[-1] if os.path.exists(candidate_file) else built
    return built, candidate


def components(args):
    expat, expat_candidate = expat_revisions(args.expat)
    mingw = package_version("mingw-w64-i686-dev")
    gcc = package_version("gcc-mingw-w64-i686-posix-runtime")
    expat_comment = "Built from Debian's source package expat " + expat + "."
    if expat_candidate != expat:
        expat_comment += (f" The archive lists {expat_candidate} as its newest revision but did not serve its"
                          " source; this build carries the older one.")
    return [
        {
            "id": "expat", "name": "expat", "version": expat, "supplier": "Organization: Debian",
            "license": "MIT", "purl": f"pkg:deb/debian/expat@{expat}?arch=source&distro=debian-12",
            "comment": expat_comment,
            "texts": [("expat's COPYING", os.path.join(args.expat, "COPYING")),
                      ("Debian's copyright file of the expat source", os.path.join(args.expat, "debian-copyright"))],
        },
        {
            "id": "gcc-runtime", "name": "GCC runtime libraries (libgcc, libstdc++, libssp)", "version": gcc,
            "supplier": "Organization: Debian", "license": "GPL-3.0-or-later WITH GCC-exception-3.1",
            "purl": f"pkg:deb/debian/gcc-mingw-w64-i686-posix-runtime@{gcc}?arch=amd64&distro=debian-12",
            "comment": "Linked in statically from Debian's gcc-mingw-w64 packages, compiler "
                       + subprocess.run([args.compiler, "-dumpversion"], capture_output=True, text=True).stdout.strip()
                       + ".",
            "texts": [("Debian's copyright file of gcc-mingw-w64", GCC_COPYRIGHT)],
        },
        {
            "id": "winpthreads", "name": "winpthreads", "version": mingw, "supplier": "Organization: Debian",
            "license": "MIT AND BSD-3-Clause",
            "purl": f"pkg:deb/debian/mingw-w64-i686-dev@{mingw}?arch=all&distro=debian-12",
            "comment": "The POSIX threads library of MinGW-w64, linked in statically (libwinpthread.a).",
            "texts": [],  # in the MinGW-w64 file below (mingw-w64-libraries/winpthreads)
        },
        {
            "id": "mingw-w64-runtime", "name": "MinGW-w64 runtime (CRT with gdtoa)", "version": mingw,
            "supplier": "Organization: Debian", "license": "NOASSERTION",
            "purl": f"pkg:deb/debian/mingw-w64-i686-dev@{mingw}?arch=all&distro=debian-12",
            "comment": "The C runtime start-up and support code of MinGW-w64, linked in statically; its"
                       " licences (ZPL-2.1, public domain, the gdtoa licence of Lucent and David M. Gay and"
                       " others) are quoted in THIRD-PARTY-NOTICES.",
            "texts": [("Debian's copyright file of mingw-w64 (runtime, gdtoa, winpthreads)", MINGW_COPYRIGHT)],
        },
    ]


def write_notices(args, parts):
    out = ["THIRD-PARTY NOTICES for OXMProduct.oxp " + args.version, "",
           "OXMProduct.oxp contains code of the components below, linked in statically. Their",
           "licences ask that their notices and licence texts travel with the binary; they follow",
           "in full.", ""]
    for part in parts:
        out.append(f"  - {part['name']} {part['version']} ({part['license']})")
    for part in parts:
        for title, path in part["texts"]:
            out += ["", "=" * 78, f"{part['name']} {part['version']}: {title}", "=" * 78, "", read(path).rstrip("\n")]
    with open(os.path.join(args.out, "THIRD-PARTY-NOTICES"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def write_sbom(args, parts):
    dll_sha1, dll_sha256 = sums(os.path.join(args.out, DLL))
    debug_sha1, debug_sha256 = sums(os.path.join(args.out, DEBUG))
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(args.epoch)))
    packages = [{
        "SPDXID": "SPDXRef-Package-OXMProduct", "name": "OXMProduct.oxp", "versionInfo": args.version,
        "supplier": "Organization: Quorv", "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
        "licenseConcluded": "NOASSERTION", "licenseDeclared": "NOASSERTION", "copyrightText": "Copyright (C) 2026 Quorv",
        "checksums": [{"algorithm": "SHA256", "checksumValue": dll_sha256}],
        "primaryPackagePurpose": "LIBRARY",
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": "SPDXRef-Package-OXMProduct"}]
    for part in parts:
        spdx_id = "SPDXRef-Package-" + part["id"]
        packages.append({
            "SPDXID": spdx_id, "name": part["name"], "versionInfo": part["version"], "supplier": part["supplier"],
            "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "licenseConcluded": "NOASSERTION",
            "licenseDeclared": part["license"], "copyrightText": "NOASSERTION", "comment": part["comment"],
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": part["purl"]}],
        })
        relationships.append({"spdxElementId": "SPDXRef-Package-OXMProduct", "relationshipType": "STATIC_LINK",
                              "relatedSpdxElement": spdx_id})
    files = [
        {"SPDXID": "SPDXRef-File-DLL", "fileName": "./" + DLL, "fileTypes": ["BINARY"],
         "checksums": [{"algorithm": "SHA1", "checksumValue": dll_sha1},
                       {"algorithm": "SHA256", "checksumValue": dll_sha256}],
         "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION"},
        {"SPDXID": "SPDXRef-File-Debug", "fileName": "./" + DEBUG, "fileTypes": ["BINARY"],
         "checksums": [{"algorithm": "SHA1", "checksumValue": debug_sha1},
                       {"algorithm": "SHA256", "checksumValue": debug_sha256}],
         "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION"},
    ]
    relationships += [
        {"spdxElementId": "SPDXRef-Package-OXMProduct", "relationshipType": "CONTAINS",
         "relatedSpdxElement": "SPDXRef-File-DLL"},
        {"spdxElementId": "SPDXRef-File-Debug", "relationshipType": "DEBUG_INFORMATION_OF",
         "relatedSpdxElement": "SPDXRef-File-DLL"},
    ]
    document = {
        "spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
        "name": "OXMProduct-" + args.version,
        "documentNamespace": f"https://quorv.example/spdx/OXMProduct-{args.version}-{dll_sha256}",
        "creationInfo": {"created": created, "creators": ["Organization: Quorv", "Tool: OXMProduct-release_files"]},
        "packages": packages, "files": files, "relationships": relationships,
    }
    with open(os.path.join(args.out, "OXMProduct.spdx.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(document, f, indent=2, sort_keys=True)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--out", "--version", "--expat", "--compiler", "--epoch"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    parts = components(args)
    write_notices(args, parts)
    write_sbom(args, parts)


if __name__ == "__main__":
    main()
