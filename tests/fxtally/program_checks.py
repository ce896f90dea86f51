"""Whole-program checks: run the built fxtally and compare status and both streams exactly."""
import os
import re
import subprocess
import sys
import unittest

PROGRAM = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
RULE = "-" * 40
BANNER = (
    "welcome to our website https://ratewick.example.com\n"
    f"{RULE}\n软件名称：Ratewick\n腾讯扣扣：0000000\n电子邮箱：hello@ratewick.example.com\n{RULE}\n"
).encode()


def run(*args, invoked_as=None, **kwargs):
    command = [invoked_as or PROGRAM, *args]
    return subprocess.run(command, capture_output="stdout" not in kwargs, timeout=30,
                          cwd=os.path.dirname(PROGRAM), **kwargs)


class ProgramChecks(unittest.TestCase):
    def test_banner(self):
        for args in (["-author"], ["--author=T", "x"], ["-author=0", "-author"]):
            result = run(*args)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, BANNER, b""), args)

    def test_usage_names_program_as_invoked(self):
        result = run("-help", invoked_as="./fxtally")
        self.assertEqual((result.returncode, result.stdout), (0, b""))
        self.assertEqual(result.stderr, b"Usage of ./fxtally:\n  -author\n    \t\n")

    def test_command_line_error(self):
        result = run("-author=yes", invoked_as="./fxtally")
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(
            result.stderr,
            b'invalid boolean value "yes" for -author: parse error\n'
            b"Usage of ./fxtally:\n  -author\n    \t\n")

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
        # The loader reports each of the program's own calls into a library when it first
        # binds it; a run that never starts libcurl or OpenSSL binds none of theirs.
        def bound_tls_symbols(*args):
            env = dict(os.environ, LD_DEBUG="bindings")
            result = run(*args, env=env)
            own = re.compile(rf"binding file {re.escape(PROGRAM)} \[0\] to \S*(libcurl|libssl|libcrypto)")
            return [line for line in result.stderr.decode(errors="replace").splitlines()
                    if own.search(line)]

        for args in (["-author"], ["-x"], ["-h"]):
            self.assertEqual(bound_tls_symbols(*args), [], args)
        # The same probe does see a quote run start libcurl (no network needed: it fails later).
        self.assertTrue(any("curl_global_init" in line for line in bound_tls_symbols()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
