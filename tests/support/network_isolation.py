"""Keeps a production program off every network in the whole-program checks."""
import shutil
import subprocess


def isolated():
    """The command prefix that cuts a run off from every network (a network namespace of its
    own, with no route out), or None where no namespace can be made."""
    unshare = shutil.which("unshare")
    if not unshare:
        return None
    probe = subprocess.run([unshare, "-rn", "true"], capture_output=True)
    return [unshare, "-rn"] if probe.returncode == 0 else None
