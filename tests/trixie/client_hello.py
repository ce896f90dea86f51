"""A quote run of the built program against the local HTTPS server: its ClientHello must offer
the hybrid group first, with two key shares, as the pinned build's does.

Usage: client_hello.py BUILD   (BUILD holds fxtally_local_run)
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from local_server import HYBRID_HELLO, Server, make_pki  # noqa: E402


def main():
    program = os.path.join(os.path.abspath(sys.argv[1]), "fxtally_local_run")
    with tempfile.TemporaryDirectory() as pki:
        make_pki(pki)
        with Server(pki, {"responses": [{"body": '{"code":0,"data":[]}'}]}) as server:
            run = subprocess.run([program, os.path.join(pki, "root.pem"), server.port],
                                 capture_output=True, timeout=120)
            hellos = server.hellos()
    print(f"ClientHello: {' | '.join(hellos) or 'none'}")
    if run.returncode != 0 or hellos != [HYBRID_HELLO]:
        print(f"client_hello: expected {HYBRID_HELLO} (exit status {run.returncode}, "
              f"stderr {run.stderr.decode(errors='replace')!r})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
