"""Debian 13's archive through an apt configuration of its own: the versions of a source package
that its suites list, whether its files are on the mirror, a source package or one file of it
fetched (apt checks each file against the index that the signed Release file covers), and the
changelog of a binary package.

A module of tools/deps/deps-status and tools/deps/bump-pins; not run by itself. The machine's
apt configuration is only read: lists and downloads go to a folder of the dependency cache.
"""
import fcntl
import gzip
import io
import os
import re
import shutil
import subprocess
import tarfile
import urllib.error
import urllib.parse
import urllib.request

import third_party  # tools/release, which the scripts put on the path

HERE = os.path.dirname(os.path.abspath(__file__))
COMPLETE = ".complete"


def errors_in(output):
    """apt's error lines, without the noise of its progress."""
    return [line for line in output.splitlines() if line.startswith("E:")]


class Archive:
    """The suites of sources.list in `state`: the machine's Debian mirror (debian13_sources.sh:
    the source indexes, and the binary ones only when binary_changelog needs them), or the lines
    of `sources` instead. The indexes are kept in `index`/lists, where build_deps.sh keeps the
    pins' suite's, so that one copy serves both; its lock (beside `index`) is held to update."""

    def __init__(self, state, index, sources=None):
        self.state, self.lock = state, os.path.join(os.path.dirname(index), ".lock-src")
        for folder in ("cache/archives/partial", "sources", "binaries"):
            os.makedirs(os.path.join(state, folder), exist_ok=True)
        os.makedirs(os.path.join(index, "lists", "partial"), exist_ok=True)
        shutil.rmtree(os.path.join(state, "parts"), ignore_errors=True)
        os.makedirs(os.path.join(state, "parts"))
        self.binaries = None
        if sources:
            shutil.copyfile(sources, os.path.join(state, "sources.list"))
        else:
            subprocess.run(["bash", os.path.join(HERE, "debian13_sources.sh"), state], check=True)
            self.binaries = os.path.join(state, "binaries.list")
        self.options = [
            "-o", f"Dir::Etc::SourceList={state}/sources.list",
            "-o", f"Dir::Etc::SourceParts={state}/parts",
            "-o", f"Dir::State::Lists={index}/lists", "-o", f"Dir::Cache={state}/cache",
            "-o", "Dir::State::status=/dev/null"]
        if os.geteuid() == 0:  # downloads into folders that apt's own user cannot write
            self.options += ["-o", "APT::Sandbox::User=root"]

    def run(self, tool, *args, cwd=None):
        return subprocess.run([tool, *self.options, *args], cwd=cwd, capture_output=True,
                              text=True, env={**os.environ, "LC_ALL": "C"})

    def update(self):
        """apt's errors, if any suite could not be read (the others still are)."""
        with open(self.lock, "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            result = self.run("apt-get", "update")
        return errors_in(result.stdout + result.stderr) or (
            [f"E: apt-get update exited with {result.returncode}"] if result.returncode else [])

    def listed(self, package):
        """{version: [suites]} of the source package, as the suites' indexes list it."""
        found = {}
        for line in self.run("apt-cache", "madison", package).stdout.splitlines():
            fields = [field.strip() for field in line.split("|")]
            if len(fields) == 3 and fields[0] == package and fields[2].endswith(" Sources"):
                suite = fields[2].split()[-2].split("/")[0]
                found.setdefault(fields[1], []).append(suite)
        return found

    def source_uris(self, package, version):
        """[(address, file name, sha256)] that the index lists for the source package, or None."""
        result = self.run("apt-get", "source", "--print-uris", f"{package}={version}",
                          cwd=self.state)
        files = re.findall(r"^'([^']+)' (\S+) \d+ SHA256:([0-9a-f]{64})$", result.stdout,
                           flags=re.MULTILINE)
        return files if result.returncode == 0 and files else None

    def source_files(self, package, version):
        """[(file name, sha256)] that the index lists for the source package, or None."""
        listed = self.source_uris(package, version)
        return listed and [(name, digest) for _, name, digest in listed]

    def missing_source_files(self, package, version):
        """apt's words for each file of the source package that the mirror does not serve, or
        for a package the index does not list; [] when every file is there. Nothing is
        downloaded."""
        listed = self.source_uris(package, version)
        if listed is None:
            return [f"E: no source package {package} {version} in the index"]
        return [f"E: {name}: {problem}" for uri, name, _ in listed
                for problem in [served(uri)] if problem]

    def fetch_file(self, package, version, pattern):
        """The path of the first file of the source package whose name matches `pattern`,
        downloaded by apt and checked against the index, or (None, apt's errors)."""
        listed = self.source_uris(package, version) or []
        found = [(uri, name, digest) for uri, name, digest in listed if re.search(pattern, name)]
        if not found:
            return None, [f"E: no file of {package} {version} matches {pattern}"]
        uri, name, digest = found[0]
        folder = os.path.join(self.state, "sources", f"{package}_{version}")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        if os.path.isfile(path) and third_party.sha256_file(path) == digest:
            return path, []
        result = self.run("/usr/lib/apt/apt-helper", "download-file", uri, path,
                          f"SHA256:{digest}")
        if result.returncode != 0:
            return None, errors_in(result.stdout + result.stderr) or [result.stderr.strip()]
        return path, []

    def fetch_source(self, package, version):
        """(the folder holding every file of the source package, []) or (None, apt's errors).
        A complete download is kept and checked again, not fetched again."""
        folder = os.path.join(self.state, "sources", f"{package}_{version}")
        listed = self.source_files(package, version)
        if listed is None:
            return None, [f"E: no source package {package} {version} in the index"]
        if os.path.isfile(os.path.join(folder, COMPLETE)) and all(
                os.path.isfile(os.path.join(folder, name))
                and third_party.sha256_file(os.path.join(folder, name)) == digest
                for name, digest in listed):
            return folder, []
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        result = self.run("apt-get", "source", "--download-only", f"{package}={version}",
                          cwd=folder)
        if result.returncode != 0:
            return None, errors_in(result.stdout + result.stderr) or [result.stderr.strip()]
        # apt checked each file against the signed index; what it left must be those files.
        present = sorted(os.listdir(folder))
        if present != sorted(name for name, _ in listed):
            return None, [f"E: apt left {present}, the index lists {[n for n, _ in listed]}"]
        for name, digest in listed:
            if third_party.sha256_file(os.path.join(folder, name)) != digest:
                return None, [f"E: {name} does not have the SHA-256 the index gives"]
        open(os.path.join(folder, COMPLETE), "w").close()
        return folder, []

    def binaries_of(self, package, version):
        """The binary packages that the index says the source package builds."""
        text = self.run("apt-cache", "showsrc", package).stdout
        for record in text.split("\n\n"):
            fields = dict(re.findall(r"^([\w-]+): ?(.*(?:\n .*)*)", record, flags=re.MULTILINE))
            if fields.get("Package") == package and fields.get("Version") == version:
                return [name.strip() for name in fields.get("Binary", "").split(",")
                        if name.strip()]
        return []

    def binary_changelog(self, package, version):
        """(binary package, its changelog.Debian text) of the first binary package of that
        version which ships one, or (None, apt's errors)."""
        folder = os.path.join(self.state, "binaries")
        problems = []
        if self.binaries:  # the binary indexes, for this fallback alone
            shutil.copyfile(self.binaries, os.path.join(self.state, "parts", "binaries.list"))
            self.binaries = None
            problems += self.update()
        for binary in self.binaries_of(package, version):
            result = self.run("apt-get", "download", f"{binary}={version}", cwd=folder)
            if result.returncode != 0:
                problems += errors_in(result.stdout + result.stderr)
                continue
            found = [name for name in os.listdir(folder)
                     if name.startswith(f"{binary}_") and name.endswith(".deb")]
            for name in found:
                text = changelog_in_deb(os.path.join(folder, name), binary)
                os.remove(os.path.join(folder, name))
                if text is not None:
                    return binary, text
        return None, problems or [f"E: no binary package of {package} {version} to read"]


def in_the_cache(sources=None):
    """The Archive that deps-status and bump-pins read, in the dependency cache."""
    cache = third_party.deps_cache()
    return Archive(os.path.join(cache, "debian13-apt"), os.path.join(cache, "apt"), sources)


def changelog_in_deb(path, binary):
    """The text of usr/share/doc/BINARY/changelog.Debian.gz in a .deb, or None."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True,
                          check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        for member in tar.getmembers():
            if member.isfile() and member.name.lstrip("./") == \
                    f"usr/share/doc/{binary}/changelog.Debian.gz":
                return gzip.decompress(tar.extractfile(member).read()).decode("utf-8", "replace")
    return None


def served(uri):
    """Why the mirror does not serve `uri`, or None when it does; asks for the headers only."""
    parsed = urllib.parse.urlparse(uri)
    if parsed.scheme == "file":
        return None if os.path.isfile(urllib.parse.unquote(parsed.path)) else "no such file"
    try:
        with urllib.request.urlopen(urllib.request.Request(uri, method="HEAD"), timeout=60):
            return None
    except (urllib.error.URLError, OSError) as error:
        return str(getattr(error, "reason", error))


# The Debian tarball of a source package, which holds debian/changelog.
DEBIAN_TARBALL = r"\.debian\.tar\.(xz|gz|bz2)$"


def changelog_in_debian_tarball(path):
    """debian/changelog from the Debian tarball of a source package, or None."""
    with tarfile.open(path) as tar:
        for member in tar.getmembers():
            if member.isfile() and member.name.lstrip("./") == "debian/changelog":
                return tar.extractfile(member).read().decode("utf-8", "replace")
    return None
