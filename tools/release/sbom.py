"""Writes the release's bill of materials (CycloneDX 1.6, JSON) from the three archives and the
facts of third_party.py, the same that THIRD-PARTY-NOTICES.txt states, with the known
vulnerabilities of the pinned OpenSSL and curl and fxtally's analysis of each
(vulnerabilities.json).

Usage: sbom.py OUT ARCHIVE...   (SOURCE_DATE_EPOCH must be set; the two Linux .tar.gz and the
                                 Windows .zip among the archives are read, others ignored)

The same inputs give the same bytes: the only time is SOURCE_DATE_EPOCH, keys are sorted,
lists keep a fixed order, and the serial number is a UUID derived from the rest of the content.
"""
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import urllib.parse
import uuid
import zipfile

import authenticode  # beside this file
import third_party

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CYCLONEDX_VERSION = "1.6"
# The key-exchange groups are named in this file; the writer takes them from there.
GROUPS_SOURCE = os.path.join("src", "transport", "tls_policy.cpp")
# name: (what it is, primitive, curve or parameter set, OID, classical and NIST quantum
# security levels, TLS NamedGroup code point); None where no single value holds.
GROUPS = {
    "X25519MLKEM768": ("the hybrid of ML-KEM-768 and X25519", "kem", "768", None, None, 3,
                       0x11EC),
    "X25519": ("ECDH on Curve25519", "key-agree", "Curve25519", "1.3.101.110", 128, 0, 0x001D),
    "P-256": ("ECDH on NIST P-256", "key-agree", "secp256r1", "1.2.840.10045.3.1.7", 128, 0,
              0x0017),
    "P-384": ("ECDH on NIST P-384", "key-agree", "secp384r1", "1.3.132.0.34", 192, 0, 0x0018),
    "P-521": ("ECDH on NIST P-521", "key-agree", "secp521r1", "1.3.132.0.35", 256, 0, 0x0019),
}
# Each program's archive, by its platform.
ARCHIVE_ENDINGS = {platform: f"-{platform}.zip" if platform == third_party.WINDOWS
                   else f"-{platform}.tar.gz" for platform in third_party.ALL}
RELEASE = "fxtally"  # the release's bom-ref; each program's is program_ref(platform)


def program_ref(platform):
    return f"fxtally-{platform}"


def digest(value):
    return [{"alg": "SHA-256", "content": value}]


def program_in(platform, archive_path):
    """The bytes of the platform's program as its archive holds it."""
    name, found = third_party.PROGRAMS[platform], []
    if archive_path.endswith(".zip"):
        with zipfile.ZipFile(archive_path) as archive:
            found = [archive.read(n) for n in archive.namelist() if os.path.basename(n) == name]
    else:
        with tarfile.open(archive_path) as tar:
            found = [tar.extractfile(m).read() for m in tar.getmembers()
                     if m.isfile() and os.path.basename(m.name) == name]
    if len(found) != 1:
        raise SystemExit(f"sbom: {os.path.basename(archive_path)} holds {len(found)} {name}")
    return found[0]


def linking(program):
    """How an ELF program is linked, as 'static-pie' when it asks for no loader and no shared
    library: then it runs on any Linux of its architecture, whatever C library that has."""
    with tempfile.NamedTemporaryFile() as f:
        f.write(program)
        f.flush()
        headers = subprocess.run(["readelf", "-l", "-d", "-W", f.name], capture_output=True,
                                 text=True, check=True).stdout
    if re.search(r"\bINTERP\b|\(NEEDED\)", headers):
        raise SystemExit("sbom: the Linux program needs a loader or a shared library")
    if not re.search(r"Elf file type is DYN", headers):
        raise SystemExit("sbom: the Linux program is not position-independent")
    return "static-pie"


def label_of(linux_archive):
    """'fxtally-1.0.0-linux-x86_64.tar.gz' -> '1.0.0'."""
    name = os.path.basename(linux_archive)
    match = re.fullmatch(r"fxtally-(.+)-linux-x86_64\.tar\.gz", name)
    if not match:
        raise SystemExit(f"sbom: {name} is not named as a release archive")
    return match[1]


def key_exchange_groups(source):
    """The groups the programs may offer, in the order the source first names them."""
    with open(os.path.join(source, GROUPS_SOURCE), encoding="utf-8") as f:
        lists = re.findall(r'Groups\[\] = "([^"]+)"', f.read())
    if not lists:
        raise SystemExit(f"sbom: {GROUPS_SOURCE} names no key-exchange groups")
    names = list(dict.fromkeys(g.lstrip("*") for text in lists for g in text.split(":")))
    unknown = [name for name in names if name not in GROUPS]
    if unknown:
        raise SystemExit(f"sbom: no facts for the key-exchange groups {', '.join(unknown)}")
    return names


def licences(expression):
    if re.fullmatch(r"[A-Za-z0-9.+-]+", expression):
        return [{"license": {"id": expression}}]
    return [{"expression": expression}]


def quoted(version):
    """A Debian version in a URL: the epoch's ':' and '+' escaped."""
    return urllib.parse.quote(version, safe=".-_~")


SOURCE_FILE = "a file of the Debian source package, as pinned"


def nvd(cve):
    return {"name": "NVD", "url": f"https://nvd.nist.gov/vuln/detail/{cve}"}


def component_entry(c, resolved_by):
    """A component; `resolved_by` maps a patch's path to the CVEs it resolves."""
    entry = {
        "type": c.kind, "bom-ref": c.ref, "name": c.name, "version": c.version,
        "description": c.description, "licenses": licences(c.licence),
        "properties": [{"name": "fxtally:linkage", "value": c.linkage}],
    }
    files = [{"type": "file", "bom-ref": f"{c.ref}:{path}", "name": path,
              "hashes": digest(value)} for path, value in c.files]
    if c.debian_source:
        package, version = c.debian_source
        # The purl names the source package; where it is fetched from is the machine's own.
        entry["purl"] = f"pkg:deb/debian/{package}@{quoted(version)}?arch=source"
        entry["properties"].append({"name": "fxtally:debian-source",
                                    "value": f"{package} {version}"})
        for file in files:
            file["description"] = SOURCE_FILE
    elif len(c.files) == 1:
        entry["hashes"] = digest(c.files[0][1])
    if c.patches:
        patches = []
        for path, _ in c.patches:
            patch = {"type": "unofficial", "diff": {"url": path}}
            if resolved_by.get(path):
                patch["resolves"] = [{"type": "security", "id": cve, "source": nvd(cve)}
                                     for cve in resolved_by[path]]
            patches.append(patch)
        entry["pedigree"] = {"patches": patches}
        files += [{"type": "file", "bom-ref": f"{c.ref}:{path}", "name": path,
                   "description": "a patch applied to the source",
                   "hashes": digest(value)} for path, value in c.patches]
    if files:
        entry["components"] = files
    return entry


def group_entry(name):
    what, primitive, parameters, oid, classical, quantum, code_point = GROUPS[name]
    kem = primitive == "kem"
    properties = {
        "primitive": primitive, "executionEnvironment": "software-plain-ram",
        # One implementation of each group in every program, x86-64 and aarch64 alike.
        "implementationPlatform": "generic",
        "cryptoFunctions": ["keygen", "encapsulate", "decapsulate"] if kem else ["keygen"],
        "parameterSetIdentifier" if kem else "curve": parameters,
        "nistQuantumSecurityLevel": quantum,
    }
    if classical:
        properties["classicalSecurityLevel"] = classical
    crypto = {"assetType": "algorithm", "algorithmProperties": properties}
    if oid:
        crypto["oid"] = oid
    return {"type": "cryptographic-asset", "bom-ref": f"crypto:{name}", "name": name,
            "description": f"TLS key exchange: {what}", "cryptoProperties": crypto,
            "properties": [{"name": "fxtally:tls-named-group", "value": f"0x{code_point:04x}"}]}


# What a version of the component is, for each state of the analysis of a vulnerability.
# "resolved": our patch to that version, which the programs carry, removes the fault.
VERSION_STATUS = {"not_affected": "unaffected", "exploitable": "affected",
                  "in_triage": "unknown", "resolved": "unaffected"}


def vulnerability_entry(entry, components):
    """A CVE of a pinned package, with fxtally's analysis (CycloneDX's VEX fields)."""
    component = one_built_from(entry["package"], components)
    package, version = component.debian_source
    analysis = {key: entry[key] for key in ("state", "justification", "response", "detail")
                if key in entry}
    found = {
        "bom-ref": f"vulnerability:{package}:{entry['id']}", "id": entry["id"],
        "source": nvd(entry["id"]),
        "affects": [{"ref": component.ref, "versions": [
            {"version": version, "status": VERSION_STATUS[entry["state"]]}]}],
        "analysis": analysis,
        "properties": [{"name": "fxtally:fixed-in", "value": f"{package} {entry['fixed_in']}"}],
    }
    if entry["title"]:
        found["description"] = entry["title"]
    if VERSION_STATUS[entry["state"]] != "unaffected":
        found["recommendation"] = (f"Debian's {package} {entry['fixed_in']} fixes it: a release "
                                   "of fxtally with the pin moved there (SECURITY.md).")
    switches = entry.get("switch", [])
    for switch in [switches] if isinstance(switches, str) else switches:
        found["properties"].append({"name": "fxtally:build-switch", "value": switch})
    if "patch" in entry:
        found["properties"].append({"name": "fxtally:resolved-by-patch",
                                    "value": patch_path(entry["patch"])})
    return found


def patch_path(name):
    """Where a patch of tools/deps/patches lies in the source tree, as the pedigrees name it."""
    return os.path.join(third_party.PATCHES, name)


def one_built_from(package, components):
    found = [c for c in components if c.debian_source and c.debian_source[0] == package
             and c.files]
    if len(found) != 1:
        raise SystemExit(f"sbom: {len(found)} components are built from the pinned {package}")
    return found[0]


# What a release signs besides the programs, and with which kind of key. A release made without
# the publisher's keys signs nothing, and these files are the same either way: the OpenPGP
# signature covers SHA256SUMS, which lists this file.
RELEASE_SIGNATURES = (
    "SHA256SUMS.asc: a detached OpenPGP signature of SHA256SUMS by the publisher's Ed25519 key, "
    "published beside it as fxtally-signing-key.asc; the apt repository's InRelease and "
    "Release.gpg: the same key")


def signature_of(program):
    """What signs a program: Authenticode for a Windows one (authenticode.py reads it),
    nothing inside a Linux one."""
    if program[:2] == b"MZ":
        return authenticode.describe(program)
    return "none inside the program: SHA256SUMS and its signature, or apt's signed index"


def document(source, label, programs, archives, epoch, components=None):
    """The bill of materials as a dict, without its serial number."""
    components = third_party.components(source) if components is None else components
    groups = key_exchange_groups(source)
    program_entries = [{
        "type": "application", "bom-ref": program_ref(platform),
        "name": third_party.PROGRAMS[platform], "version": label,
        "licenses": licences("Apache-2.0"),
        "hashes": digest(hashlib.sha256(programs[platform]).hexdigest()),
        "properties": [{"name": "fxtally:archive", "value": archives[platform]},
                       {"name": "fxtally:platform", "value": platform}]
                      # It needs nothing of the machine: no loader, no shared library.
                      + ([{"name": "fxtally:linking", "value": linking(programs[platform])}]
                         if platform in third_party.LINUX_PROGRAMS else [])
                      + [{"name": "fxtally:signature", "value": signature_of(programs[platform])}],
    } for platform in third_party.ALL]
    dependencies = [{"ref": RELEASE, "dependsOn": [program_ref(p) for p in third_party.ALL]}]
    dependencies += [{"ref": program_ref(platform),
                      "dependsOn": [c.ref for c in components if platform in c.programs]}
                     for platform in third_party.ALL]
    dependencies += [{"ref": c.ref, "dependsOn": ["openssl"] if c.ref == "curl" else []}
                     for c in components if c.ref != "openssl"]
    dependencies.append({"ref": "openssl", "dependsOn": [],
                         "provides": [f"crypto:{name}" for name in groups]})
    dependencies += [{"ref": f"crypto:{name}", "dependsOn": []} for name in groups]
    vulnerabilities = third_party.vulnerabilities(source)
    resolved_by = {}
    for v in vulnerabilities:
        if "patch" in v:
            resolved_by.setdefault(patch_path(v["patch"]), []).append(v["id"])
    stamp = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    bom = {
        "bomFormat": "CycloneDX", "specVersion": CYCLONEDX_VERSION, "version": 1,
        "metadata": {
            "timestamp": stamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "lifecycles": [{"phase": "build"}],
            "component": {"type": "application", "bom-ref": RELEASE, "name": "fxtally",
                          "version": label, "licenses": licences("Apache-2.0")},
            "properties": [{"name": "fxtally:release-signatures", "value": RELEASE_SIGNATURES}],
        },
        "components": program_entries + [component_entry(c, resolved_by) for c in components]
                      + [group_entry(name) for name in groups],
        "dependencies": sorted(dependencies, key=lambda d: d["ref"]),
    }
    if vulnerabilities:
        bom["vulnerabilities"] = [vulnerability_entry(v, components) for v in vulnerabilities]
    return bom


def serialise(bom):
    """The file's bytes, with a serial number that the rest of the content determines."""
    def text(value):
        return json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
    content = dict(bom)
    content.pop("serialNumber", None)
    content["serialNumber"] = f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, text(content))}"
    return text(content).encode()


def pick(archives, suffix):
    found = [path for path in archives if path.endswith(suffix)]
    if len(found) != 1:
        raise SystemExit(f"sbom: {len(found)} archives end in {suffix}")
    return found[0]


def write(path, archives, epoch, source=SOURCE, components=None):
    chosen = {platform: pick(archives, ending) for platform, ending in ARCHIVE_ENDINGS.items()}
    programs = {platform: program_in(platform, archive) for platform, archive in chosen.items()}
    names = {platform: os.path.basename(archive) for platform, archive in chosen.items()}
    bom = document(source, label_of(chosen[third_party.LINUX]), programs, names, epoch,
                   components)
    with open(path, "wb") as out:
        out.write(serialise(bom))


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__.split("\n\n")[1])
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        raise SystemExit("sbom: SOURCE_DATE_EPOCH is not set")
    write(sys.argv[1], sys.argv[2:], int(epoch))


if __name__ == "__main__":
    main()
