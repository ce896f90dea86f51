"""Adds the Debian packages of a release to an apt repository tree and signs the tree: a folder
that exists is kept and extended, a new one is started. The tree is ready to copy to any
static web host.

Usage: apt_repo.py --dist DIST --repo FOLDER --key KEY --url URL

  pool/main/f/fxtally/               every package ever added (each .deb of DIST, any architecture)
  dists/stable/main/binary-ARCH/     Packages and Packages.gz (apt-ftparchive)
  dists/stable/                      Release, InRelease and Release.gpg, signed by KEY (openpgp.py)
  fxtally-archive-keyring.gpg        KEY's public key, for apt's Signed-By
  fxtally.sources                    the deb822 source for /etc/apt/sources.list.d/, naming URL

KEY is an Ed25519 key of the caller's GnuPG home, the one that signs SHA256SUMS. A package
already in the pool must come back with the same bytes: a published version never changes.
"""
import argparse
import glob
import gzip
import os
import shutil
import subprocess

import openpgp  # beside this file

SUITE = "stable"
COMPONENT = "main"
POOL = f"pool/{COMPONENT}/f/fxtally"
KEYRING = "fxtally-archive-keyring.gpg"
SOURCES = "fxtally.sources"
INSTALLED_KEYRING = f"/usr/share/keyrings/{KEYRING}"


def fail(message):
    raise SystemExit(f"apt-repo: {message}")


def same_bytes(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def add_packages(dist, repo):
    packages = sorted(glob.glob(os.path.join(dist, "*.deb")))
    if not packages:
        fail(f"no .deb in {dist}: run make release first")
    pool = os.path.join(repo, POOL)
    os.makedirs(pool, exist_ok=True)
    for package in packages:
        target = os.path.join(pool, os.path.basename(package))
        if os.path.exists(target):
            if not same_bytes(package, target):
                fail(f"{target} is published with other bytes; a version never changes")
            continue
        shutil.copyfile(package, target)
        print(f"apt-repo: added {os.path.basename(package)}")


def architectures(repo):
    found = set()
    for package in glob.glob(os.path.join(repo, POOL, "*.deb")):
        found.add(subprocess.run(["dpkg-deb", "--field", package, "Architecture"],
                                 capture_output=True, text=True, check=True).stdout.strip())
    return sorted(found)


def ftparchive(repo, *args):
    return subprocess.run(["apt-ftparchive", *args], cwd=repo, capture_output=True, check=True
                          ).stdout


def write_indexes(repo, arches):
    suite = os.path.join(repo, "dists", SUITE)
    shutil.rmtree(suite, ignore_errors=True)
    for arch in arches:
        folder = os.path.join(suite, COMPONENT, f"binary-{arch}")
        os.makedirs(folder)
        packages = ftparchive(repo, "--arch", arch, "packages", POOL)
        with open(os.path.join(folder, "Packages"), "wb") as f:
            f.write(packages)
        with open(os.path.join(folder, "Packages.gz"), "wb") as f:
            with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0) as gz:
                gz.write(packages)
    fields = {"Origin": "fxtally", "Label": "fxtally", "Suite": SUITE, "Codename": SUITE,
              "Architectures": " ".join(arches), "Components": COMPONENT,
              "Description": "fxtally, the latest foreign-exchange quotes of ICBC"}
    options = [f"-oAPT::FTPArchive::Release::{name}={value}" for name, value in fields.items()]
    release = ftparchive(repo, *options, "release", f"dists/{SUITE}")
    with open(os.path.join(suite, "Release"), "wb") as f:
        f.write(release)
    return suite


def write_user_files(repo, key, url):
    keyring = openpgp.export(key, armored=False)
    path = os.path.join(repo, KEYRING)
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() != keyring:
                fail(f"{path} holds another key: users trust that one, so the tree is left as "
                     "it is (move the users to the new key first)")
    with open(path, "wb") as f:
        f.write(keyring)
    with open(os.path.join(repo, SOURCES), "w", encoding="utf-8") as f:
        f.write(f"Types: deb\nURIs: {url}\nSuites: {SUITE}\nComponents: {COMPONENT}\n"
                f"Signed-By: {INSTALLED_KEYRING}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True)
    parser.add_argument("--repo", required=True)
    parser.add_argument("--key", required=True, help="the OpenPGP key that signs the tree")
    parser.add_argument("--url", required=True, help="where the tree will be served")
    args = parser.parse_args()
    if not args.url.startswith(("http://", "https://")):
        fail(f"{args.url!r} is no http(s) URL")
    openpgp.check_key(args.key)
    os.makedirs(args.repo, exist_ok=True)
    write_user_files(args.repo, args.key, args.url)
    add_packages(args.dist, args.repo)
    arches = architectures(args.repo)
    suite = write_indexes(args.repo, arches)
    openpgp.sign_release(args.key, os.path.join(suite, "Release"),
                         os.path.join(suite, "InRelease"), os.path.join(suite, "Release.gpg"))
    print(f"apt-repo: {args.repo} signed, for {', '.join(arches)}")


if __name__ == "__main__":
    main()
