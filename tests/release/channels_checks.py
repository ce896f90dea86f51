"""The release's signatures and manifests, with keys made here for the test: an Ed25519 OpenPGP
key in a throw-away GnuPG home, and a code-signing CA with a certificate and key.

Usage: channels_checks.py DIST LINUX_BUILD LINUX_AARCH64_BUILD WINDOWS_BUILD SECOND_WINDOWS_BUILD
                          [unittest args]

DIST is the release made without keys from the three builds. They are packaged again with the
keys and a release URL (the signed release), and again from the Linux builds and
SECOND_WINDOWS_BUILD, an independent build of the same commit, with the signed release's
detached fxtally.exe signature attached instead of a code-signing key. SOURCE_DATE_EPOCH must
be the release's; run inside tests/windows/with_wine.sh (one wineserver for the wine runs).
"""
import calendar
import filecmp
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import yaml

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools", "release"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import authenticode  # noqa: E402
import openpgp  # noqa: E402
from local_server import HYBRID_HELLO  # noqa: E402

DIST, LINUX_BUILD, LINUX_AARCH64_BUILD, WINDOWS_BUILD, SECOND_WINDOWS_BUILD = (
    os.path.abspath(sys.argv.pop(1)) for _ in range(5))
EPOCH = int(os.environ["SOURCE_DATE_EPOCH"])
RELEASE_URL_BASE = "https://downloads.example.org/fxtally/"
PACKAGE = os.path.join(SOURCE, "tools", "release", "package.py")
BANNER = open(os.path.join(SOURCE, "tests", "data", "banner.txt"), "rb").read()
FAILURE_LINE = re.compile(rb"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
                          + "获取工商银行牌价错误：".encode() + rb"[^\r\n]+\r\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


def sums(dist):
    """{name: line} of a release's SHA256SUMS."""
    return {line.split("  ", 1)[1]: line for line in
            read(os.path.join(dist, "SHA256SUMS")).decode().splitlines()}


def one(names, what):
    names = list(names)
    if len(names) != 1:
        raise AssertionError(f"{len(names)} {what}: {names}")
    return names[0]


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, check=True, **kwargs).stdout


def make_openpgp_keys(home):
    """The release key (Ed25519) and a key of another kind, both made before the release's
    time (a key made after it could not sign then); their fingerprints."""
    os.environ["GNUPGHOME"] = home
    fingerprints = []
    for name, algorithm in (("fxtally test release", "ed25519"), ("other", "rsa3072")):
        run("gpg", "--batch", "--quiet", "--passphrase", "", "--faked-system-time",
            f"{EPOCH - 86400}!", "--quick-gen-key", f"{name} <{algorithm}@example.invalid>",
            algorithm, "sign", "0")
        listing = run("gpg", "--with-colons", "--list-secret-keys", f"{algorithm}@example.invalid")
        fingerprints.append(re.search(r"^fpr:+([0-9A-F]{40}):", listing, re.M)[1])
    return fingerprints


def make_code_signing_pki(folder):
    """A CA and a code-signing certificate under it, as a PEM pair and as a PKCS#12 file with
    a password; and a second CA that signed nothing."""
    def openssl(*args):
        run("openssl", *args, cwd=folder)

    for ca in ("ca", "other_ca"):
        openssl("req", "-x509", "-newkey", "rsa:3072", "-nodes", "-keyout", f"{ca}.key",
                "-out", f"{ca}.pem", "-days", "30", "-subj", f"/CN=fxtally test {ca}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign")
    with open(os.path.join(folder, "leaf.cnf"), "w", encoding="utf-8") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=codeSigning\n")
    openssl("req", "-newkey", "rsa:3072", "-nodes", "-keyout", "signer.key", "-out",
            "signer.csr", "-subj", "/CN=fxtally test publisher")
    openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "30", "-extfile", "leaf.cnf", "-out", "signer.pem")
    with open(os.path.join(folder, "password"), "w", encoding="utf-8") as f:
        f.write("test password\n")
    openssl("pkcs12", "-export", "-in", "signer.pem", "-inkey", "signer.key", "-out",
            "signer.p12", "-passout", "file:password")


def package(out, windows_build, *options):
    subprocess.run([sys.executable, PACKAGE, "--linux", LINUX_BUILD,
                    "--linux-aarch64", LINUX_AARCH64_BUILD, "--windows", windows_build,
                    "--out", out, *options], check=True, stdout=subprocess.DEVNULL)


def setUpModule():
    global SCRATCH, KEY, OTHER_KEY, PKI, SIGNED, ATTACHED, LABEL, RELEASE_URL
    SCRATCH = tempfile.mkdtemp(prefix="fxtally-channels-")
    home = os.path.join(SCRATCH, "gnupg")
    os.mkdir(home, 0o700)
    KEY, OTHER_KEY = make_openpgp_keys(home)
    PKI = os.path.join(SCRATCH, "pki")
    os.mkdir(PKI)
    make_code_signing_pki(PKI)
    zip_name = one((n for n in sums(DIST) if n.endswith("-windows-x86_64.zip")), "zips")
    LABEL = zip_name[len("fxtally-"):-len("-windows-x86_64.zip")]
    RELEASE_URL = f"{RELEASE_URL_BASE}{LABEL}/"
    SIGNED, ATTACHED = os.path.join(SCRATCH, "signed"), os.path.join(SCRATCH, "attached")
    package(SIGNED, WINDOWS_BUILD, "--openpgp-key", KEY,
            "--code-signing-pkcs12", os.path.join(PKI, "signer.p12"),
            "--code-signing-password-file", os.path.join(PKI, "password"),
            "--release-url", RELEASE_URL)
    signature = one((n for n in os.listdir(SIGNED) if n.endswith(".exe.sig")), "signatures")
    package(ATTACHED, SECOND_WINDOWS_BUILD, "--openpgp-key", KEY,
            "--windows-signature", os.path.join(SIGNED, signature),
            "--windows-signature-ca", os.path.join(PKI, "ca.pem"), "--release-url", RELEASE_URL)


def tearDownModule():
    subprocess.run(["gpgconf", "--kill", "all"], capture_output=True)
    shutil.rmtree(SCRATCH, ignore_errors=True)


def windows_program(dist):
    zip_path = os.path.join(dist, one((n for n in os.listdir(dist) if n.endswith(".zip")), "zips"))
    with zipfile.ZipFile(zip_path) as archive:
        return archive.read(one((n for n in archive.namelist() if n.endswith("/fxtally.exe")),
                                "programs"))


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder)
                  for d, _, names in os.walk(folder) for n in names)


class SignedChecksums(unittest.TestCase):
    def gpgv(self, keyring_source, sums_path):
        keyring = os.path.join(SCRATCH, "keyring.gpg")
        with open(keyring, "wb") as f:
            f.write(subprocess.run(["gpg", "--dearmor"], input=read(keyring_source),
                                   capture_output=True, check=True).stdout)
        return subprocess.run(["gpgv", "--keyring", keyring, os.path.join(SIGNED, "SHA256SUMS.asc"),
                               sums_path], capture_output=True, text=True)

    def test_gpgv_accepts_it_with_the_published_key_alone(self):
        good = self.gpgv(os.path.join(SIGNED, "fxtally-signing-key.asc"),
                         os.path.join(SIGNED, "SHA256SUMS"))
        self.assertEqual(good.returncode, 0, good.stderr)
        self.assertIn("Good signature", good.stderr)
        made = re.search(r"Signature made (.+) UTC", good.stderr)[1]
        self.assertEqual(calendar.timegm(time.strptime(made, "%a %b %d %H:%M:%S %Y")), EPOCH)

        tampered = os.path.join(SCRATCH, "SHA256SUMS")
        with open(tampered, "wb") as f:
            f.write(read(os.path.join(SIGNED, "SHA256SUMS")).replace(b"0", b"1", 1))
        other = os.path.join(SCRATCH, "other.asc")
        with open(other, "wb") as f:
            f.write(openpgp.export(OTHER_KEY, armored=True))
        for what, result in (("a changed SHA256SUMS", self.gpgv(
                os.path.join(SIGNED, "fxtally-signing-key.asc"), tampered)),
                ("another key", self.gpgv(other, os.path.join(SIGNED, "SHA256SUMS")))):
            self.assertNotEqual(result.returncode, 0, what)

    def test_the_same_key_and_commit_give_the_same_signature(self):
        # Two releases made apart, one of them from an independent build.
        self.assertEqual(read(os.path.join(SIGNED, "SHA256SUMS.asc")),
                         read(os.path.join(ATTACHED, "SHA256SUMS.asc")))
        self.assertIn(b"-----BEGIN PGP SIGNATURE-----", read(os.path.join(SIGNED, "SHA256SUMS.asc")))

    def test_refuses_a_key_that_is_not_ed25519(self):
        with self.assertRaisesRegex(SystemExit, "not Ed25519"):
            openpgp.check_key(OTHER_KEY)
        with self.assertRaisesRegex(SystemExit, "names no secret key"):
            openpgp.check_key("nobody@example.invalid")

    def test_checksums_list_what_the_commit_and_the_signature_rebuild(self):
        unsigned, signed = sums(DIST), sums(SIGNED)
        signature = one((n for n in signed if n.endswith(".exe.sig")), "signatures")
        self.assertEqual(sorted(signed), sorted([*unsigned, signature]))
        # fxtally.exe is signed: the zip and the bill of materials describing it change alone.
        changed = {n for n in unsigned if unsigned[n] != signed[n]}
        self.assertEqual({n[-4:] for n in changed}, {".zip", "json"}, changed)
        subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=SIGNED, check=True)


class SignedWindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(dir=SCRATCH)
        cls.exe = os.path.join(cls.folder, "fxtally.exe")
        with open(cls.exe, "wb") as f:
            f.write(windows_program(SIGNED))

    def verify(self, path, ca="ca.pem"):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", os.path.join(PKI, ca),
                               "-in", path], capture_output=True, text=True)

    def test_verify_accepts_it_against_the_ca_alone(self):
        result = self.verify(self.exe)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Signature verification: ok", result.stdout)
        made = re.search(r"Signing time: (.+) GMT", result.stdout)[1]
        self.assertEqual(calendar.timegm(time.strptime(made, "%b %d %H:%M:%S %Y")), EPOCH)
        self.assertNotEqual(self.verify(self.exe, "other_ca.pem").returncode, 0)

    def test_one_changed_byte_fails_the_check(self):
        data = bytearray(read(self.exe))
        data[0x1000] ^= 0x01  # in the code, well before the signature
        changed = os.path.join(self.folder, "changed.exe")
        with open(changed, "wb") as f:
            f.write(data)
        result = self.verify(changed)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("MISMATCH", result.stdout.upper())

    def test_attaching_to_an_independent_build_gives_the_signed_release(self):
        self.assertFalse(os.path.samefile(WINDOWS_BUILD, SECOND_WINDOWS_BUILD))
        names = files_under(SIGNED)
        self.assertEqual(files_under(ATTACHED), names)
        _, differing, errors = filecmp.cmpfiles(SIGNED, ATTACHED, names, shallow=False)
        self.assertEqual((differing, errors), ([], []))

    def test_a_pem_pair_signs_as_the_pkcs12_file_does(self):
        key = authenticode.Key(certificate=os.path.join(PKI, "signer.pem"),
                               key=os.path.join(PKI, "signer.key"))
        unsigned = windows_program(DIST)
        self.assertFalse(authenticode.is_signed(unsigned))
        self.assertEqual(authenticode.sign(unsigned, key, EPOCH), read(self.exe))

    def test_the_bill_of_materials_names_the_signatures(self):
        def properties(dist):
            bom = json.loads(read(os.path.join(dist, one(
                (n for n in os.listdir(dist) if n.endswith(".cdx.json")), "boms"))))
            entry = one((c for c in bom["components"] if c["name"] == "fxtally.exe"), "exe")
            return ({p["name"]: p["value"] for p in entry["properties"]}["fxtally:signature"],
                    {p["name"]: p["value"] for p in bom["metadata"]["properties"]})

        signed, release = properties(SIGNED)
        self.assertEqual(signed, "Authenticode (SHA256), X.509 code-signing certificate, RSA key "
                                 "of 3072 bits")
        self.assertIn("Ed25519", release["fxtally:release-signatures"])
        self.assertEqual(properties(DIST), ("unsigned", release))

    def test_runs_under_wine(self):
        banner = subprocess.run(["unshare", "-rn", "wine", self.exe, "-author"],
                                capture_output=True, timeout=120)
        self.assertEqual((banner.returncode, banner.stdout, banner.stderr), (0, BANNER, b""))

        # The bank's host leads to the local HTTPS server on 127.0.0.1:443 (a hosts file of a
        # mount namespace's own); the program sends its ClientHello there and refuses the test
        # certificate, which no root it holds signed. The network stays the machine's: wine's
        # sockets are made by the wineserver, which runs outside any namespace of the test.
        hosts = os.path.join(self.folder, "hosts")
        with open(hosts, "w", encoding="utf-8") as f:
            f.write("127.0.0.1 localhost\n127.0.0.1 papi.icbc.com.cn\n")
        result = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "sh", "-ec",
             'mount --bind "$1" /etc/hosts; shift; exec "$@"', "sh", hosts, sys.executable, "-c",
             QUOTE_RUN,
             os.path.join(SOURCE, "tests", "support"), os.path.join(self.folder, "pki"), self.exe],
            capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        run_result = json.loads(result.stdout)
        self.assertEqual((run_result["status"], run_result["stdout"]), (0, ""))
        self.assertRegex(run_result["stderr"].encode(), FAILURE_LINE)
        self.assertEqual(run_result["hellos"], [HYBRID_HELLO], run_result["stderr"])


# Inside the namespace: the local server on port 443 and one quote run of the program.
QUOTE_RUN = r"""
import json, subprocess, sys
sys.path.insert(0, sys.argv[1])
from local_server import Server, make_pki
make_pki(sys.argv[2])
with Server(sys.argv[2], {"port": 443, "responses": [{"body": "{}"}]}) as server:
    run = subprocess.run(["wine", sys.argv[3]], capture_output=True, timeout=120)
    hellos = server.hellos()
print(json.dumps({"status": run.returncode, "stdout": run.stdout.decode(),
                  "stderr": run.stderr.decode(errors="replace"), "hellos": hellos}))
"""


class Manifests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip_name = one((n for n in sums(SIGNED) if n.endswith(".zip")), "zips")
        cls.zip_sha256 = sha256(os.path.join(SIGNED, cls.zip_name))
        with zipfile.ZipFile(os.path.join(SIGNED, cls.zip_name)) as archive:
            cls.zip_entries = set(archive.namelist())

    def test_winget_manifest_set(self):
        folder = os.path.join(SIGNED, "winget", "manifests", "r", "Ratewick", "fxtally", LABEL)
        documents = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                documents[name] = yaml.safe_load(f)
        self.assertEqual({n: d["ManifestType"] for n, d in documents.items()}, {
            "Ratewick.fxtally.yaml": "version", "Ratewick.fxtally.installer.yaml": "installer",
            "Ratewick.fxtally.locale.en-US.yaml": "defaultLocale"})
        for name, document in documents.items():
            self.assertEqual((document["PackageIdentifier"], document["PackageVersion"],
                              document["ManifestVersion"]), ("Ratewick.fxtally", LABEL, "1.6.0"),
                             name)
        self.assertEqual(documents["Ratewick.fxtally.yaml"]["DefaultLocale"], "en-US")
        installer = documents["Ratewick.fxtally.installer.yaml"]
        self.assertEqual((installer["InstallerType"], installer["NestedInstallerType"]),
                         ("zip", "portable"))
        nested = one(installer["NestedInstallerFiles"], "nested files")
        self.assertEqual(nested["PortableCommandAlias"], "fxtally")
        self.assertIn(nested["RelativeFilePath"].replace("\\", "/"), self.zip_entries)
        entry = one(installer["Installers"], "installers")
        self.assertEqual(entry, {"Architecture": "x64", "InstallerUrl": RELEASE_URL + self.zip_name,
                                 "InstallerSha256": self.zip_sha256.upper()})
        locale = documents["Ratewick.fxtally.locale.en-US.yaml"]
        self.assertEqual((locale["PackageLocale"], locale["PackageName"], locale["License"]),
                         ("en-US", "fxtally", "Apache-2.0"))

    def test_scoop_manifest(self):
        with open(os.path.join(SIGNED, "scoop", "fxtally.json"), encoding="utf-8") as f:
            app = json.load(f)
        self.assertEqual((app["version"], app["url"], app["hash"]),
                         (LABEL, RELEASE_URL + self.zip_name, self.zip_sha256))
        self.assertIn(f"{app['extract_dir']}/{app['bin']}", self.zip_entries)
        # checkver finds the version in the listing of the releases, and autoupdate builds the
        # same URL and folder from it.
        self.assertEqual(app["checkver"]["url"], RELEASE_URL_BASE)
        self.assertEqual(re.search(app["checkver"]["regex"], f'<a href="{self.zip_name}">')[1],
                         LABEL)
        update = app["autoupdate"]
        self.assertEqual((update["url"].replace("$version", LABEL),
                          update["extract_dir"].replace("$version", LABEL)),
                         (app["url"], app["extract_dir"]))

    def test_manifests_stay_out_of_the_checksums(self):
        self.assertFalse([n for n in sums(SIGNED) if "/" in n or n.endswith((".asc", ".yaml"))])


if __name__ == "__main__":
    unittest.main(verbosity=2)
