"""A certificate chain that costs a careless X.509 stack memory before any signature is checked,
and a way to run a program while measuring its peak memory.

The server sends a leaf for papi.icbc.com.cn and the intermediate CA that signed it; a root that
no client trusts signed the intermediate, and its name has ISSUER_RDNS parts. The intermediate's
CRL distribution points extension has POINTS points, each with a name relative to that issuer.
A stack that resolves every such name copies the issuer's name once a point, hundreds of MiB,
while it looks for the leaf's issuer. The client must refuse the chain with the usual
verification failure, quickly and in little memory.
"""
import os
import subprocess
import tempfile
import time

ISSUER_RDNS = 1000
POINTS = 3000
CHAIN, KEY = "crowded_crl_points_chain.pem", "crowded_crl_points.key"
# A normal quote run peaks at about 7 MiB on Linux, and so does this refused one; resolving the
# names above took an unpatched OpenSSL 420 MiB and 13 s. The bound sits many times above the
# one and many times below the other: it catches the fault, not a slower run.
PEAK_BOUND_KIB = 64 * 1024
# The client's own time limit for a whole run.
TIME_LIMIT_SECONDS = 5.0

CONFIG = """[req]
distinguished_name = dn
[dn]
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign
[crowded]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign
crlDistributionPoints = {points}
[point]
relativename = relative
[relative]
CN = crl
[leaf]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:papi.icbc.com.cn
"""


def make(folder):
    """Writes CHAIN and KEY into FOLDER (the test PKI's folder) with the openssl command line."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def signed(key, subject, issuer, extensions, out):
        openssl("req", "-new", "-key", key, "-subj", subject, "-config", "crowded.cnf",
                "-out", "crowded.csr")
        openssl("x509", "-req", "-in", "crowded.csr", "-CA", f"{issuer}.pem", "-CAkey",
                f"{issuer}.key", "-set_serial", "7", "-days", "30", "-extfile", "crowded.cnf",
                "-extensions", extensions, "-out", out)

    with open(os.path.join(folder, "crowded.cnf"), "w", encoding="ascii") as f:
        f.write(CONFIG.format(points=", ".join(["point"] * POINTS)))
    for key in ("crowded_root.key", "crowded_ca.key", KEY):
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key)
    root = "/CN=fxtally untrusted root" + "".join(f"/OU={i}" for i in range(ISSUER_RDNS))
    openssl("req", "-x509", "-new", "-key", "crowded_root.key", "-subj", root, "-days", "30",
            "-config", "crowded.cnf", "-extensions", "root", "-out", "crowded_root.pem")
    signed("crowded_ca.key", "/CN=fxtally crowded CA", "crowded_root", "crowded", "crowded_ca.pem")
    signed(KEY, "/CN=papi.icbc.com.cn", "crowded_ca", "leaf", "crowded_leaf.pem")
    with open(os.path.join(folder, CHAIN), "wb") as chain:
        for part in ("crowded_leaf.pem", "crowded_ca.pem"):
            with open(os.path.join(folder, part), "rb") as f:
                chain.write(f.read())


class ChainServer:
    """The project's handshake_server presenting CHAIN from FOLDER, for the with-block: an
    OpenSSL without the patch would pay for the intermediate at every handshake."""

    def __init__(self, program, folder):
        self.process = subprocess.Popen(
            [program, os.path.join(folder, CHAIN), os.path.join(folder, KEY)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.port = str(int(self.process.stdout.readline()))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


class MeasuredRun:
    def __init__(self, returncode, stdout, stderr, seconds, peak_kib):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr
        self.seconds, self.peak_kib = seconds, peak_kib


def run_measured(command, timeout=60, **kwargs):
    """Runs COMMAND to its end: its status, both streams, wall time and peak resident memory.
    GNU time reads the peak: a process that Python started itself would count Python's own
    pages from before its exec."""
    with tempfile.NamedTemporaryFile(mode="r") as peak:
        started = time.monotonic()
        run = subprocess.run(["time", "-f", "%M", "-o", peak.name, *command],
                             capture_output=True, timeout=timeout, **kwargs)
        seconds = time.monotonic() - started
        # The last line: a failed command's status line comes before it.
        peak_kib = int(peak.read().split()[-1])
    return MeasuredRun(run.returncode, run.stdout, run.stderr, seconds, peak_kib)
