"""The bill of materials in DIST: valid CycloneDX 1.6, and in agreement with the archives beside
it, with THIRD-PARTY-NOTICES.txt, with the files of the tree it names and with the reviewed
vulnerabilities of the pinned packages (tools/release/vulnerabilities.json).

Usage: sbom_checks.py DIST [unittest arguments]

The schema comes from the pinned npm package in the dependency cache
(`python3 tools/release/cyclonedx_schema.py fetch` puts it there); nothing here uses the network.
"""
import copy
import glob
import hashlib
import json
import os
import sys
import tarfile
import time
import unittest
import uuid
import zipfile

import jsonschema

DIST = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools", "release"))
import cyclonedx_schema  # noqa: E402
import notices  # noqa: E402
import sbom  # noqa: E402
import third_party  # noqa: E402

# Each program's platform, as its bill-of-materials entry and its archive's name say it.
PLATFORMS = third_party.ALL


def schema_validator():
    bom, referred = cyclonedx_schema.load()
    checker = jsonschema.FormatChecker()
    try:
        import referencing
        import referencing.jsonschema
    except ImportError:  # jsonschema before 4.18: refs through a resolver that may not fetch
        def refuse(uri):
            raise AssertionError(f"the schema refers to {uri}, which is not in the package")
        resolver = jsonschema.RefResolver(bom["$id"], bom, store=referred,
                                          handlers={"http": refuse, "https": refuse})
        return jsonschema.Draft7Validator(bom, resolver=resolver, format_checker=checker)
    registry = referencing.Registry().with_resources(
        (uri, referencing.Resource.from_contents(
            schema, default_specification=referencing.jsonschema.DRAFT7))
        for uri, schema in referred.items())
    return jsonschema.Draft7Validator(bom, registry=registry, format_checker=checker)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def one(items, what):
    items = list(items)
    if len(items) != 1:
        raise AssertionError(f"{len(items)} {what}")
    return items[0]


def properties(entry):
    return {p["name"]: p["value"] for p in entry.get("properties", [])}


def hash_of(entry):
    return one((h["content"] for h in entry.get("hashes", []) if h["alg"] == "SHA-256"),
               f"SHA-256 hashes in {entry.get('bom-ref')}")


def licence(entry):
    found = one(entry["licenses"], f"licence entries in {entry['bom-ref']}")
    return found["license"]["id"] if "license" in found else found["expression"]


class BillOfMaterials(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = one(glob.glob(os.path.join(DIST, "fxtally-*.cdx.json")), "boms in " + DIST)
        cls.raw = read(cls.path)
        cls.bom = json.loads(cls.raw)
        cls.by_ref = {}

        def collect(entries):
            for entry in entries:
                cls.by_ref.setdefault(entry["bom-ref"], []).append(entry)
                collect(entry.get("components", []))
        collect(cls.bom["components"])
        cls.third_party = [c for c in cls.bom["components"]
                           if c["type"] in ("library", "data")]
        cls.programs = {properties(c)["fxtally:platform"]: c for c in cls.bom["components"]
                        if c["type"] == "application"}
        cls.dependencies = {d["ref"]: d for d in cls.bom["dependencies"]}
        cls.validator = schema_validator()

    def component(self, ref):
        return one(self.by_ref.get(ref, []), f"components with bom-ref {ref}")

    def test_is_valid_cyclonedx_1_6(self):
        self.assertEqual((self.bom["bomFormat"], self.bom["specVersion"]), ("CycloneDX", "1.6"))
        errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}"
                  for e in self.validator.iter_errors(self.bom)]
        self.assertEqual(errors[:10], [])

    def test_the_schema_refuses_what_it_should(self):
        # Faults that only the schemas it refers to (SPDX identifiers) or deep definitions
        # catch: the validation is real, not a look at the top level.
        def set_licence(bom):
            bom["components"][0]["licenses"] = [{"license": {"id": "Not-A-Licence"}}]

        def set_hash_alg(bom):
            bom["components"][0]["hashes"][0]["alg"] = "SHA-255"

        def set_primitive(bom):
            asset = next(c for c in bom["components"] if c["type"] == "cryptographic-asset")
            asset["cryptoProperties"]["algorithmProperties"]["primitive"] = "magic"

        def set_serial(bom):
            bom["serialNumber"] = "urn:uuid:not-a-uuid"

        def set_patch_type(bom):
            curl = next(c for c in bom["components"] if "pedigree" in c)
            curl["pedigree"]["patches"][0]["type"] = "ours"

        def vulnerability(bom):
            """The first entry, or one made for the fault when the pins carry none."""
            return bom.setdefault("vulnerabilities", [{
                "id": "CVE-2000-0001", "affects": [{"ref": "openssl"}],
                "analysis": {"state": "in_triage"}}])[0]

        def set_analysis_state(bom):
            vulnerability(bom)["analysis"]["state"] = "unaffected"

        def set_justification(bom):
            vulnerability(bom)["analysis"]["justification"] = "feature_compiled_out"

        def set_version_status(bom):
            vulnerability(bom)["affects"][0]["versions"] = [{"version": "1", "status": "fine"}]

        for fault in (set_licence, set_hash_alg, set_primitive, set_serial, set_patch_type,
                      set_analysis_state, set_justification, set_version_status):
            with self.subTest(fault.__name__):
                bom = copy.deepcopy(self.bom)
                fault(bom)
                self.assertFalse(self.validator.is_valid(bom))

    def test_written_reproducibly(self):
        # Sorted keys and fixed indentation: reading and writing again gives the same bytes.
        self.assertEqual(json.dumps(self.bom, indent=2, sort_keys=True, ensure_ascii=False) + "\n",
                         self.raw.decode())
        content = {k: v for k, v in self.bom.items() if k != "serialNumber"}
        text = json.dumps(content, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
        self.assertEqual(self.bom["serialNumber"],
                         f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, text)}",
                         "the serial number is not the one the content determines")
        # The only time is the archives' (SOURCE_DATE_EPOCH).
        with tarfile.open(self.archive(third_party.LINUX)) as tar:
            epoch = tar.getmembers()[0].mtime
        self.assertEqual(self.bom["metadata"]["timestamp"],
                         time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)))

    def archive(self, platform):
        ending = ".zip" if platform == third_party.WINDOWS else ".tar.gz"
        return one(glob.glob(os.path.join(DIST, f"fxtally-*-{platform}{ending}")),
                   f"archives for {platform}")

    def program_in_archive(self, platform):
        name, path = third_party.PROGRAMS[platform], self.archive(platform)
        if path.endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                return one((archive.read(n) for n in archive.namelist()
                            if n.endswith("/" + name)), f"{name} in {path}")
        with tarfile.open(path) as tar:
            return one((tar.extractfile(m).read() for m in tar.getmembers()
                        if m.name.endswith("/" + name)), f"{name} in {path}")

    def test_programs_are_those_in_the_archives(self):
        label = os.path.basename(self.path)[len("fxtally-"):-len(".cdx.json")]
        self.assertEqual(self.bom["metadata"]["component"]["version"], label)
        self.assertEqual(sorted(self.programs), sorted(PLATFORMS))
        for platform in PLATFORMS:
            with self.subTest(platform):
                entry, data = self.programs[platform], self.program_in_archive(platform)
                self.assertEqual((entry["name"], entry["version"], hash_of(entry)),
                                 (third_party.PROGRAMS[platform], label, sha256(data)))
                self.assertEqual(properties(entry)["fxtally:archive"],
                                 os.path.basename(self.archive(platform)))
                # A Linux program needs nothing of the machine: what the archives promise.
                if platform in third_party.LINUX_PROGRAMS:
                    self.assertEqual(properties(entry)["fxtally:linking"], "static-pie")
                else:
                    self.assertNotIn("fxtally:linking", properties(entry))

    def test_each_linux_program_has_its_own_runtime(self):
        """The aarch64 program's GCC runtime, C library and zlib are those of the cross
        toolchain and the root's arm64 packages, not the x86-64 program's."""
        own = {}
        for platform in third_party.LINUX_PROGRAMS:
            refs = self.dependencies[self.programs[platform]["bom-ref"]]["dependsOn"]
            libraries = {self.component(ref)["name"]: ref for ref in refs
                         if self.component(ref)["type"] == "library"}
            self.assertEqual(sorted(libraries), sorted(
                ["OpenSSL", "curl (libcurl)", "zlib", "GNU C Library", "GCC runtime"]), platform)
            own[platform] = {libraries[name] for name in ("zlib", "GNU C Library", "GCC runtime")}
        self.assertFalse(own[third_party.LINUX] & own[third_party.LINUX_AARCH64])
        for ref in own[third_party.LINUX_AARCH64]:
            source = properties(self.component(ref))["fxtally:debian-source"]
            # gcc-10-cross, cross-toolchain-base; zlib is the arm64 build of the same source.
            if self.component(ref)["name"] != "zlib":
                self.assertRegex(source, r"^\S*cross\S* ", ref)

    def test_every_reference_names_one_component(self):
        self.assertEqual([ref for ref, entries in self.by_ref.items() if len(entries) > 1], [])
        known = set(self.by_ref) | {self.bom["metadata"]["component"]["bom-ref"]}
        for dependency in self.bom["dependencies"]:
            for ref in [dependency["ref"], *dependency.get("dependsOn", []),
                        *dependency.get("provides", [])]:
                self.assertIn(ref, known, dependency["ref"])

    def test_same_components_as_the_notices(self):
        """Name, version, licence and the programs holding a copy, both ways round."""
        in_sbom = {}
        for entry in self.third_party:
            holders = {third_party.PROGRAMS[platform] for platform, program in self.programs.items()
                       if entry["bom-ref"] in self.dependencies[program["bom-ref"]]["dependsOn"]}
            if properties(entry)["fxtally:linkage"] == "shared":
                holders = set()
            key = f"{entry['name']} {entry['version']}"
            previous = in_sbom.get(key, (licence(entry), set()))
            self.assertEqual(previous[0], licence(entry), key)
            in_sbom[key] = (licence(entry), previous[1] | holders)
        words = {"both programs": {"fxtally", "fxtally.exe"}, "fxtally.exe": {"fxtally.exe"},
                 "fxtally": {"fxtally"}, "neither program": set()}
        with open(os.path.join(SOURCE, notices.NOTICES), encoding="utf-8") as f:
            rows = notices.table(f.read())
        in_notices = {name: (licence_text, words[inside.rstrip(" *")])
                      for name, licence_text, inside in rows}
        self.assertEqual(len(rows), len(in_notices), "a row twice in the notices")
        self.assertEqual(in_sbom, in_notices)

    def test_hashes_of_the_pinned_sources(self):
        for package, (version, files) in third_party.pins(SOURCE).items():
            with self.subTest(package):
                entry = one((c for c in self.third_party if properties(c).get(
                    "fxtally:debian-source") == f"{package} {version}"),
                    f"components built from {package} {version}")
                self.assertIn(f"pkg:deb/debian/{package}@", entry["purl"])
                self.assertEqual(sorted((f["name"], hash_of(f)) for f in entry["components"]
                                        if f.get("description") == sbom.SOURCE_FILE),
                                 sorted(files))

    def test_hashes_of_the_patches_and_data_files(self):
        patches = sorted(glob.glob(os.path.join(SOURCE, "tools", "deps", "patches", "*.patch")))
        files = sorted(glob.glob(os.path.join(SOURCE, "tools", "ucd", "*", "*.txt"))
                       + glob.glob(os.path.join(SOURCE, "src", "trust", "cacert-*.pem")))
        self.assertTrue(patches and files)
        # Each patch in the pedigree of the package it is named after, as the build applies it.
        in_pedigrees = sorted((properties(c)["fxtally:debian-source"].split()[0], p["diff"]["url"])
                              for c in self.third_party
                              for p in c.get("pedigree", {}).get("patches", []))
        self.assertEqual(in_pedigrees, [(os.path.basename(p).split("-")[0],
                                         os.path.relpath(p, SOURCE)) for p in patches])
        for path in patches + files:
            relative = os.path.relpath(path, SOURCE)
            with self.subTest(relative):
                entry = one((e for entries in self.by_ref.values() for e in entries
                             if e["type"] == "file" and e["name"] == relative),
                            f"file components named {relative}")
                self.assertEqual(hash_of(entry), sha256(read(path)))

    def test_vulnerabilities_are_the_reviewed_ones(self):
        """Each CVE fixed after the pins, with its analysis, on the component it is in."""
        reviewed = third_party.vulnerabilities(SOURCE)
        found = self.bom.get("vulnerabilities", [])
        self.assertEqual([(v["id"], v["analysis"]["state"]) for v in found],
                         [(v["id"], v["state"]) for v in reviewed])
        pinned = {package: version for package, (version, _) in third_party.pins(SOURCE).items()}
        for entry, review in zip(found, reviewed):
            with self.subTest(entry["id"]):
                (affects,) = entry["affects"]
                component = self.component(affects["ref"])
                self.assertEqual(properties(component)["fxtally:debian-source"],
                                 f"{review['package']} {pinned[review['package']]}")
                self.assertEqual([v["version"] for v in affects["versions"]],
                                 [pinned[review["package"]]])
                self.assertEqual(entry["analysis"]["detail"], review["detail"])
                self.assertEqual(entry["analysis"].get("justification"),
                                 review.get("justification"))
                self.assertEqual(properties(entry)["fxtally:fixed-in"],
                                 f"{review['package']} {review['fixed_in']}")
                # A CVE our patch resolves: that patch, in the component's pedigree, says so.
                patch = os.path.join(third_party.PATCHES, review.get("patch", ""))
                resolving = [p["diff"]["url"] for p in component.get("pedigree", {}).get(
                    "patches", []) if review["id"] in [i["id"] for i in p.get("resolves", [])]]
                self.assertEqual(resolving, [patch] if review["state"] == "resolved" else [])
        refs = [v["bom-ref"] for v in found]
        self.assertEqual(len(refs), len(set(refs)))
        self.assertFalse(set(refs) & set(self.by_ref))

    def test_key_exchange_groups_come_from_openssl(self):
        provided = self.dependencies["openssl"]["provides"]
        names = [self.component(ref)["name"] for ref in provided]
        self.assertEqual(names[0], "X25519MLKEM768")
        self.assertEqual(set(names), {"X25519MLKEM768", "X25519", "P-256", "P-384", "P-521"})
        for ref in provided:
            self.assertEqual(self.component(ref)["type"], "cryptographic-asset")


class NoticesCheck(unittest.TestCase):
    """What notices.py refuses: each disagreement with the facts, and nothing when they agree."""

    @classmethod
    def setUpClass(cls):
        cls.components = third_party.components(SOURCE)
        with open(os.path.join(SOURCE, notices.NOTICES), encoding="utf-8") as f:
            cls.text = f.read()

    def test_the_notices_agree(self):
        self.assertEqual(notices.problems_in(self.text, self.components), [])

    def test_each_disagreement_is_found(self):
        openssl = next(c for c in self.components if c.ref == "openssl")
        row = next(line for line in self.text.splitlines()
                   if line.startswith(f"  OpenSSL {openssl.version} "))
        cases = [  # (what, old, new, words in the problem)
            ("version", row, row.replace(openssl.version, "9.9.9"), f"OpenSSL {openssl.version}"),
            ("licence", row, row.replace("Apache-2.0", "MIT       "), "MIT"),
            ("programs", row, row.replace("both programs", "fxtally.exe"), "fxtally.exe"),
            ("row dropped", row + "\n", "", "no summary row"),
            ("row added", row, row + "\n" + "  libfoo 1.0".ljust(42) + row[42:], "libfoo 1.0"),
            ("wrapped licence cut", "\n" + " " * 42 + "GCC-exception-3.1", "", "GCC runtime"),
            ("source version", " ".join(openssl.debian_source), "openssl 3.5",
             " ".join(openssl.debian_source)),
            ("patch", "curl-no-keylog.patch", "curl-nokeylog.patch", "curl-no-keylog.patch"),
            ("data file", "EastAsianWidth.txt", "EastAsian.txt", "EastAsianWidth.txt"),
        ]
        for what, old, new, words in cases:
            with self.subTest(what):
                self.assertIn(old, self.text)
                found = notices.problems_in(self.text.replace(old, new), self.components)
                self.assertTrue(any(words in problem for problem in found), found)


if __name__ == "__main__":
    unittest.main(verbosity=2)
