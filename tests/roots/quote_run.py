"""A quote run of the built program against the local HTTPS server, inside a Debian root (or
anywhere): the example answer's table and notes byte for byte, and a ClientHello that offers
the hybrid group first, with two key shares, as the pinned build's does.

Usage: quote_run.py BUILD [ROOT]   (BUILD holds fxtally_local_run)

With ROOT the server runs here and the program in that Debian root (tools/root/in_root.sh), in
this network namespace, which the caller makes with only the loopback interface: an emulated
program (another architecture's root) then meets a server of this machine's speed.
"""
import os
import subprocess
import sys
import tempfile

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IN_ROOT = os.path.join(os.path.dirname(TESTS), "tools", "root", "in_root.sh")
sys.path.insert(0, os.path.join(TESTS, "support"))
from local_server import HYBRID_HELLO, Server, make_pki  # noqa: E402


def read(name):
    with open(os.path.join(TESTS, "data", name), "rb") as f:
        return f.read()


def main():
    build = os.path.abspath(sys.argv[1])
    program = os.path.join(build, "fxtally_local_run")
    scenario = {"responses": [{"gzip": True, "body": read("example_answer.json").decode()}]}
    expected = (0, read("example_table.txt") + read("notes.txt"), b"", [HYBRID_HELLO])
    with tempfile.TemporaryDirectory() as pki:
        make_pki(pki)
        with Server(pki, scenario) as server:
            command = [program, os.path.join(pki, "root.pem"), server.port]
            if len(sys.argv) > 2:
                command = [IN_ROOT, sys.argv[2], "--network", "--read-only", build,
                           "--read-only", pki, "--", *command]
            run = subprocess.run(command, capture_output=True, timeout=120)
            hellos = server.hellos()
    print(f"ClientHello: {' | '.join(hellos) or 'none'}")
    got = (run.returncode, run.stdout, run.stderr, hellos)
    if got != expected:
        for what, value, wanted in zip(("exit status", "stdout", "stderr", "ClientHello"),
                                       got, expected):
            if value != wanted:
                print(f"quote_run: {what} {value!r}, expected {wanted!r}", file=sys.stderr)
        return 1
    print("quote_run: the example table, byte for byte")
    return 0


if __name__ == "__main__":
    sys.exit(main())
