"""The release's Linux programs in Debian roots (tools/root/debian_root.sh): unpacked from
their archives and run there; and a whole quote run by the test-only run program linked in the
release program's build folder, against the local HTTPS server. The x86-64 program runs in the
Debian 13 root it was built in and in a bare Debian 13 one, the aarch64 program in a bare arm64
Debian 13 root under emulation: Debian's qemu-user-static, registered with the kernel's
binfmt_misc here (a machine that cannot fails). (static_checks.py runs them in empty roots.)
And the roots' tools: a suite the mirror lacks is named with the way to another mirror, a run
leaves the root as it was, and stops when its network cannot be set.

Usage: roots_checks.py DIST RELEASE_BUILD RELEASE_AARCH64_BUILD [unittest arguments]   as root
       (each RELEASE_BUILD holds fxtally_local_run)

Every run is in a network namespace with only the loopback interface (tools/root/in_root.sh).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

DIST = os.path.abspath(sys.argv.pop(1))
RELEASE_BUILD = os.path.abspath(sys.argv.pop(1))
RELEASE_AARCH64_BUILD = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROOTS = os.path.join(SOURCE, "tools", "root")
sys.path.insert(0, os.path.join(SOURCE, "tools", "release"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import third_party  # noqa: E402
import linux_archive  # noqa: E402
from expected_output import BANNER, USAGE_LINES, is_failed_request  # noqa: E402
from linux_archive import register_emulation  # noqa: E402

# The root the programs are built in, and Debian 13 as debootstrap makes it, with nothing
# added (tools/root/trixie-run.packages).
ROOT_NAMES = (third_party.RELEASE_ROOT, "trixie-run")


USAGE = b"Usage of ./fxtally:\n" + USAGE_LINES
# The auxiliary vector's entry of the CPU's features, and arm64's bit for the ARMv8.1 atomics.
AT_HWCAP, HWCAP_ATOMICS = 16, 1 << 8


def root_of(name, architecture=None):
    """The root of a list: this machine's architecture, or an emulated one."""
    return subprocess.run([os.path.join(ROOTS, "debian_root.sh"), name,
                           *([architecture] if architecture else [])],
                          capture_output=True, text=True, check=True).stdout.strip()


def in_root(root, binds, *command, kind="--read-only", env=None):
    options = [option for folder in binds for option in (kind, folder)]
    return subprocess.run([os.path.join(ROOTS, "in_root.sh"), root, *options, "--", *command],
                          capture_output=True, timeout=600, env=env)


class ReleaseProgramInRoots(unittest.TestCase):
    # The archive's platform, the roots and their architecture (None: this machine's).
    PLATFORM, ROOTS, ARCHITECTURE = "x86_64", ROOT_NAMES, None

    @classmethod
    def setUpClass(cls):
        cls.unpacked, cls.folder = linux_archive.unpack(DIST, cls.PLATFORM, "fxtally-roots-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def run_in(self, root, *args):
        # From its folder, as ./fxtally: the usage names the program as it was started.
        return in_root(root, [self.folder], "sh", "-c", 'cd "$1" && shift && exec ./fxtally "$@"',
                       "sh", self.folder, *args)

    def test_banner_usage_and_failure_line(self):
        for name in self.ROOTS:
            root = root_of(name, self.ARCHITECTURE)
            with self.subTest(name):
                runs = {args: self.run_in(root, *args) for args in (("-author",), ("-h",), ())}
                got = {args: (r.returncode, r.stdout, r.stderr) for args, r in runs.items()}
                self.assertEqual(got[("-author",)], (0, BANNER, b""))
                self.assertEqual(got[("-h",)], (0, b"", USAGE))
                # No network but the loopback: the quote run fails to resolve the bank's host.
                self.assertEqual(got[()][:2], (0, b""))
                self.assertTrue(is_failed_request(got[()][2]), got[()][2])


class QuoteRunInTheReleaseRoot(unittest.TestCase):
    def test_example_table_and_client_hello(self):
        result = in_root(root_of(ROOT_NAMES[0]), [SOURCE, RELEASE_BUILD], "python3",
                         os.path.join(SOURCE, "tests", "roots", "quote_run.py"), RELEASE_BUILD)
        self.assertEqual(result.returncode, 0, (result.stdout + result.stderr).decode())


class Aarch64ProgramInArm64Roots(ReleaseProgramInRoots):
    PLATFORM, ROOTS, ARCHITECTURE = "aarch64", ("trixie",), "arm64"

    @classmethod
    def setUpClass(cls):
        register_emulation()
        super().setUpClass()

    def test_the_emulated_cpu_is_armv8_0(self):
        # A Cortex-A72 (tools/root/emulation.sh): without the large-system atomics of ARMv8.1
        # (HWCAP_ATOMICS), which qemu's default CPU has, so the runs above needed none of them.
        for name in self.ROOTS:
            with self.subTest(name):
                result = in_root(root_of(name, self.ARCHITECTURE), [], "od", "-An", "-tu8",
                                 "-v", "/proc/self/auxv")
                self.assertEqual(result.returncode, 0, result.stderr)
                words = [int(word) for word in result.stdout.split()]
                hwcap = dict(zip(words[::2], words[1::2]))[AT_HWCAP]
                self.assertEqual(hwcap & HWCAP_ATOMICS, 0, f"AT_HWCAP {hwcap:#x}")


class Aarch64QuoteRunInAnArm64Root(unittest.TestCase):
    def test_example_table_and_client_hello(self):
        # The server on this machine, not emulated: its Python under emulation can be slower
        # than the program's time limit on a busy machine. Both in one network namespace with
        # only the loopback interface.
        register_emulation()
        result = subprocess.run(
            ["unshare", "--net", "sh", "-ec", 'ip link set lo up && exec "$@"', "sh",
             sys.executable, os.path.join(SOURCE, "tests", "roots", "quote_run.py"),
             RELEASE_AARCH64_BUILD, root_of("trixie", "arm64")],
            capture_output=True, timeout=600)
        self.assertEqual(result.returncode, 0, (result.stdout + result.stderr).decode())


class TheRootMaker(unittest.TestCase):
    def test_a_suite_the_mirror_lacks_names_the_variable_for_another_mirror(self):
        # A mirror without the root's Debian, as the main ones will be once it has moved to
        # the archive of old releases; on this machine's disk, for no test reaches another host.
        with tempfile.TemporaryDirectory() as work:
            mirror = os.path.join(work, "debian")
            os.makedirs(os.path.join(mirror, "dists"))
            env = dict(os.environ, FXTALLY_DEPS_CACHE=os.path.join(work, "cache"),
                       FXTALLY_ROOT_MIRROR=f"file://{mirror}")
            result = subprocess.run([os.path.join(ROOTS, "debian_root.sh"), ROOT_NAMES[0]],
                                    capture_output=True, text=True, env=env, timeout=60)
            made = os.listdir(os.path.join(work, "cache"))
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertIn(f"dists/{ROOT_NAMES[0].split('-')[0]}/Release", result.stderr)
        self.assertIn("archive of old releases", result.stderr)
        self.assertIn("FXTALLY_ROOT_MIRROR=URL", result.stderr)
        self.assertEqual([name for name in made if not name.endswith(".lock")], [])


class TheRootRunner(unittest.TestCase):
    def test_a_run_leaves_the_root_as_it_was(self):
        root = root_of(ROOT_NAMES[0])
        with tempfile.TemporaryDirectory(dir="/var/tmp") as bound:
            # The root has no folder at the bound path: one is made to bind at.
            result = in_root(root, [bound], "sh", "-c", 'echo x >/root/written && echo y >"$1/out"',
                             "sh", bound, kind="--bind")
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertTrue(os.path.isfile(os.path.join(bound, "out")))
            left = [path for path in (os.path.join(root, "root", "written"), root + bound)
                    if os.path.lexists(path)]
            self.assertEqual(left, [])

    def test_a_loopback_that_cannot_be_set_stops_the_run(self):
        with tempfile.TemporaryDirectory() as tools:
            with open(os.path.join(tools, "ip"), "w") as f:
                f.write("#!/bin/sh\nexit 1\n")
            os.chmod(os.path.join(tools, "ip"), 0o755)
            env = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}")
            result = in_root(root_of(ROOT_NAMES[0]), [], "echo", "ran", env=env)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"loopback", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
