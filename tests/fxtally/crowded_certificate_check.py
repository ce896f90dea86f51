"""A quote run against a server whose chain holds an intermediate that crowds its CRL
distribution points with names relative to a large issuer name
(tests/support/crowded_certificate.py): the run must end with the usual verification failure
within the client's time limit and in little memory.

Usage: crowded_certificate_check.py LOCAL_RUN_PROGRAM HANDSHAKE_SERVER
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import crowded_certificate  # noqa: E402
from expected_output import FAILURE_LINE  # noqa: E402
from local_server import make_pki  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
SERVER = os.path.abspath(sys.argv.pop(1))
REFUSED = (b'Post "https://papi.icbc.com.cn/exchanges/ns/getLatest": '
           b"SSL certificate problem: unable to get local issuer certificate")


class CrowdedCertificate(unittest.TestCase):
    def test_refused_quickly_and_in_little_memory(self):
        pki = tempfile.mkdtemp(prefix="fxtally-crowded-")
        self.addCleanup(shutil.rmtree, pki, ignore_errors=True)
        make_pki(pki)
        crowded_certificate.make(pki)
        with crowded_certificate.ChainServer(SERVER, pki) as server:
            run = crowded_certificate.run_measured(
                [PROGRAM, os.path.join(pki, "root.pem"), server.port])
        print(f"ended in {run.seconds:.2f} s, peak {run.peak_kib} KiB")
        self.assertEqual((run.returncode, run.stdout), (0, b""))
        match = FAILURE_LINE.fullmatch(run.stderr)
        self.assertIsNotNone(match, run.stderr)
        self.assertEqual(match.group(1), REFUSED)
        self.assertLess(run.seconds, crowded_certificate.TIME_LIMIT_SECONDS)
        self.assertLess(run.peak_kib, crowded_certificate.PEAK_BOUND_KIB)


if __name__ == "__main__":
    unittest.main(verbosity=2)
