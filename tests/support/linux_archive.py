"""The release's Linux archives for the checks that run their programs (tests/roots/)."""
import os
import subprocess
import tarfile
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def unpack(dist, platform, prefix):
    """Unpacks the one Linux archive of `platform` (x86_64, aarch64) in `dist` into a new folder,
    readable by all; returns (that folder, the archive's folder in it)."""
    archives = [n for n in os.listdir(dist) if n.endswith(f"-linux-{platform}.tar.gz")]
    if len(archives) != 1:
        raise AssertionError(f"{dist} holds the Linux archives {archives}")
    unpacked = tempfile.mkdtemp(prefix=prefix)
    with tarfile.open(os.path.join(dist, archives[0])) as tar:
        tar.extractall(unpacked)
    os.chmod(unpacked, 0o755)
    return unpacked, os.path.join(unpacked, archives[0][:-len(".tar.gz")])


def register_emulation():
    """arm64 programs run here from now on, or the check fails saying why the machine cannot."""
    result = subprocess.run([os.path.join(SOURCE, "tools", "root", "register_emulation.sh"),
                             "arm64"], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
