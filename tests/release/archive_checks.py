"""The release archives as a person gets them: unpacked into a temporary folder and run there.

Usage: archive_checks.py DIST [unittest arguments]

Run inside tests/windows/with_wine.sh (one wineserver for all the wine runs). The programs run
only inside a network namespace of their own (unshare -rn); where none can be made, the runs
are skipped and the archives' contents still checked.
"""
import glob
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
from network_isolation import isolated  # noqa: E402

DIST = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

RULE = "-" * 40
BANNER = (
    "welcome to our website https://ratewick.example.com\n"
    f"{RULE}\n软件名称：Ratewick\n腾讯扣扣：0000000\n电子邮箱：hello@ratewick.example.com\n{RULE}\n"
).encode()
USAGE_LINES = b"  -author\n    \t\n"
FAILURE_LINE = re.compile(rb"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
                          + "获取工商银行牌价错误：".encode()
                          + rb'Post "https://papi\.icbc\.com\.cn/exchanges/ns/getLatest": [^\r\n]+\r\n')
EXIT_COMMAND_LINE_ERROR = 2  # src/fxtally/exit_status.h

# What the Linux program may ask the dynamic loader for: the C library, its loader (the
# statically linked libgcc unwinder calls _dl_find_object there) and libm, all of glibc, and
# zlib, which every distribution has. Anything else would have to come with the archive.
LINUX_LIBRARIES = {"libc.so.6", "ld-linux-x86-64.so.2", "libm.so.6", "libz.so.1"}
# The newest glibc symbol version it may need, as README's Install section says.
NEWEST_GLIBC = (2, 36)
# DLLs of every Windows since 7, each with what fxtally.exe takes from it: the core API
# (KERNEL32), the C runtime that mingw-w64 builds against, with the UTF-16 command line
# (msvcrt), sockets (WS2_32), OpenSSL's random numbers (bcrypt), and OpenSSL's report of a
# fatal error: to the event log of a service (ADVAPI32), in a message box on a desktop
# (USER32, which also tells the two apart). No certificate store (CRYPT32), no SHELL32.
WINDOWS_DLLS = {"KERNEL32.dll", "msvcrt.dll", "WS2_32.dll", "bcrypt.dll", "ADVAPI32.dll",
                "USER32.dll"}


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
    cache = os.environ.get("FXTALLY_DEPS_CACHE") or os.path.join(home, ".cache", "fxtally-deps")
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
        self.assertTrue(FAILURE_LINE.fullmatch(quotes.stderr), quotes.stderr)

    def check_no_machine_paths(self):
        with open(os.path.join(self.folder, self.name), "rb") as f:
            program = f.read()
        for path in machine_paths():
            self.assertNotIn(path.encode(), program, f"{self.name} holds {path}")
        # The scratch folders of the dependency builds, wherever the cache was.
        self.assertIsNone(re.search(rb"\.build-(linux|mingw)-", program))


class Checksums(unittest.TestCase):
    def test_sha256sum_accepts_the_list(self):
        # The two archives and the bill of materials (tests/release/sbom_checks.py).
        kinds = (".cdx.json", "-linux-x86_64.tar.gz", "-windows-x86_64.zip")
        self.assertEqual(sorted(next((k for k in kinds if name.endswith(k)), name)
                                for name in listed_archives()), sorted(kinds))
        result = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=DIST,
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class LinuxArchive(unittest.TestCase, Runs):
    @classmethod
    def setUpClass(cls):
        cls.path = archive("-linux-x86_64.tar.gz")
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

    def test_needs_only_glibc_and_zlib(self):
        dynamic = subprocess.run(["readelf", "-d", "-W", self.program], capture_output=True,
                                 text=True, check=True).stdout
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic))
        self.assertTrue({"libc.so.6", "libz.so.1"} <= needed <= LINUX_LIBRARIES, needed)
        self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)")

        symbols = subprocess.run(["readelf", "--dyn-syms", "-W", self.program],
                                 capture_output=True, text=True, check=True).stdout
        versions = {tuple(int(n) for n in v.split("."))
                    for v in re.findall(r"@GLIBC_([0-9.]+)", symbols)}
        self.assertLessEqual(max(versions), NEWEST_GLIBC)

        sections = subprocess.run(["readelf", "-S", "-W", self.program], capture_output=True,
                                  text=True, check=True).stdout
        self.assertNotIn(".symtab", sections, "the program is not stripped")

    def test_runs_from_the_unpacked_folder(self):
        self.check_runs()

    def test_holds_no_path_of_the_build_machine(self):
        self.check_no_machine_paths()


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
        expected = ((major << 16) | minor, patch << 16)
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
