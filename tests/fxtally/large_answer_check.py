"""Quote runs of large answers, printed in little more memory than the answer itself:
- a million empty records (3 MB), a table of a million empty rows. Kept decoded, each record
  and its row once cost some 600 bytes, 600 MB in all;
- 40 MB of records with long texts, gzip-coded and so without a declared length: a body that
  grew by doubling held two copies of itself for a moment, up to twice the answer.

Usage: large_answer_check.py LOCAL_RUN_PROGRAM
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import crowded_certificate  # noqa: E402
from expected_output import expected  # noqa: E402
from local_server import Server, make_pki  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
RECORDS = 1_000_000
# A normal quote run peaks at about 7 MiB. The bounds catch records held decoded (hundreds of
# MiB here) and a body held twice, not a slower or slightly larger run.
PEAK_BOUND_KIB = 64 * 1024
ABOVE_THE_BODY_KIB = 16 * 1024
# The widths of an empty row: the labels', the seventh text one space.
EMPTY_ROW = b"|      |      |            |            |            |            |          |"


class LargeAnswer(unittest.TestCase):
    def test_a_million_empty_records_in_little_memory(self):
        folder = tempfile.mkdtemp(prefix="fxtally-large-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        make_pki(folder)
        body = os.path.join(folder, "answer.json")
        with open(body, "wb") as f:
            f.write(b'{"code":0,"data":[' + b",".join([b"{}"] * RECORDS) + b"]}")
        with Server(folder, {"responses": [{"body_file": body}]}) as server:
            run = crowded_certificate.run_measured(
                [PROGRAM, os.path.join(folder, "root.pem"), server.port])
        print(f"{os.path.getsize(body)} bytes of answer: ended in {run.seconds:.2f} s, "
              f"peak {run.peak_kib} KiB")
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        lines = run.stdout.split(b"\n")
        header = expected("empty_table.txt").split(b"\n")[:3]
        notes = expected("notes.txt").split(b"\n")
        self.assertEqual(lines[:3], header)
        self.assertEqual(lines[3:3 + RECORDS], [EMPTY_ROW] * RECORDS)
        self.assertEqual(lines[3 + RECORDS:], [header[0]] + notes)
        self.assertLess(run.peak_kib, PEAK_BOUND_KIB)

    def test_a_gzip_answer_of_40_megabytes_is_held_once(self):
        folder = tempfile.mkdtemp(prefix="fxtally-large-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        make_pki(folder)
        text = "美元 USD 711.50 " * 4096
        record = ('{"currencyCHName":"%s","currencyENName":"USD"}' % text).encode()
        count = 40_000_000 // len(record)
        body = os.path.join(folder, "answer.json")
        with open(body, "wb") as f:
            f.write(b'{"code":0,"data":[' + b",".join([record] * count) + b"]}")
        size_kib = os.path.getsize(body) // 1024
        with Server(folder, {"responses": [{"body_file": body, "gzip": True}]}) as server:
            run = crowded_certificate.run_measured(
                [PROGRAM, os.path.join(folder, "root.pem"), server.port])
        print(f"{size_kib} KiB of answer, gzip-coded: ended in {run.seconds:.2f} s, "
              f"peak {run.peak_kib} KiB")
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(run.stdout.count(b"\n"), 4 + count + 3)
        self.assertLess(run.peak_kib, size_kib + ABOVE_THE_BODY_KIB)


if __name__ == "__main__":
    unittest.main(verbosity=2)
