"""The local HTTPS test server (https_test_server.py) for the Python checks of whole programs."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

SUPPORT = os.path.dirname(os.path.abspath(__file__))
# What the pinned build's ClientHello offers: the hybrid group first with two key shares.
HYBRID_HELLO = "groups=11ec,001d,0017,0018,0019 shares=11ec:1216,001d:32 versions=0304,0303 alpn=none"


def make_pki(folder):
    """The test certificates in FOLDER (make_test_pki.sh); the root to trust is root.pem."""
    subprocess.run(["sh", os.path.join(SUPPORT, "make_test_pki.sh"), folder], check=True,
                   stdout=subprocess.DEVNULL)


class Server:
    """The local HTTPS test server playing one scenario; ends with the with-block."""

    def __init__(self, pki, scenario):
        self.logs = tempfile.mkdtemp(prefix="fxtally-https-")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SUPPORT, "https_test_server.py"), self.logs, pki,
             json.dumps(scenario), "--stop-at-stdin-eof"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = str(int(self.process.stdout.readline()))

    def hellos(self):
        """What each connection's ClientHello offered (https_test_server.py's hellos.txt)."""
        return self._log_lines("hellos.txt")

    def server_names(self):
        """The host name each connection's ClientHello asked for."""
        return self._log_lines("server-names.txt")

    def _log_lines(self, name):
        path = os.path.join(self.logs, name)
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        shutil.rmtree(self.logs, ignore_errors=True)
