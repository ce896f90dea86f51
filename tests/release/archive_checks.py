"""The release archives as a person gets them: unpacked into a temporary folder and run there;
the Debian packages linted, and installed, run and removed in a throw-away copy of a system:
the amd64 one of this system and of the Debian 13 root the programs are built in, the arm64
one of an arm64 Debian 13 root under emulation (tools/root/debian_root.sh trixie arm64). The
aarch64 program's runs from its archive are tests/roots/roots_checks.py's and
static_checks.py's.

Usage: archive_checks.py DIST [unittest arguments]

Run inside tests/windows/with_wine.sh (one wineserver for all the wine runs). The programs run
only inside a network namespace of their own (unshare -rn); where none can be made, the runs
are skipped and the archives' contents still checked. The package's install needs root.
"""
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from expected_output import BANNER, USAGE_LINES, is_failed_request  # noqa: E402
from network_isolation import isolated  # noqa: E402

DIST = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools", "release"))
import authenticode  # noqa: E402
import deb  # noqa: E402
import package  # noqa: E402

EXIT_COMMAND_LINE_ERROR = 2  # src/fxtally/exit_status.h
# What a release may publish beside the files that SHA256SUMS lists: the OpenPGP signature and
# key, and the winget and Scoop manifests.
UNLISTED_OUTPUTS = {"SHA256SUMS.asc", package.SIGNING_KEY, *package.OLD_FOLDERS}

# DLLs of every Windows since 7, each with what fxtally.exe takes from it: the core API
# (KERNEL32), the C runtime that mingw-w64 builds against, with the UTF-16 command line
# (msvcrt), sockets (WS2_32) and random numbers (bcrypt); the last two are loaded at their
# first call, and so need not be in the import table. OpenSSL's fatal errors go to standard
# error: no message box (USER32) or event log (ADVAPI32). No certificate store (CRYPT32), no
# SHELL32.
WINDOWS_DLLS = {"KERNEL32.dll", "msvcrt.dll", "WS2_32.dll", "bcrypt.dll"}


ISOLATED = isolated()


def listed_archives():
    """{name: sha256} from SHA256SUMS."""
    with open(os.path.join(DIST, "SHA256SUMS"), encoding="utf-8") as sums:
        return {name: digest for digest, name in (line.split("  ", 1) for line in
                                                  sums.read().splitlines())}


def archive(suffix):
    names = [name for name in listed_archives() if name.endswith(suffix)]
    if len(names) != 1:
        raise AssertionError(f"SHA256SUMS lists {names} for {suffix}")
    return os.path.join(DIST, names[0])


def utf16(text):
    """A resource string as it is stored: UTF-16LE with its terminating NUL."""
    return text.encode("utf-16-le") + b"\0\0"


def machine_paths():
    """Folders of this machine that a build could write into a program: the checkout, the
    dependency cache and the home folder."""
    home = os.path.expanduser("~")
    cache = deb.third_party.deps_cache()
    return sorted({SOURCE, os.path.realpath(SOURCE), cache, home} - {"", "/"})


def source_file(name):
    with open(os.path.join(SOURCE, name), "rb") as f:
        return f.read()


class Runs:
    """Runs of the program unpacked in `folder`, all inside a namespace without a network."""

    def require_isolation(self):
        if ISOLATED is None:
            self.skipTest("no network namespace can be made here (unshare -rn)")

    def run_program(self, *args):
        self.require_isolation()
        return subprocess.run([*ISOLATED, *self.command, *args], cwd=self.folder,
                              capture_output=True, timeout=120)

    def check_runs(self):
        banner = self.run_program("-author")
        self.assertEqual((banner.returncode, banner.stdout, banner.stderr), (0, BANNER, b""))

        error = self.run_program("-bogus")
        self.assertEqual((error.returncode, error.stdout), (EXIT_COMMAND_LINE_ERROR, b""))
        self.assertRegex(error.stderr, rb"\Aflag provided but not defined: -bogus\nUsage of "
                         rb"[^\n]*fxtally(\.exe)?:\n" + re.escape(USAGE_LINES) + rb"\Z")

        # A quote run reaches no host here: it starts the TLS stack, then fails to resolve.
        quotes = self.run_program()
        self.assertEqual((quotes.returncode, quotes.stdout), (0, b""))
        self.assertTrue(is_failed_request(quotes.stderr), quotes.stderr)

    def check_no_machine_paths(self):
        with open(os.path.join(self.folder, self.name), "rb") as f:
            program = f.read()
        for path in machine_paths():
            self.assertNotIn(path.encode(), program, f"{self.name} holds {path}")
        # The scratch folders of the dependency builds, wherever the cache was.
        self.assertIsNone(re.search(rb"\.build-(linux|mingw|aarch64)-", program))


class Checksums(unittest.TestCase):
    def test_sha256sum_accepts_the_list(self):
        # The three archives, the Debian packages and the bill of materials (sbom_checks.py).
        # With fxtally.exe's detached signature when it is signed.
        kinds = (".cdx.json", "-linux-x86_64.tar.gz", "-linux-aarch64.tar.gz",
                 "-windows-x86_64.zip", "_amd64.deb", "_arm64.deb")
        if any(name.endswith(".exe.sig") for name in listed_archives()):
            kinds += (".exe.sig",)
        self.assertEqual(sorted(next((k for k in kinds if name.endswith(k)), name)
                                for name in listed_archives()), sorted(kinds))
        result = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=DIST,
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class Signatures(unittest.TestCase):
    """What a release signs, checked with what it publishes: a release made without keys
    signs nothing and says so by having no signature (channels_checks.py signs with test keys)."""

    def test_signatures_are_of_what_they_sign(self):
        present = set(os.listdir(DIST)) - set(listed_archives()) - {"SHA256SUMS"}
        self.assertLessEqual(present, UNLISTED_OUTPUTS, "files that SHA256SUMS does not list")
        self.assertEqual("SHA256SUMS.asc" in present, package.SIGNING_KEY in present)
        if "SHA256SUMS.asc" in present:
            with tempfile.TemporaryDirectory() as scratch:
                keyring = os.path.join(scratch, "keyring.gpg")
                with open(os.path.join(DIST, package.SIGNING_KEY), "rb") as key, \
                        open(keyring, "wb") as out:
                    subprocess.run(["gpg", "--dearmor"], stdin=key, stdout=out, check=True)
                result = subprocess.run(["gpgv", "--keyring", keyring, "SHA256SUMS.asc",
                                         "SHA256SUMS"], cwd=DIST, capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)

        with zipfile.ZipFile(archive("-windows-x86_64.zip")) as zip_file:
            exe = zip_file.read(next(n for n in zip_file.namelist() if n.endswith("/fxtally.exe")))
        signatures = [name for name in listed_archives() if name.endswith(".exe.sig")]
        self.assertEqual(authenticode.is_signed(exe), bool(signatures))
        for name in signatures:
            with open(os.path.join(DIST, name), "rb") as f:
                self.assertEqual(authenticode.detached(exe), f.read())


class LinuxArchiveContents:
    """A Linux archive of the platform PLATFORM: its entries, documents and program."""
    PLATFORM = None
    @classmethod
    def setUpClass(cls):
        cls.path = archive(f"-linux-{cls.PLATFORM}.tar.gz")
        cls.top = os.path.basename(cls.path)[:-len(".tar.gz")]
        cls.unpacked = tempfile.mkdtemp(prefix="fxtally-linux-archive-")
        with tarfile.open(cls.path) as tar:
            cls.members = tar.getmembers()
            # The "data" filter where this Python has it: no links or devices out of the folder.
            if hasattr(tarfile, "data_filter"):
                tar.extractall(cls.unpacked, filter="data")
            else:
                tar.extractall(cls.unpacked)
        cls.folder = os.path.join(cls.unpacked, cls.top)
        cls.name = "fxtally"
        cls.program = os.path.join(cls.folder, cls.name)
        cls.command = ["./fxtally"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def test_entries_owner_modes_and_times(self):
        self.assertEqual([m.name for m in self.members], [
            self.top, *(f"{self.top}/{name}" for name in sorted(
                ["fxtally", "fxtally.1", "README.md", "LICENSE", "THIRD-PARTY-NOTICES.txt"]))])
        for m in self.members:
            self.assertEqual((m.uid, m.gid, m.uname, m.gname), (0, 0, "", ""), m.name)
            self.assertEqual(m.mtime, self.members[0].mtime, m.name)
            executable = m.isdir() or m.name.endswith("/fxtally")
            self.assertEqual(m.mode, 0o755 if executable else 0o644, m.name)
        with open(self.path, "rb") as f:
            header = f.read(10)
        self.assertEqual(header[3:8], b"\0\0\0\0\0", "gzip header with a name or time")

    def test_documents_are_the_sources(self):
        for name, source in (("fxtally.1", "doc/fxtally.1"), ("README.md", "README.md"),
                             ("LICENSE", "LICENSE"),
                             ("THIRD-PARTY-NOTICES.txt", "THIRD-PARTY-NOTICES.txt")):
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertEqual(f.read(), source_file(source), name)

    def test_is_static_pie(self):
        # No loader and no shared library: it runs on any Linux of its architecture. Position
        # independent (a shared object's type) and relocating itself, so that the kernel
        # places it at a random address.
        headers = subprocess.run(["readelf", "-h", "-l", "-d", "-W", self.program],
                                 capture_output=True, text=True, check=True).stdout
        self.assertNotRegex(headers, r"\bINTERP\b|\(NEEDED\)|\((RPATH|RUNPATH)\)")
        self.assertRegex(headers, r"Type:\s+DYN ")
        self.assertRegex(headers, r"\(FLAGS_1\)\s+Flags: .*\bPIE\b")
        machine = {"x86_64": "Advanced Micro Devices X86-64", "aarch64": "AArch64"}
        self.assertIn(f"Machine:                           {machine[self.PLATFORM]}\n", headers)
        described = subprocess.run(["file", "-b", self.program], capture_output=True, text=True,
                                   check=True).stdout
        self.assertIn("static-pie linked", described)

        sections = subprocess.run(["readelf", "-S", "-W", self.program], capture_output=True,
                                  text=True, check=True).stdout
        self.assertNotIn(".symtab", sections, "the program is not stripped")

    def test_holds_no_path_of_the_build_machine(self):
        self.check_no_machine_paths()


class LinuxArchive(LinuxArchiveContents, unittest.TestCase, Runs):
    PLATFORM = "x86_64"

    def test_runs_from_the_unpacked_folder(self):
        self.check_runs()


class LinuxAarch64Archive(LinuxArchiveContents, unittest.TestCase, Runs):
    PLATFORM = "aarch64"


class WindowsArchive(unittest.TestCase, Runs):
    @classmethod
    def setUpClass(cls):
        cls.path = archive("-windows-x86_64.zip")
        cls.top = os.path.basename(cls.path)[:-len(".zip")]
        cls.label = cls.top[len("fxtally-"):-len("-windows-x86_64")]
        cls.unpacked = tempfile.mkdtemp(prefix="fxtally-windows-archive-")
        with zipfile.ZipFile(cls.path) as archive_file:
            cls.entries = archive_file.infolist()
            archive_file.extractall(cls.unpacked)
        cls.folder = os.path.join(cls.unpacked, cls.top)
        with open(os.path.join(cls.folder, "fxtally.exe"), "rb") as f:
            cls.exe = f.read()
        cls.name = "fxtally.exe"
        cls.command = ["wine", "fxtally.exe"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def test_entries_and_times(self):
        self.assertEqual([e.filename for e in self.entries], [
            f"{self.top}/", *(f"{self.top}/{name}" for name in sorted(
                ["fxtally.exe", "README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"]))])
        for e in self.entries:
            self.assertEqual(e.date_time, self.entries[0].date_time, e.filename)
            self.assertEqual(e.extra, b"", e.filename)

    def test_text_files_have_crlf_line_ends(self):
        for name, source in (("README.txt", "README.md"), ("LICENSE.txt", "LICENSE"),
                             ("THIRD-PARTY-NOTICES.txt", "THIRD-PARTY-NOTICES.txt")):
            with open(os.path.join(self.folder, name), "rb") as f:
                text = f.read()
            self.assertNotRegex(text, rb"[^\r]\n", f"{name} has a line without CR")
            self.assertEqual(text.replace(b"\r\n", b"\n"), source_file(source), name)

    def test_imports_only_windows_dlls(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p",
                               os.path.join(self.folder, "fxtally.exe")],
                              capture_output=True, text=True, check=True).stdout
        dlls = set(re.findall(r"DLL Name: (\S+)", dump))
        self.assertTrue({"KERNEL32.dll"} <= dlls <= WINDOWS_DLLS, sorted(dlls))

    def test_pe_header_and_version_resource(self):
        pe = struct.unpack_from("<I", self.exe, 0x3C)[0]
        self.assertEqual(self.exe[pe:pe + 4], b"PE\0\0")
        machine, _, stamp = struct.unpack_from("<HHI", self.exe, pe + 4)
        self.assertEqual((machine, stamp), (0x8664, 0), "x86-64, and no link time")

        # VS_FIXEDFILEINFO: the signature, its version, then the file and product versions.
        fixed = self.exe.find(struct.pack("<I", 0xFEEF04BD))
        self.assertGreater(fixed, 0, "no version resource")
        numbers = struct.unpack_from("<4I", self.exe, fixed + 8)
        major, minor, patch = (int(n) for n in re.match(r"\d+\.\d+\.\d+", self.label)[0].split("."))
        past_tag = re.match(r"[0-9.]+\+(\d+)\.g", self.label)  # commits past the release tag
        expected = ((major << 16) | minor, (patch << 16) | int(past_tag[1] if past_tag else 0))
        self.assertEqual((numbers[0:2], numbers[2:4]), (expected, expected))
        for key, value in (("ProductName", "fxtally"), ("FileVersion", self.label),
                           ("ProductVersion", self.label), ("OriginalFilename", "fxtally.exe")):
            at = self.exe.find(utf16(key), fixed)
            self.assertGreater(at, 0, key)
            # The value follows its key, padded to a 32-bit boundary.
            self.assertIn(utf16(value), self.exe[at:at + 2 * (len(key) + len(value)) + 12], key)

    def test_runs_under_wine_from_the_unpacked_folder(self):
        self.check_runs()

    def test_holds_no_path_of_the_build_machine(self):
        self.check_no_machine_paths()


def debian_root(suite, architecture=None):
    """A root of tools/root/debian_root.sh: the build's own, or an emulated one."""
    return subprocess.run([os.path.join(SOURCE, "tools", "root", "debian_root.sh"), suite,
                           *([architecture] if architecture else [])],
                          capture_output=True, text=True, check=True).stdout.strip()


class DebianPackageChecks:
    """The package of the Debian architecture ARCHITECTURE, and the systems it is installed in:
    (name, its root folder) from systems(). READS_MAN_PAGE: those systems have man-db, and the
    installed page is read there."""
    ARCHITECTURE = None
    READS_MAN_PAGE = True

    @classmethod
    def setUpClass(cls):
        platform = deb.ARCHITECTURES[cls.ARCHITECTURE][1]
        cls.path = archive(f"_{cls.ARCHITECTURE}.deb")
        cls.tarball = archive(f"-linux-{platform}.tar.gz")
        cls.label = os.path.basename(cls.tarball)[len("fxtally-"):
                                                  -len(f"-linux-{platform}.tar.gz")]
        cls.scratch = tempfile.mkdtemp(prefix="fxtally-deb-")
        cls.tree = os.path.join(cls.scratch, "tree")
        subprocess.run(["dpkg-deb", "-R", cls.path, cls.tree], check=True)
        with tarfile.open(cls.tarball) as tar:
            cls.tar_program = tar.extractfile(tar.getmember(
                os.path.basename(cls.tarball)[:-len(".tar.gz")] + "/fxtally")).read()
            cls.epoch = tar.getmembers()[0].mtime
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", cls.path], capture_output=True,
                              check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            cls.members = tar.getmembers()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.path, name], capture_output=True,
                              text=True, check=True).stdout.strip()

    def read(self, path):
        with open(os.path.join(self.tree, path), "rb") as f:
            return f.read()

    def test_name_and_version_come_from_the_label(self):
        version = deb.debian_version(self.label)
        self.assertEqual((self.field("Package"), self.field("Version"), self.field("Architecture")),
                         ("fxtally", version, self.ARCHITECTURE))
        self.assertEqual(os.path.basename(self.path), f"fxtally_{version}_{self.ARCHITECTURE}.deb")

    def test_entries_owner_modes_and_times(self):
        self.assertEqual([m.name for m in self.members], [
            ".", "./usr", "./usr/bin", "./usr/bin/fxtally", "./usr/share", "./usr/share/doc",
            "./usr/share/doc/fxtally", "./usr/share/doc/fxtally/changelog.gz",
            "./usr/share/doc/fxtally/copyright", "./usr/share/lintian",
            "./usr/share/lintian/overrides", "./usr/share/lintian/overrides/fxtally",
            "./usr/share/man", "./usr/share/man/man1", "./usr/share/man/man1/fxtally.1.gz"])
        for m in self.members:
            self.assertEqual((m.uid, m.gid, m.uname, m.gname), (0, 0, "root", "root"), m.name)
            self.assertEqual(m.mtime, self.epoch, m.name)
            executable = m.isdir() or m.name == "./usr/bin/fxtally"
            self.assertEqual(m.mode, 0o755 if executable else 0o644, m.name)

    def test_files_are_the_archives_and_the_sources(self):
        self.assertEqual(self.read("usr/bin/fxtally"), self.tar_program)
        for name in ("usr/share/man/man1/fxtally.1.gz", "usr/share/doc/fxtally/changelog.gz"):
            compressed = self.read(name)
            self.assertEqual((compressed[3], compressed[4:8]), (0, b"\0\0\0\0"),
                             f"{name}: gzip header with a name or time")
        self.assertEqual(gzip.decompress(self.read("usr/share/man/man1/fxtally.1.gz")),
                         source_file("doc/fxtally.1"))
        sums = {}
        for line in self.read("DEBIAN/md5sums").decode().splitlines():
            digest, path = line.split("  ", 1)
            sums[path] = digest
        self.assertEqual(sums, {m.name[2:]: hashlib.md5(self.read(m.name[2:])).hexdigest()
                                for m in self.members if m.isfile()})

    def test_changelog_names_this_version(self):
        changelog = os.path.join(self.scratch, "changelog")
        with open(changelog, "wb") as f:
            f.write(gzip.decompress(self.read("usr/share/doc/fxtally/changelog.gz")))
        parsed = subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"],
                                capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(parsed, self.field("Version"))

    def test_depends_on_nothing(self):
        # The program is static-pie: it installs on every Debian and Ubuntu release.
        control = self.read("DEBIAN/control").decode()
        self.assertNotRegex(control, r"(?m)^(Pre-)?Depends:")

    def test_copyright_is_machine_readable_and_names_every_piece(self):
        path = os.path.join(self.tree, "usr/share/doc/fxtally/copyright")
        # Debian's parser (python3-debian) is a module of Debian's own Python.
        parsed = json.loads(subprocess.run(["/usr/bin/python3", "-c", PARSE_COPYRIGHT, path],
                                           capture_output=True, text=True, check=True).stdout)
        self.assertEqual(parsed["files"][0], [["*"], "Apache-2.0"])
        for files, licence in parsed["files"]:
            self.assertTrue(parsed["licences"].get(licence), f"{files}: no text of {licence}")
        text = self.read("usr/share/doc/fxtally/copyright").decode()
        for name in set(re.findall(r"/usr/share/common-licenses/([\w.+-]+)\.", text)):
            self.assertTrue(os.path.isfile(f"/usr/share/common-licenses/{name}"), name)
        for component, _, where in deb.notices.table(source_file(deb.notices.NOTICES).decode()):
            if where in ("both programs", "fxtally"):
                self.assertIn(component.rsplit(" ", 1)[1], text, component)

    def test_lintian_finds_nothing_to_fix(self):
        # --show-overrides would fail it on the overridden tags too.
        result = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-info",
                                 self.path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # An override that nothing needs any more goes, so that the remaining ones stay true.
        self.assertNotRegex(result.stdout, r"(?m)^[EW]: |unused-override", result.stdout)

    def test_installs_runs_and_removes_without_a_trace(self):
        for system, lower in self.systems():
            with self.subTest(system):
                self.check_throwaway_install(lower)

    def check_throwaway_install(self, lower):
        work = tempfile.mkdtemp(dir=self.scratch)
        out = os.path.join(work, "install")
        layers = os.path.join(work, "layers")
        os.mkdir(out)
        os.mkdir(layers)
        result = subprocess.run(["unshare", "--mount", "--net", "--propagation", "private",
                                 "sh", "-ec", THROWAWAY_INSTALL, "sh", layers, self.path, out,
                                 lower, "yes" if self.READS_MAN_PAGE else "no",
                                 os.path.join(SOURCE, "tools", "root", "emulation.sh")],
                                capture_output=True, text=True, timeout=600)

        def output(name):
            with open(os.path.join(out, name), encoding="utf-8", errors="replace") as f:
                return f.read()

        self.assertEqual(result.returncode, 0, result.stderr + "".join(
            f"\n== {name}\n{output(name)}" for name in sorted(os.listdir(out))))
        self.assertEqual(output("author").encode(), BANNER)
        if self.READS_MAN_PAGE:
            self.assertEqual(output("man-path"), "/usr/share/man/man1/fxtally.1.gz\n")
            self.assertRegex(output("man-page"), r"\AFXTALLY\(1\) .*\n\s*NAME\n\s*fxtally - ")
        for path in ("/usr/bin/fxtally", "/usr/share/man/man1/fxtally.1.gz"):
            self.assertIn(path + "\n", output("installed"))
        self.assertEqual(output("still-installed"), "")
        self.assertEqual(output("package-paths-left"), "")
        left = [path for path in output("changed-files").splitlines()
                if not path.startswith(PACKAGE_MANAGER_STATE)]
        self.assertEqual(left, [], "files left behind outside the package managers' state")


class DebianPackage(DebianPackageChecks, unittest.TestCase):
    ARCHITECTURE = "amd64"

    @staticmethod
    def systems():
        # This system (Debian 12), and Debian 13: the root the programs are built in.
        return (("this system", "/"), ("Debian 13", deb.third_party.release_root()))


class DebianPackageArm64(DebianPackageChecks, unittest.TestCase):
    ARCHITECTURE = "arm64"
    # Its page is doc/fxtally.1, as in the amd64 package whose check reads it with man
    # (test_files_are_the_archives_and_the_sources); man-db under emulation would only add
    # minutes to every fresh root.
    READS_MAN_PAGE = False

    @staticmethod
    def systems():
        # An arm64 root run under emulation, with nothing but debootstrap's minimal system.
        return (("Debian 13 arm64", debian_root("trixie", "arm64")),)


# A system as an overlay over the one in $4 (this one: /) whose changes stay in a scratch tmpfs
# ($1): the package $2 installed with apt as a person would, fxtally run (and man, when $5 is
# "yes"), the package purged. Outputs go to files in $3. No network, and nothing of that system
# changes. $6 sets the CPU that an emulated system runs on.
THROWAWAY_INSTALL = r"""
layers=$1 deb=$2 out=$3 lower=$4 reads_man=$5
. "$6"
mount -t tmpfs fxtally-layers "$layers"
mkdir "$layers/upper" "$layers/work" "$layers/root"
mount -t overlay overlay -o "lowerdir=$lower,upperdir=$layers/upper,workdir=$layers/work" \
  "$layers/root"
mount --rbind /dev "$layers/root/dev"
mount -t proc proc "$layers/root/proc"
in_root() {
  chroot "$layers/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
    DEBIAN_FRONTEND=noninteractive QEMU_CPU="$QEMU_CPU" "$@"
}
cp "$deb" "$layers/root/tmp/fxtally.deb"
in_root apt-get install -y -q /tmp/fxtally.deb >"$out/install" 2>&1
rm "$layers/root/tmp/fxtally.deb"
in_root dpkg-query -L fxtally >"$out/installed"
in_root fxtally -author >"$out/author"
if [ "$reads_man" = yes ]; then
  in_root man -w fxtally >"$out/man-path"
  # The page found, read as a file: man keeps no formatted copy of it in its cache then.
  in_root env MANWIDTH=80 man -l "$(cat "$out/man-path")" >"$out/man-page"
fi
in_root apt-get purge -y -q fxtally >"$out/purge" 2>&1
in_root dpkg-query -W fxtally >"$out/still-installed" 2>/dev/null || true
# The package's paths that the system lacks and the throw-away one still has.
while read -r path; do
  if [ ! -e "$lower$path" ] && [ -e "$layers/root$path" ]; then echo "$path"; fi
done <"$out/installed" >"$out/package-paths-left"
(cd "$layers/upper" && find . ! -type d | cut -c3- | sort) >"$out/changed-files"
"""
# Prints {"files": [[patterns, licence]], "licences": {name: text}} of a copyright file;
# strict parsing fails on anything the machine-readable format does not allow.
PARSE_COPYRIGHT = r"""
import json, sys
from debian.copyright import Copyright, FilesParagraph, LicenseParagraph
with open(sys.argv[1], encoding="utf-8") as f:
    paragraphs = list(Copyright(f, strict=True).all_paragraphs())
print(json.dumps({
    "files": [[list(p.files), p.license.synopsis] for p in paragraphs
              if isinstance(p, FilesParagraph)],
    "licences": {p.license.synopsis: p.license.text for p in paragraphs
                 if isinstance(p, LicenseParagraph)}}))
"""
# What dpkg, apt and man-db's trigger keep of an install and a purge.
PACKAGE_MANAGER_STATE = ("var/lib/dpkg/", "var/lib/apt/", "var/cache/apt/", "var/cache/man/",
                         "var/cache/debconf/", "var/log/")


if __name__ == "__main__":
    unittest.main(verbosity=2)
