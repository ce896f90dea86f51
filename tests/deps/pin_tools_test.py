"""tools/deps/bump-pins and tools/deps/deps-status against a small signed apt repository made
here, of a made-up source package, in a made-up checkout: no network, and the real pins are
only read.

Usage: pin_tools_test.py [unittest arguments]   (needs gpg, dpkg-source, dpkg-scansources,
                                                 apt-ftparchive, patch; CTest runs it)

The made-up package fxdemo: 1.0-1 is pinned; 1.0.1-1 changes the line our patch changes;
1.1-1 fixes CVE-2099-0001; 1.2-1 fixes CVE-2099-0002 and CVE-2099-0003, and its index entry
is there but its files are not (as a security upload can be listed before its source reaches
the mirror), with a binary package that carries its changelog.
"""
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUMP = os.path.join(SOURCE, "tools", "deps", "bump-pins")
STATUS = os.path.join(SOURCE, "tools", "deps", "deps-status")
CHANGELOGS = os.path.join(SOURCE, "tests", "data", "debian-changelogs")
sys.path.insert(0, os.path.join(SOURCE, "tools", "release"))
import notices  # noqa: E402
import third_party  # noqa: E402

# version: (greeting line of the upstream file, the CVEs its changelog entry names)
VERSIONS = {
    "1.0-1": ("greeting: hello", []),
    "1.0.1-1": ("greeting: good day", []),
    "1.1-1": ("greeting: hello", [("CVE-2099-0001", "Made-up Overflow in the Greeting")]),
    "1.2-1": ("greeting: hello", [("CVE-2099-0002", "Made-up Leak"),
                                  ("CVE-2099-0003", "Made-up Loop in a Feature We Leave Out")]),
}
SUITES = {"trixie": ["1.0-1", "1.0.1-1", "1.1-1"], "trixie-security": ["1.2-1"]}
UNFETCHABLE = "1.2-1"
ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                      check=True).stdout.strip()

PATCH = """\
--- a/hello.txt
+++ b/hello.txt
@@ -1,2 +1,2 @@
-greeting: hello
+greeting: hi
 farewell: bye
"""

NOTICES = """\
Third-party notices of a made-up program

  Component and version                   Licence (SPDX)           In
  Demo library 1.0                        MIT                      both programs
  Other piece 2.0                         MIT                      both programs

==============================================================================
1. Demo library 1.0
==============================================================================

Built from the Debian source package fxdemo 1.0-1 (upstream 1.0 with Debian's
patches).

==============================================================================
2. Other piece 2.0
==============================================================================

Built from the Debian source package fxother 2.0-1, which is not 1.0.
"""

ANALYSES = """\
{"reviewed": {"fxdemo": "1.2-1"},
 "vulnerabilities": [
  {"id": "CVE-2099-0003", "package": "fxdemo", "fixed_in": "1.2-1", "title": "",
   "state": "not_affected", "justification": "code_not_present", "switch": "no-feature",
   "detail": "left out"}]}
"""


def run(*command, cwd=None, env=None, check=True):
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"{command} exited {result.returncode}:\n{result.stdout}"
                             f"{result.stderr}")
    return result


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


UPLOAD = "  * Upload.\n"


def changelog(version):
    """The package's changelog down from `version`, newest first."""
    entries = []
    for v in reversed(list(VERSIONS)[:list(VERSIONS).index(version) + 1]):
        items = "".join(f'  * {cve} ("{title}")\n' for cve, title in VERSIONS[v][1])
        entries.append(f"fxdemo ({v}) trixie; urgency=medium\n\n{items or UPLOAD}\n"
                       f" -- Test <test@example.invalid>  Mon, 05 Oct 2026 10:00:00 +0000\n")
    return "\n".join(entries)


def build_source(work, version):
    """dpkg-source -b of fxdemo `version`; the files of the source package, in `work`."""
    upstream = version.rsplit("-", 1)[0]
    tree = os.path.join(work, f"fxdemo-{upstream}")
    os.makedirs(os.path.join(tree, "debian", "source"))
    with open(os.path.join(tree, "hello.txt"), "w") as f:
        f.write(f"{VERSIONS[version][0]}\nfarewell: bye\n")
    orig = os.path.join(work, f"fxdemo_{upstream}.orig.tar.gz")
    run("tar", "-czf", orig, "-C", work, f"fxdemo-{upstream}")
    files = {
        "debian/source/format": "3.0 (quilt)\n",
        "debian/changelog": changelog(version),
        "debian/control": textwrap.dedent("""\
            Source: fxdemo
            Maintainer: Test <test@example.invalid>

            Package: fxdemo
            Architecture: all
            Description: made-up package
             for the pin tools' tests
            """),
    }
    for name, text in files.items():
        with open(os.path.join(tree, name), "w") as f:
            f.write(text)
    run("dpkg-source", "-b", tree, cwd=work)
    shutil.rmtree(tree)


def build_binary(work, version):
    """fxdemo_VERSION_all.deb, which carries the changelog."""
    root = os.path.join(work, "root")
    doc = os.path.join(root, "usr", "share", "doc", "fxdemo")
    os.makedirs(doc)
    os.makedirs(os.path.join(root, "DEBIAN"))
    with gzip.open(os.path.join(doc, "changelog.Debian.gz"), "wt") as f:
        f.write(changelog(version))
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.write(f"Package: fxdemo\nVersion: {version}\nArchitecture: all\n"
                "Maintainer: Test <test@example.invalid>\nDescription: made-up package\n")
    run("dpkg-deb", "--root-owner-group", "-b", root,
        os.path.join(work, f"fxdemo_{version}_all.deb"))
    shutil.rmtree(root)


class Fixture:
    """Built once: the source packages, a signing key; then a repository and a checkout for
    each case, made from them."""

    def __init__(self, top):
        self.top = top
        self.built = os.path.join(top, "built")
        os.makedirs(self.built)
        for version in VERSIONS:
            build_source(self.built, version)
        build_binary(self.built, UNFETCHABLE)
        self.gnupg = os.path.join(top, "gnupg")
        os.makedirs(self.gnupg, mode=0o700)
        self.gpg_env = {**os.environ, "GNUPGHOME": self.gnupg}
        run("gpg", "--batch", "--passphrase", "", "--quick-generate-key",
            "fxtally test archive <test@example.invalid>", "ed25519", "sign", "never",
            env=self.gpg_env)
        self.keyring = os.path.join(top, "archive-key.gpg")
        with open(self.keyring, "wb") as f:
            f.write(subprocess.run(["gpg", "--export"], env=self.gpg_env, capture_output=True,
                                   check=True).stdout)

    def files_of(self, version):
        upstream = version.rsplit("-", 1)[0]
        return [f"fxdemo_{version}.dsc", f"fxdemo_{upstream}.orig.tar.gz",
                f"fxdemo_{version}.debian.tar.xz"]

    def repository(self, case, tamper=None):
        """A signed repository of SUITES, and the sources.list lines that read it. `tamper`
        runs on its folder once everything is signed."""
        repo = os.path.join(self.top, case, "repo")
        for suite, versions in SUITES.items():
            pool = os.path.join(repo, "pool", suite)
            os.makedirs(pool)
            for version in versions:
                for name in self.files_of(version):
                    shutil.copy(os.path.join(self.built, name), pool)
            if suite == "trixie-security":
                shutil.copy(os.path.join(self.built, f"fxdemo_{UNFETCHABLE}_all.deb"), pool)
            dists = os.path.join(repo, "dists", suite, "main")
            os.makedirs(os.path.join(dists, "source"))
            os.makedirs(os.path.join(dists, "binary-amd64"))
            sources = run("dpkg-scansources", f"pool/{suite}", "/dev/null", cwd=repo).stdout
            packages = run("apt-ftparchive", "packages", f"pool/{suite}", cwd=repo).stdout
            for path, text in ((os.path.join(dists, "source", "Sources"), sources),
                               (os.path.join(dists, "binary-amd64", "Packages"), packages)):
                with open(path, "w") as f:
                    f.write(text)
            release = run("apt-ftparchive", "-o", f"APT::FTPArchive::Release::Suite={suite}",
                          "-o", f"APT::FTPArchive::Release::Codename={suite}",
                          "-o", "APT::FTPArchive::Release::Components=main",
                          "-o", "APT::FTPArchive::Release::Architectures=amd64 source",
                          "release", os.path.join("dists", suite), cwd=repo).stdout
            with open(os.path.join(repo, "dists", suite, "Release"), "w") as f:
                f.write(release)
            run("gpg", "--batch", "--yes", "--clearsign", "-o",
                os.path.join(repo, "dists", suite, "InRelease"),
                os.path.join(repo, "dists", suite, "Release"), env=self.gpg_env)
        # Listed, but its source is not there to fetch.
        for name in self.files_of(UNFETCHABLE):
            os.remove(os.path.join(repo, "pool", "trixie-security", name))
        if tamper:
            tamper(repo)
        lines = os.path.join(self.top, case, "sources.list")
        with open(lines, "w") as f:
            for suite in SUITES:
                f.write(f"deb [arch=amd64 signed-by={self.keyring}] file:{repo} {suite} main\n"
                        f"deb-src [signed-by={self.keyring}] file:{repo} {suite} main\n")
        return lines

    def checkout(self, case, notices_text=NOTICES):
        """A made-up checkout pinned at fxdemo 1.0-1, with a second pin, a comment, our patch,
        notices and reviewed analyses."""
        tree = os.path.join(self.top, case, "tree")
        for folder in ("tools/deps/patches", "tools/release"):
            os.makedirs(os.path.join(tree, folder))
        pins = ["# made-up pins\n"]
        pins += [f"fxdemo 1.0-1 {name} {sha256(os.path.join(self.built, name))}\n"
                 for name in self.files_of("1.0-1")]
        pins += [f"fxother 2.0-1 fxother_2.0-1.dsc {'0' * 64}\n"]
        texts = {"tools/deps/pins": "".join(pins),
                 "tools/deps/patches/fxdemo-greeting.patch": PATCH,
                 "THIRD-PARTY-NOTICES.txt": notices_text,
                 "tools/release/vulnerabilities.json": ANALYSES}
        for name, text in texts.items():
            with open(os.path.join(tree, name), "w") as f:
                f.write(text)
        return tree

    def run_tool(self, tool, case, sources, *args, tree=None):
        env = {**os.environ, "FXTALLY_DEPS_CACHE": os.path.join(self.top, case, "cache")}
        return run(sys.executable, tool, "--tree", tree or self.checkout(case),
                   "--sources", sources, *args, env=env, check=False)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class PinTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.fixture = Fixture(cls.work.name)
        cls.real_pins = read(os.path.join(SOURCE, "tools", "deps", "pins"))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def tearDown(self):
        self.assertEqual(read(os.path.join(SOURCE, "tools", "deps", "pins")), self.real_pins)

    def bump(self, case, *args, tamper=None, notices_text=NOTICES):
        sources = self.fixture.repository(case, tamper)
        tree = self.fixture.checkout(case, notices_text)
        before = {name: read(os.path.join(tree, name))
                  for name in ("tools/deps/pins", "THIRD-PARTY-NOTICES.txt")}
        result = self.fixture.run_tool(BUMP, case, sources, "fxdemo", *args, tree=tree)
        after = {name: read(os.path.join(tree, name)) for name in before}
        return result, before, after

    def test_moves_to_the_newest_fetchable_version(self):
        result, before, after = self.bump("newest")
        self.assertEqual(result.returncode, 0, result.stderr)
        # 1.2-1 is the newest listed, but its source is not there: 1.1-1 is taken.
        self.assertIn("fxdemo 1.2-1 cannot be fetched", result.stderr)
        expected = ["# made-up pins"]
        expected += [f"fxdemo 1.1-1 {name} {sha256(os.path.join(self.fixture.built, name))}"
                     for name in self.fixture.files_of("1.1-1")]
        expected += [before["tools/deps/pins"].splitlines()[-1]]
        self.assertEqual(after["tools/deps/pins"].splitlines(), expected)
        # The version moves in the package's row, title and section only; the columns stay.
        self.assertEqual(after["THIRD-PARTY-NOTICES.txt"], NOTICES
                         .replace("Demo library 1.0        ", "Demo library 1.1        ")
                         .replace("1. Demo library 1.0", "1. Demo library 1.1")
                         .replace("fxdemo 1.0-1 (upstream 1.0 ", "fxdemo 1.1-1 (upstream 1.1 "))
        self.assertEqual(third_party.pins(os.path.join(self.work.name, "newest", "tree"))
                         ["fxdemo"][0], "1.1-1")

    def test_changes_nothing_when_a_step_fails(self):
        def forge_debian_tarball(repo):
            with open(os.path.join(repo, "pool", "trixie", "fxdemo_1.1-1.debian.tar.xz"),
                      "ab") as f:
                f.write(b"\0")

        def forge_index(repo):
            path = os.path.join(repo, "dists", "trixie", "main", "source", "Sources")
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text.replace("Version: 1.1-1", "Version: 1.1-9"))

        def sign_with_another_key(repo):
            gnupg = os.path.join(os.path.dirname(repo), "other-gnupg")
            os.makedirs(gnupg, mode=0o700)
            env = {**os.environ, "GNUPGHOME": gnupg}
            run("gpg", "--batch", "--passphrase", "", "--quick-generate-key",
                "someone else <else@example.invalid>", "ed25519", "sign", "never", env=env)
            for suite in SUITES:
                release = os.path.join(repo, "dists", suite)
                run("gpg", "--batch", "--yes", "--clearsign", "-o",
                    os.path.join(release, "InRelease"), os.path.join(release, "Release"),
                    env=env)

        # A row whose name fills its column: the new version cannot be written into it, and
        # that is found only after the download.
        full = "Demo library, named to fill a column 1.0"  # 40 characters, the column's width
        full_row = NOTICES.replace("Demo library 1.0".ljust(40), full).replace(
            "1. Demo library 1.0", f"1. {full}")
        cases = [  # (what, arguments, tamper, words in the output[, notices])
            ("a patch no longer applies", ["1.0.1-1"], None, "fxdemo-greeting.patch"),
            ("the notices cannot take the new version", ["1.1-1"], None, "too wide", full_row),
            ("a file differs from the signed index", ["1.1-1"], forge_debian_tarball,
             "Hash Sum mismatch"),
            ("the index differs from the signed Release file", [], forge_index,
             "Sources  Hash Sum mismatch"),
            ("the Release file is signed by another key", [], sign_with_another_key,
             "InRelease' is not signed"),
            ("the version is not listed", ["1.3-1"], None, "lists no fxdemo 1.3-1"),
            ("the version is not newer", ["1.0-1"], None, "not newer than the pinned 1.0-1"),
            ("nothing newer can be fetched", ["1.2-1"], None, "can be fetched"),
        ]
        for i, (what, args, tamper, words, *notices_text) in enumerate(cases):
            with self.subTest(what):
                result, before, after = self.bump(f"refused-{i}", *args, tamper=tamper,
                                                  notices_text=(notices_text or [NOTICES])[0])
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(words, result.stdout + result.stderr)
                self.assertEqual(after, before)

    def test_the_suites_come_from_the_machines_own_archives(self):
        # debian13_sources.sh reads the apt sources of a made-up machine (FXTALLY_ETC), in
        # either format, as build_deps.sh would: the main archive for the suite and its
        # updates, the security archive for its security suite, each with its own key.
        main = "http://main.example.invalid/debian"
        security = "http://sec.example.invalid/debian-security"
        key = ("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmDMEZmade-up\n"
               "-----END PGP PUBLIC KEY BLOCK-----")
        stanzas = textwrap.dedent(f"""\
            Types: deb deb-src
            URIs: {main}/
            Suites: bookworm bookworm-updates
            Components: main
            Signed-By: /usr/share/keyrings/main.gpg

            Types: deb
            URIs: {security}
            Suites: bookworm-security
            Components: main
            Signed-By:
            """) + "".join(f" {line or '.'}\n" for line in key.split("\n"))
        one_line = (f"deb [signed-by=/usr/share/keyrings/main.gpg] {main} bookworm main\n"
                    f"# deb {main}-old bookworm main\n"
                    f"deb {security} bookworm-security main\n")
        cases = [  # (what, {file under etc/apt: text}, security keyring, or None for the key
                   #  written beside the list)
            ("deb822 stanzas, a key held inline", {"sources.list.d/debian.sources": stanzas},
             None),
            ("one-line entries, a comment among them", {"sources.list": one_line}, ""),
        ]
        for i, (what, files, security_keyring) in enumerate(cases):
            with self.subTest(what):
                etc = os.path.join(self.work.name, f"machine-{i}", "etc")
                out = os.path.join(self.work.name, f"machine-{i}", "out")
                os.makedirs(os.path.join(etc, "apt", "sources.list.d"))
                os.makedirs(out)
                with open(os.path.join(etc, "os-release"), "w") as f:
                    f.write("ID=debian\nVERSION_CODENAME=bookworm\n")
                for name, text in files.items():
                    with open(os.path.join(etc, "apt", name), "w") as f:
                        f.write(text)
                run("bash", os.path.join(SOURCE, "tools", "deps", "debian13_sources.sh"), out,
                    env={**os.environ, "FXTALLY_ETC": etc})
                keyring = os.path.join(out, "keyring.asc") if security_keyring is None \
                    else security_keyring
                expected = [(main, "/usr/share/keyrings/main.gpg", suite)
                            for suite in ("trixie", "trixie-updates")]
                expected.append((security, keyring, "trixie-security"))
                # The source indexes, and apart the binary ones that only a fallback reads.
                self.assertEqual(read(os.path.join(out, "sources.list")).splitlines(), [
                    f"deb-src {f'[signed-by={signed}] ' if signed else ''}{uri} {suite} main"
                    for uri, signed, suite in expected])
                self.assertEqual(read(os.path.join(out, "binaries.list")).splitlines(), [
                    f"deb [arch={ARCH}{f' signed-by={signed}' if signed else ''}] "
                    f"{uri} {suite} main" for uri, signed, suite in expected])
                if security_keyring is None:
                    self.assertEqual(read(keyring).strip(), key)

    def test_the_real_notices_move_with_each_pin(self):
        # bump-pins moves the notices by their layout: it must still find each pinned package.
        text = read(os.path.join(SOURCE, notices.NOTICES))
        for package, (old, _) in third_party.pins(SOURCE).items():
            new = "99.0.0-1~deb13u1"
            with self.subTest(package):
                moved = notices.refreshed(text, package, old, new)
                changed = [(a, b) for a, b in zip(notices.table(text), notices.table(moved))
                           if a != b]
                self.assertEqual(len(changed), 1, changed)
                (before, after), = changed
                self.assertEqual(after, (before[0].replace(third_party.upstream(old), "99.0.0"),
                                         *before[1:]))
                self.assertIn(f"{package} {new}", moved)
                self.assertNotIn(f"{package} {old}", moved)

    def assert_ran_through(self, result):
        # deps-status exits 0 whatever stops it; what did, it names on stderr.
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("stopped early", result.stderr)

    def test_status_lists_the_lag_and_its_cves(self):
        def serve_the_newest(repo):
            for name in self.fixture.files_of(UNFETCHABLE):
                shutil.copy(os.path.join(self.fixture.built, name),
                            os.path.join(repo, "pool", "trixie-security"))

        cases = [  # (case, tamper, 1.2-1's state, where its changelog is read, bump-pins' aim)
            ("status", None, "source not fetchable", "binary package", "1.1-1"),
            ("status-served", serve_the_newest, "source fetchable", "source package", "1.2-1"),
        ]
        for case, tamper, newest_state, where, aim in cases:
            with self.subTest(case):
                result = self.fixture.run_tool(STATUS, case,
                                               self.fixture.repository(case, tamper))
                self.assert_ran_through(result)
                out = result.stdout
                self.assertIn("fxdemo: pinned 1.0-1", out)
                for version, state in (("1.2-1", newest_state), ("1.1-1", "source fetchable"),
                                       ("1.0.1-1", "source fetchable")):
                    self.assertRegex(out, rf"\n  {version} +trixie\S* +{state}")
                # The newest version's changelog names all three.
                self.assertIn(f"changelog of the {where} fxdemo 1.2-1", out)
                self.assertRegex(out, r"CVE-2099-0001 +NOT ANALYSED +Made-up Overflow in the "
                                 "Greeting")
                self.assertRegex(out, r"CVE-2099-0002 +NOT ANALYSED +Made-up Leak")
                self.assertRegex(out, r"CVE-2099-0003 +not affected: no-feature +Made-up Loop")
                self.assertIn(f"tools/deps/bump-pins fxdemo moves the pin to {aim}", out)
                self.assertIn("2 of those CVEs have no analysis", out)
                # The second pin is not in the repository: said, not fatal.
                self.assertIn("the suites list no source package fxother", out)
                # Whether a source can be fetched is asked, not found out by downloading it.
                cache = os.path.join(self.work.name, case, "cache")
                downloaded = [name for _, _, names in os.walk(cache) for name in names
                              if ".orig.tar." in name]
                self.assertEqual(downloaded, [])

    def test_status_exits_0_without_a_mirror(self):
        case = "no-mirror"
        os.makedirs(os.path.join(self.work.name, case))
        sources = os.path.join(self.work.name, case, "sources.list")
        with open(sources, "w") as f:
            f.write(f"deb-src [signed-by={self.fixture.keyring}] "
                    f"file:{self.work.name}/nowhere trixie main\n")
        result = self.fixture.run_tool(STATUS, case, sources)
        self.assert_ran_through(result)
        self.assertIn("the suites list no source package fxdemo", result.stdout)

    def test_status_of_the_real_pins_from_the_recorded_changelogs(self):
        # What deps-status reports from Debian's changelogs as recorded (the top of each down
        # to the pinned entry): every CVE after the pins, each with its analysis.
        result = run(sys.executable, STATUS, "--changelog",
                     f"openssl={os.path.join(CHANGELOGS, 'openssl')}",
                     "--changelog", f"curl={os.path.join(CHANGELOGS, 'curl')}")
        self.assertEqual(result.stderr, "")
        listed = {line.split()[0]: line for line in result.stdout.splitlines()
                  if line.strip().startswith("CVE-")}
        analysed = {v["id"] for v in third_party.vulnerabilities(SOURCE)}
        self.assertEqual(set(listed), analysed)
        self.assertNotIn("NOT ANALYSED", result.stdout)
        # A CVE that our patch resolves is no lag that reaches fxtally.
        resolved = [v for v in third_party.vulnerabilities(SOURCE) if v["state"] == "resolved"]
        self.assertTrue(resolved)
        for entry in resolved:
            self.assertRegex(listed[entry["id"]], rf"patched here: {re.escape(entry['patch'])}")
        self.assertRegex(result.stdout, r"openssl, \d+ CVEs fixed since, 0 of them analysed")


if __name__ == "__main__":
    unittest.main(verbosity=2)
