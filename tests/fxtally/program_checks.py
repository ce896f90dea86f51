"""Whole-program checks: run the built fxtally and compare status and both streams exactly.

Usage: program_checks.py PROGRAM ProgramChecks.test_NAME

Every run happens inside a new network namespace (unshare -rn) with no route out, so that not
even a quote run can reach a host. Where namespaces are not allowed, the checks are skipped
(exit status 77).
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from network_isolation import isolated  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
SKIPPED = 77
DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")
with open(os.path.join(DATA, "banner.txt"), "rb") as banner_file:
    BANNER = banner_file.read()
USAGE = b"Usage of ./fxtally:\n  -author\n    \t\n"


ISOLATED = isolated()
GDB = shutil.which("gdb")


def run(*args, invoked_as=None, **kwargs):
    command = [*ISOLATED, invoked_as or PROGRAM, *args]
    return subprocess.run(command, capture_output="stdout" not in kwargs, timeout=30,
                          cwd=os.path.dirname(PROGRAM), **kwargs)


class ProgramChecks(unittest.TestCase):
    def test_banner(self):
        for args in (["-author"], ["--author=T", "x"], ["-author=0", "-author"]):
            result = run(*args)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, BANNER, b""), args)

    def test_usage_names_program_as_invoked(self):
        result = run("-help", invoked_as="./fxtally")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", USAGE))

    def test_command_line_error(self):
        result = run("-author=yes", invoked_as="./fxtally")
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr,
                         b'invalid boolean value "yes" for -author: parse error\n' + USAGE)

    def test_closed_pipe_does_not_kill(self):
        reader, writer = os.pipe()
        os.close(reader)  # every write now fails with a broken pipe
        try:
            result = run("-author", stdout=writer, stderr=subprocess.PIPE)
        finally:
            os.close(writer)
        self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_full_device_is_ignored(self):
        with open("/dev/full", "wb") as full:
            result = run("-author", stdout=full, stderr=subprocess.PIPE)
        self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_banner_and_command_line_errors_start_no_tls(self):
        # Breakpoints on the start-up functions of libcurl and OpenSSL, linked statically or
        # not: a run that never starts them hits none.
        starts = ["curl_global_init", "OPENSSL_init_ssl", "OPENSSL_init_crypto"]

        def started(*args):
            command = [*ISOLATED, GDB, "-nx", "-batch", "-ex", "set breakpoint pending on"]
            for function in starts:  # print and go on, in whichever order they come
                command += ["-ex", f'dprintf {function},"fxtally-probe {function}\\n"']
            command += ["-ex", "run", "--args", PROGRAM, *args]
            result = subprocess.run(command, capture_output=True, timeout=60,
                                    cwd=os.path.dirname(PROGRAM))
            hits = re.findall(rb"^fxtally-probe (\w+)$", result.stdout, re.MULTILINE)
            return sorted({hit.decode() for hit in hits})

        if GDB is None:
            self.skipTest("gdb is not installed")
        for args in (["-author"], ["-x"], ["-h"]):
            self.assertEqual(started(*args), [], args)
        # The same probe does see a quote run start them (it fails for want of a network).
        self.assertIn("curl_global_init", started())

    def test_quote_run_without_network_prints_the_failure_line(self):
        result = run()
        self.assertEqual((result.returncode, result.stdout), (0, b""))
        line = re.compile(rb'\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} '
                          rb'\xe8\x8e\xb7\xe5\x8f\x96\xe5\xb7\xa5\xe5\x95\x86\xe9\x93\xb6\xe8\xa1\x8c'
                          rb'\xe7\x89\x8c\xe4\xbb\xb7\xe9\x94\x99\xe8\xaf\xaf\xef\xbc\x9a'
                          rb'Post "https://papi\.icbc\.com\.cn/exchanges/ns/getLatest": [^\r\n]+\r\n')
        self.assertRegex(result.stderr, line)
        self.assertTrue(line.fullmatch(result.stderr), result.stderr)


if __name__ == "__main__":
    if ISOLATED is None:
        print("skipped: no network namespace can be made here (unshare -rn), and the program "
              "must not run where it could reach a host")
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
