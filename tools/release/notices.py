"""Checks that THIRD-PARTY-NOTICES.txt names the versions that the release programs hold.

Usage: notices.py [SOURCE_DIR]   (prints each mismatch; exit status 1 when there is one)

The versions come from where the builds take them: tools/deps/pins for OpenSSL and curl, the
installed Debian packages for zlib, the GCC runtime and mingw-w64, the folders of tools/ucd
and the name of the embedded root list. A summary line of the notices reads
"  <component> <version>"; the pinned Debian source versions appear in the sections.
"""
import glob
import os
import re
import subprocess
import sys

NOTICES = "THIRD-PARTY-NOTICES.txt"


def upstream(debian_version):
    """'1:1.2.13.dfsg-1' -> '1.2.13': no epoch, no Debian revision, no repack mark."""
    version = debian_version.split(":", 1)[-1]
    if "-" in version:
        version = version.rsplit("-", 1)[0]
    return re.sub(r"[.+~]dfsg.*$", "", version)


def installed_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                            capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout:
        raise SystemExit(f"notices: the Debian package {package} is not installed")
    return result.stdout


def pinned_versions(source):
    """{'openssl': '3.5.7-1~deb13u2', 'curl': ...} from tools/deps/pins."""
    versions = {}
    with open(os.path.join(source, "tools", "deps", "pins"), encoding="utf-8") as pins:
        for line in pins:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                versions[fields[0]] = fields[1]
    return versions


def expected(source):
    """(summary lines, other texts) that the notices must contain."""
    pins = pinned_versions(source)
    gcc = subprocess.run(["gcc", "-dumpfullversion"], capture_output=True, text=True,
                         check=True).stdout.strip()
    summary = [
        f"OpenSSL {upstream(pins['openssl'])}",
        f"curl (libcurl) {upstream(pins['curl'])}",
        f"zlib {upstream(installed_version('zlib1g-dev'))}",
        f"zlib {upstream(installed_version('libz-mingw-w64-dev'))}",
        f"GCC runtime {gcc}",
        f"GCC runtime {upstream(installed_version('gcc-mingw-w64-x86-64-posix-runtime'))}",
        f"mingw-w64 runtime {upstream(installed_version('mingw-w64-common'))}",
    ]
    for folder in sorted(glob.glob(os.path.join(source, "tools", "ucd", "*.*.*"))):
        summary.append(f"Unicode Character Database {os.path.basename(folder)}")
    roots = glob.glob(os.path.join(source, "src", "trust", "cacert-*.pem"))
    for pem in roots:
        summary.append(f"Mozilla CA certificate list {os.path.basename(pem)[7:-4]}")
    texts = [f"openssl {pins['openssl']}", f"curl {pins['curl']}"]
    texts += [os.path.relpath(pem, source) for pem in roots]
    return summary, texts


def problems(source):
    with open(os.path.join(source, NOTICES), encoding="utf-8") as f:
        notices = f.read()
    summary, texts = expected(source)
    found = []
    for line in summary:
        if not re.search(rf"^  {re.escape(line)}\s", notices, re.MULTILINE):
            found.append(f"{NOTICES} has no summary line '  {line}'")
    for text in texts:
        if text not in notices:
            found.append(f"{NOTICES} does not mention '{text}'")
    return found


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else "."
    found = problems(source)
    for problem in found:
        print(f"notices: {problem}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
