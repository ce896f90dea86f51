"""The signed apt repository (tools/release/apt_repo.py) as its users meet it, in two Debian 13
roots (tools/root/debian_root.sh), each against a web server on the loopback
address of a network namespace of its own; and its index for each architecture of the release.

Usage: apt_repo_checks.py DIST [unittest arguments]   as root

In a throw-away overlay of each root: the keyring and the .sources file put where the README
says, `apt-get update` and `apt-get install fxtally`, then `fxtally -author`; a later version
published into the same tree, and `apt-get upgrade` takes it; a changed Packages file and a
tree signed by another key refused by `apt-get update`; the package purged without a trace.
The keys are made here, in a throw-away GnuPG home.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

DIST = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
APT_REPO = os.path.join(SOURCE, "tools", "release", "apt_repo.py")
ROOTS = os.path.join(SOURCE, "tools", "root")
sys.path.insert(0, os.path.join(SOURCE, "tools", "release"))
import third_party  # noqa: E402
# The release's own root and a bare Debian 13 (tools/root/trixie-run.packages).
ROOT_NAMES = (third_party.RELEASE_ROOT, "trixie-run")
PORT = 8080  # in a network namespace of the test's own: nothing else listens there
URL = f"http://127.0.0.1:{PORT}/"
with open(os.path.join(SOURCE, "tests", "data", "banner.txt"), "rb") as banner_file:
    BANNER = banner_file.read()


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, check=True, **kwargs).stdout


def make_keys():
    """The publisher's Ed25519 key and another one; their fingerprints."""
    fingerprints = []
    for name in ("publisher", "someone else"):
        email = f"{name.replace(' ', '-')}@example.invalid"
        run("gpg", "--batch", "--quiet", "--passphrase", "", "--quick-gen-key",
            f"{name} <{email}>", "ed25519", "sign", "0")
        listing = run("gpg", "--with-colons", "--list-secret-keys", email)
        fingerprints.append(re.search(r"^fpr:+([0-9A-F]{40}):", listing, re.M)[1])
    return fingerprints


def later_package(package, out):
    """A copy of PACKAGE with a later version (the same one with '+1'), in the folder OUT."""
    tree = tempfile.mkdtemp()
    try:
        run("dpkg-deb", "-R", package, tree)
        control = os.path.join(tree, "DEBIAN", "control")
        with open(control, encoding="utf-8") as f:
            text = f.read()
        version = re.search(r"^Version: (\S+)$", text, re.M)[1]
        with open(control, "w", encoding="utf-8") as f:
            f.write(text.replace(f"Version: {version}\n", f"Version: {version}+1\n"))
        os.makedirs(out, exist_ok=True)
        run("dpkg-deb", "--root-owner-group", "-Zxz", "-b", tree, out)
        return f"{version}+1"
    finally:
        shutil.rmtree(tree)


def setUpModule():
    global SCRATCH, KEY, OTHER_KEY, LATER, LATER_VERSION
    SCRATCH = tempfile.mkdtemp(prefix="fxtally-apt-repo-")
    os.environ["GNUPGHOME"] = os.path.join(SCRATCH, "gnupg")
    os.mkdir(os.environ["GNUPGHOME"], 0o700)
    KEY, OTHER_KEY = make_keys()
    amd64 = [p for p in glob.glob(os.path.join(DIST, "*.deb")) if p.endswith("_amd64.deb")]
    if len(amd64) != 1:
        raise AssertionError(f"{DIST} holds the amd64 packages {amd64}")
    LATER = os.path.join(SCRATCH, "later")
    LATER_VERSION = later_package(amd64[0], LATER)


def tearDownModule():
    subprocess.run(["gpgconf", "--kill", "all"], capture_output=True)
    shutil.rmtree(SCRATCH, ignore_errors=True)


def root_of(name):
    return run(os.path.join(ROOTS, "debian_root.sh"), name).strip()


class BothArchitectures(unittest.TestCase):
    def test_the_index_of_each_architecture_holds_its_package(self):
        # apt on a 64-bit ARM machine reads binary-arm64: the arm64 package must be there, and
        # the amd64 one only in binary-amd64.
        repo = os.path.join(tempfile.mkdtemp(dir=SCRATCH), "repo")
        run(sys.executable, APT_REPO, "--dist", DIST, "--repo", repo, "--key", KEY, "--url", URL)
        dists = os.path.join(repo, "dists", "stable")
        with open(os.path.join(dists, "Release"), encoding="utf-8") as f:
            self.assertRegex(f.read(), r"(?m)^Architectures: amd64 arm64$")
        for arch in ("amd64", "arm64"):
            with self.subTest(arch):
                with open(os.path.join(dists, "main", f"binary-{arch}", "Packages"),
                          encoding="utf-8") as f:
                    entries = re.findall(r"(?m)^Architecture: (\S+)$", f.read())
                self.assertEqual(entries, [arch])


class AptRepositoryInRoots(unittest.TestCase):
    def test_install_upgrade_refusals_and_purge(self):
        for name in ROOT_NAMES:
            with self.subTest(name):
                self.check_in(root_of(name))

    def check_in(self, root):
        work = tempfile.mkdtemp(dir=SCRATCH)
        repo, out, layers = (os.path.join(work, name) for name in ("repo", "out", "layers"))
        for folder in (out, layers):
            os.mkdir(folder)
        run(sys.executable, APT_REPO, "--dist", DIST, "--repo", repo, "--key", KEY, "--url", URL)
        result = subprocess.run(
            ["unshare", "--mount", "--net", "--propagation", "private", "bash", "-e", "-c",
             SCENARIO, "bash", root, repo, out, layers, LATER, APT_REPO, KEY, OTHER_KEY,
             str(PORT), os.path.join(ROOTS, "in_root.sh")],
            capture_output=True, text=True, timeout=900)

        def output(name):
            path = os.path.join(out, name)
            if not os.path.exists(path):
                return ""
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()

        self.assertEqual(result.returncode, 0, result.stderr + "".join(
            f"\n== {name}\n{output(name)}" for name in sorted(os.listdir(out))))
        first = run("dpkg-deb", "-f", glob.glob(os.path.join(DIST, "*_amd64.deb"))[0],
                    "Version").strip()
        self.assertEqual(output("installed-version"), first, output("install"))
        self.assertEqual(output("author").encode(), BANNER)
        self.assertEqual(output("upgraded-version"), LATER_VERSION, output("upgrade"))
        for case, sign in (("tampered", r"Hash Sum mismatch|File has unexpected size"),
                           ("other-key", r"NO_PUBKEY|not signed|signatures were invalid")):
            self.assertNotEqual(output(f"update-{case}.status"), "0\n", output(f"update-{case}"))
            self.assertRegex(output(f"update-{case}"), sign)
            # Nothing of the refused index reached apt.
            self.assertNotIn("127.0.0.1", output(f"policy-{case}"), case)
        self.assertEqual(output("still-installed"), "")
        self.assertEqual(output("package-paths-left"), "")


# $1 root  $2 repository  $3 outputs  $4 scratch for the overlay  $5 the later .deb's folder
# $6 apt_repo.py  $7 the key  $8 another key  $9 port  $10 in_root.sh
SCENARIO = r"""
root=$1 repo=$2 out=$3 layers=$4 later=$5 apt_repo=$6 key=$7 other_key=$8 port=$9 in_root=${10}
url=http://127.0.0.1:$port/
ip link set lo up
mount -t tmpfs fxtally-layers "$layers"
mkdir "$layers/upper" "$layers/work" "$layers/root" "$layers/served"
mount -t overlay overlay -o "lowerdir=$root,upperdir=$layers/upper,workdir=$layers/work" \
  "$layers/root"
system=$layers/root
python3 -m http.server --bind 127.0.0.1 --directory "$layers/served" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server' EXIT
for _ in $(seq 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break
  sleep 0.1
done
serve() { rm -rf "$layers/served"/*; cp -a "$1"/. "$layers/served"/; }
# The overlay above is this scenario's own throw-away layer: each call sees the last one's writes.
in_system() { "$in_root" "$system" --network --writable -- "$@"; }
apt() { in_system apt-get -q -o Acquire::Retries=0 "$@"; }
# A user who has never updated: apt has only what this source gives it.
fresh_update() {
  rm -rf "$system/var/lib/apt/lists"
  mkdir -p "$system/var/lib/apt/lists/partial"
  status=0; apt update >"$out/update-$1" 2>&1 || status=$?
  echo "$status" >"$out/update-$1.status"
  in_system apt-cache policy fxtally >"$out/policy-$1" 2>&1 || true
}

# What a user does (README): the keyring, the source, then apt. The root's own mirror is left
# out: there is no network here but the loopback.
serve "$repo"
cp "$layers/served/fxtally-archive-keyring.gpg" "$system/usr/share/keyrings/"
cp "$layers/served/fxtally.sources" "$system/etc/apt/sources.list.d/"
: >"$system/etc/apt/sources.list"
apt update >"$out/update" 2>&1
apt install -y fxtally >"$out/install" 2>&1
in_system dpkg-query -W -f='${Version}' fxtally >"$out/installed-version"
in_system fxtally -author >"$out/author"
in_system dpkg-query -L fxtally >"$out/installed"

# A later version published into the same tree.
python3 "$apt_repo" --dist "$later" --repo "$repo" --key "$key" --url "$url" >"$out/publish" 2>&1
serve "$repo"
apt update >"$out/update-later" 2>&1
apt upgrade -y >"$out/upgrade" 2>&1
in_system dpkg-query -W -f='${Version}' fxtally >"$out/upgraded-version"

# A Packages file changed after signing; a tree signed by another key.
tampered=$layers/tampered
cp -a "$repo" "$tampered"
for packages in "$tampered"/dists/stable/main/binary-*/Packages; do
  sed -i 's/^Description: .*/Description: fxtally, changed on the way/' "$packages"
  gzip -n9c "$packages" >"$packages.gz"
done
serve "$tampered"
fresh_update tampered
other=$layers/other
cp -a "$repo" "$other"
rm "$other/fxtally-archive-keyring.gpg"
python3 "$apt_repo" --dist "$later" --repo "$other" --key "$other_key" --url "$url" \
  >"$out/publish-other" 2>&1
serve "$other"
fresh_update other-key

apt purge -y fxtally >"$out/purge" 2>&1
in_system dpkg-query -W fxtally >"$out/still-installed" 2>/dev/null || true
while read -r path; do
  if [ ! -e "$root$path" ] && [ -e "$system$path" ]; then echo "$path"; fi
done <"$out/installed" >"$out/package-paths-left"
"""


if __name__ == "__main__":
    unittest.main(verbosity=2)
