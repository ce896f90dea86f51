"""What third-party pieces the release programs hold: the facts that THIRD-PARTY-NOTICES.txt
states and the bill of materials (sbom.py) records, kept here once so the two cannot disagree.

Names and licences are written below; versions come from where the builds take them:
tools/deps/pins for OpenSSL and curl, the Debian packages of the Debian 13 root that every
release program is built in (tools/root/debian_root.sh) for their GCC runtime, zlib, C library
and mingw-w64 runtime (the aarch64 program's from the root's cross toolchain and arm64
packages), the folders of tools/ucd and the name of the embedded root list.
The known vulnerabilities of the pinned packages, with how they reach fxtally, are reviewed in
vulnerabilities.json beside this file.
"""
import dataclasses
import glob
import hashlib
import json
import os
import re
import subprocess

import debian_changelog  # beside this file

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The release programs, by platform, and the name of each program's file. The notices speak
# of files: "fxtally" is the Linux program of either architecture.
LINUX, LINUX_AARCH64, WINDOWS = "linux-x86_64", "linux-aarch64", "windows-x86_64"
PROGRAMS = {LINUX: "fxtally", LINUX_AARCH64: "fxtally", WINDOWS: "fxtally.exe"}
ALL = tuple(PROGRAMS)
LINUX_PROGRAMS = (LINUX, LINUX_AARCH64)
PATCHES = os.path.join("tools", "deps", "patches")
# The Debian root every release program is built in (the Makefile reads it here).
RELEASE_ROOT = "trixie-release"
# The aarch64 program's Debian architecture and GNU triplet: its cross compilers in that root.
AARCH64_DEBIAN, AARCH64_GNU = "arm64", "aarch64-linux-gnu"
VULNERABILITIES = os.path.join("tools", "release", "vulnerabilities.json")
IN_ROOT = os.path.join(SOURCE, "tools", "root", "in_root.sh")


@dataclasses.dataclass(frozen=True)
class Component:
    ref: str  # the bill of materials' bom-ref
    name: str  # as the notices name it
    version: str
    licence: str  # an SPDX licence expression
    kind: str  # CycloneDX component type
    description: str
    # The programs that carry it; `linkage` says how ("shared": the program loads the
    # system's copy, which is not in the archive).
    programs: tuple
    linkage: str
    debian_source: tuple = ()  # (source package, version) it was built from
    files: tuple = ()  # (name, sha256): pinned source files, or the data files it is
    patches: tuple = ()  # (path in the source tree, sha256)

    @property
    def inside(self):
        """The programs that hold a copy of it."""
        return () if self.linkage == "shared" else self.programs


def upstream(debian_version):
    """'1:1.2.13.dfsg-1' -> '1.2.13': no epoch, no Debian revision, no repack mark; and
    '1:1.3.dfsg+really1.3.1-1' -> '1.3.1', the version a "+really" says the package holds."""
    version = debian_version.split(":", 1)[-1]
    if "-" in version:
        version = version.rsplit("-", 1)[0]
    version = version.rsplit("really", 1)[-1]
    return re.sub(r"[.+~]dfsg.*$", "", version)


def sha256_file(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def deps_cache_tool(*args):
    """What tools/deps/deps_cache.sh says: the one place that knows the cache's layout."""
    tool = os.path.join(SOURCE, "tools", "deps", "deps_cache.sh")
    result = subprocess.run(["bash", tool, *args], capture_output=True, text=True)
    return result.returncode, result.stdout.strip(), result.stderr.strip()


def deps_cache():
    """The dependency cache, as build_deps.sh finds it."""
    status, out, err = deps_cache_tool()
    if status != 0:
        raise SystemExit(f"third-party: {err}")
    return out


def release_root():
    """The Debian root the release programs are built in, as debian_root.sh keeps it."""
    status, out, err = deps_cache_tool("root", RELEASE_ROOT)
    if status != 0:
        raise SystemExit(f"third-party: {err} yet (make release-linux makes it)")
    return out


def native_architecture(root="/"):
    """The Debian architecture of `root`'s own packages."""
    command = ["dpkg", "--print-architecture"]
    if root != "/":
        command = ["chroot", root, *command]
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()


def in_release_root(*command, bind=(), read_only=(), env=()):
    """The command line that runs `command` in the release programs' Debian root (in_root.sh),
    with folders of this machine bound at their own paths, writable or not, and the variables
    named in `env` handed over from the caller's environment."""
    options = [option for kind, values in (("--bind", bind), ("--read-only", read_only),
                                           ("--env", env))
               for value in values for option in (kind, value)]
    return [IN_ROOT, release_root(), *options, "--", *command]


def installed(package, root="/"):
    """(version, source package, source version) of a Debian package installed in `root`: the
    copy of `root`'s own architecture, where another architecture's (multiarch) is there too."""
    result = subprocess.run(
        ["dpkg-query", f"--admindir={os.path.join(root, 'var/lib/dpkg')}", "-W",
         "-f=${Version}\t${source:Package}\t${source:Version}\t${Architecture}\n", package],
        capture_output=True, text=True)
    found = [line.split("\t") for line in result.stdout.splitlines()]
    if len(found) > 1:
        found = [f for f in found if f[3] in (native_architecture(root), "all")]
    if result.returncode != 0 or len(found) != 1:
        raise SystemExit(f"third-party: the Debian package {package} is not installed in {root}")
    return tuple(found[0][:3])


def package_of_compiler_file(compiler, name, root="/"):
    """The Debian package of `root` that holds the file the compiler links for `name`."""
    command = [compiler, f"-print-file-name={name}"]
    if root != "/":
        command = ["chroot", root, *command]
    path = subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
    owner = subprocess.run(["dpkg-query", f"--admindir={os.path.join(root, 'var/lib/dpkg')}",
                            "-S", os.path.normpath(path)], capture_output=True, text=True)
    if owner.returncode != 0:
        raise SystemExit(f"third-party: no Debian package of {root} holds {path} "
                         f"({compiler} {name})")
    return owner.stdout.split(":", 1)[0]


def pins(source):
    """{'openssl': (version, ((file, sha256), ...)), ...} from tools/deps/pins."""
    found = {}
    with open(os.path.join(source, "tools", "deps", "pins"), encoding="utf-8") as lines:
        for line in lines:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                package, version, name, digest = fields
                _, files = found.setdefault(package, (version, []))
                files.append((name, digest))
    return {package: (version, tuple(files)) for package, (version, files) in found.items()}


def reviewed_vulnerabilities(source):
    """vulnerabilities.json: {"reviewed": {package: newest changelog version read},
    "vulnerabilities": [{"id", "package", "fixed_in", "title", "state", ...}]}."""
    with open(os.path.join(source, VULNERABILITIES), encoding="utf-8") as f:
        return json.load(f)


def vulnerabilities(source):
    """The reviewed entries of the CVEs fixed after the pinned versions, which the programs
    therefore carry, in the file's order."""
    pinned = pins(source)
    return [entry for entry in reviewed_vulnerabilities(source)["vulnerabilities"]
            if entry["package"] in pinned
            and debian_changelog.newer(entry["fixed_in"], pinned[entry["package"]][0])]


def components(source):
    """Every third-party component of the two programs, in the notices' order."""
    pinned = pins(source)

    def from_pins(package, **facts):
        version, files = pinned[package]
        # build_deps.sh applies to a package the patches named after it.
        patches = tuple((os.path.join(PATCHES, os.path.basename(path)), sha256_file(path))
                        for path in sorted(glob.glob(os.path.join(source, PATCHES,
                                                                  f"{package}-*.patch"))))
        return Component(version=upstream(version), debian_source=(package, version),
                         files=files, patches=patches, **facts)

    def from_installed(package, root="/", **facts):
        version, source_package, source_version = installed(package, root)
        return Component(version=upstream(version),
                         debian_source=(source_package, source_version), **facts)

    root = release_root()

    found = [
        from_pins("openssl", ref="openssl", name="OpenSSL", licence="Apache-2.0",
                  kind="library",
                  description="libssl and libcrypto, without the applications, with fxtally's "
                              "patches",
                  programs=ALL, linkage="static"),
        from_pins("curl", ref="curl", name="curl (libcurl)", licence="curl", kind="library",
                  description="libcurl for HTTP and HTTPS, with fxtally's patches", programs=ALL,
                  linkage="static"),
        from_installed("zlib1g-dev", root, ref="zlib-linux", name="zlib", licence="Zlib",
                       kind="library", description="zlib (libz.a)", programs=(LINUX,),
                       linkage="static"),
        from_installed(f"zlib1g-dev:{AARCH64_DEBIAN}", root, ref="zlib-linux-aarch64",
                       name="zlib", licence="Zlib", kind="library",
                       description="zlib (libz.a) for arm64", programs=(LINUX_AARCH64,),
                       linkage="static"),
        # The Linux programs are static-pie: the C library is inside, with its name lookups
        # held to its built-in services (src/transport/name_lookup_static.cpp).
        from_installed("libc6-dev", root, ref="glibc", name="GNU C Library",
                       licence="LGPL-2.1-or-later", kind="library",
                       description="the C library (libc.a), linked statically",
                       programs=(LINUX,), linkage="static"),
        from_installed(f"libc6-dev-{AARCH64_DEBIAN}-cross", root, ref="glibc-aarch64",
                       name="GNU C Library", licence="LGPL-2.1-or-later", kind="library",
                       description="the C library (libc.a) of the aarch64 cross toolchain, "
                                   "linked statically",
                       programs=(LINUX_AARCH64,), linkage="static"),
        from_installed("libz-mingw-w64-dev", root, ref="zlib-windows", name="zlib",
                       licence="Zlib", kind="library", description="zlib for mingw-w64",
                       programs=(WINDOWS,), linkage="static"),
    ]
    for folder in sorted(glob.glob(os.path.join(source, "tools", "ucd", "*.*.*"))):
        version = os.path.basename(folder)
        found.append(Component(
            ref=f"unicode-ucd-{version}", name="Unicode Character Database", version=version,
            licence="Unicode-3.0", kind="data",
            description="the source of the display-width and character-class tables",
            programs=ALL, linkage="embedded",
            files=tuple((os.path.relpath(path, source), sha256_file(path))
                        for path in sorted(glob.glob(os.path.join(folder, "*.txt"))))))
    for pem in sorted(glob.glob(os.path.join(source, "src", "trust", "cacert-*.pem"))):
        version = os.path.basename(pem)[len("cacert-"):-len(".pem")]
        found.append(Component(
            ref=f"mozilla-roots-{version}", name="Mozilla CA certificate list", version=version,
            licence="MPL-2.0", kind="data", description="the root certificates the programs trust",
            programs=ALL, linkage="embedded",
            files=((os.path.relpath(pem, source), sha256_file(pem)),)))
    found += [
        from_installed(package_of_compiler_file("g++", "libstdc++.a", root), root,
                       ref="gcc-runtime-linux",
                       name="GCC runtime", licence="GPL-3.0-or-later WITH GCC-exception-3.1",
                       kind="library", description="libstdc++ and libgcc", programs=(LINUX,),
                       linkage="static"),
        from_installed(package_of_compiler_file(f"{AARCH64_GNU}-g++", "libstdc++.a", root), root,
                       ref="gcc-runtime-linux-aarch64", name="GCC runtime",
                       licence="GPL-3.0-or-later WITH GCC-exception-3.1", kind="library",
                       description="libstdc++ and libgcc of the aarch64 cross compiler",
                       programs=(LINUX_AARCH64,), linkage="static"),
        from_installed(package_of_compiler_file("x86_64-w64-mingw32-g++-posix", "libstdc++.a",
                                                root), root,
                       ref="gcc-runtime-windows", name="GCC runtime",
                       licence="GPL-3.0-or-later WITH GCC-exception-3.1", kind="library",
                       description="libstdc++ and libgcc for mingw-w64", programs=(WINDOWS,),
                       linkage="static"),
        # The licences of Debian's copyright file for the parts linked in; those without an
        # SPDX identifier keep Debian's names.
        from_installed(package_of_compiler_file("x86_64-w64-mingw32-g++-posix", "crt2.o", root),
                       root, ref="mingw-w64-runtime", name="mingw-w64 runtime",
                       licence="ZPL-2.1 AND BSD-3-Clause AND MIT AND LicenseRef-public-domain "
                               "AND LicenseRef-Lucent AND LicenseRef-David-Gay "
                               "AND LicenseRef-Permissive-Sun AND LicenseRef-Keith-Marshall",
                       kind="library", description="mingw-w64-crt and winpthreads",
                       programs=(WINDOWS,), linkage="static"),
    ]
    return found
