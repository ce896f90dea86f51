"""Writes the Debian package of a Linux release program: fxtally_VERSION_ARCH.deb, with ARCH
amd64 or arm64.

package.py calls write_deb with the stripped program, the man page and its architecture. The
package tree is laid out in a scratch folder with fixed modes and every time
SOURCE_DATE_EPOCH; dpkg-deb builds it with owner and group 0, sorts the entries and stamps the
ar members with SOURCE_DATE_EPOCH, so the same inputs give the same bytes.
"""
import email.utils
import hashlib
import os
import re
import subprocess
import tempfile

import notices  # beside this file
import third_party

PACKAGE = "fxtally"
MAINTAINER = "Ratewick <hello@ratewick.example.com>"
HOMEPAGE = "https://ratewick.example.com"
DOC = f"usr/share/doc/{PACKAGE}"
# Debian architecture: (the ELF machine of its programs, the platform of its release archive).
ARCHITECTURES = {"amd64": (62, "x86_64"), "arm64": (183, "aarch64")}

# The pieces that the notices' summary lists in the Linux program, by name without version: the
# files of fxtally's source they cover (none: linked in from elsewhere), and the line of their
# notices section where the licence text starts (none: a common-licenses file has it).
COMPONENTS = {
    "OpenSSL": (None, None),
    "curl (libcurl)": (None, "COPYRIGHT AND PERMISSION NOTICE"),
    "Unicode Character Database": ("tools/ucd/* src/text/unicode_tables.cpp",
                                   "UNICODE LICENSE V3"),
    "Mozilla CA certificate list": ("src/trust/cacert-*.pem", None),
    "GCC runtime": (None, "GCC RUNTIME LIBRARY EXCEPTION"),
    "zlib": (None, "This software is provided 'as-is', without any express or implied"),
    "GNU C Library": (None, None),
}
# The summary's SPDX expressions that Debian copyright files write otherwise.
DEBIAN_LICENCE_NAMES = {
    "GPL-3.0-or-later WITH GCC-exception-3.1": "GPL-3+ with GCC-exception-3.1 exception",
    "LGPL-2.1-or-later": "LGPL-2.1+"}
COMMON_LICENSES = {"Apache-2.0": "Apache-2.0", "MPL-2.0": "MPL-2.0",
                   "GPL-3+ with GCC-exception-3.1 exception": "GPL-3", "LGPL-2.1+": "LGPL-2.1"}
# Mozilla's certificate data states no holder; Debian's ca-certificates names this one, as
# Mozilla advised for the Copyright field.
DEFAULT_HOLDERS = {"Mozilla CA certificate list": "Mozilla Contributors"}

# Each override with the reason it is meant so (lintian prints the comment with the tag).
LINTIAN_OVERRIDES = """\
# libcurl is linked statically on purpose: fxtally's own HTTP-only build of a pinned curl
# with fxtally's patches, which no system package provides.
embedded-library curl [usr/bin/fxtally]
# zlib is linked statically on purpose: the program is static-pie and needs no library of the
# system it runs on (the C library and the C++ runtime are inside too).
embedded-library zlib [usr/bin/fxtally]
# Static-pie on purpose: position-independent (a shared object's ELF type, so that the kernel
# places it at a random address), relocating itself, and linked with no shared library at all.
shared-library-lacks-prerequisites [usr/bin/fxtally]
"""

DESCRIPTION = """\
latest foreign-exchange quotes of ICBC as a terminal table
 fxtally sends one HTTPS request to the public quote API of the Industrial and
 Commercial Bank of China and prints its latest foreign-exchange quotes as a
 framed text table whose columns line up in a terminal, Chinese text included,
 followed by three note lines."""


def fail(message):
    raise SystemExit(f"package: {message}")


def debian_version(label):
    """The package version of a version label: the label itself (cmake/VersionLabel.cmake
    makes every label a Debian version that sorts by the history), checked."""
    if not re.fullmatch(r"[0-9][A-Za-z0-9.+~]*", label):
        fail(f"the version label {label!r} makes no Debian version")
    return label


# --- copyright --------------------------------------------------------------------------


def notices_sections(notices_text):
    """[(title, text)] of the numbered sections, each headed by a title between rules."""
    parts = re.split(r"^=+\n\d+\. (.*)\n=+\n", notices_text, flags=re.MULTILINE)
    return [(parts[i], parts[i + 1].strip("\n")) for i in range(1, len(parts), 2)]


def copyright_holders(section):
    """Each 'Copyright ...' line of a section with the lines that carry it on."""
    holders, current = [], None
    for line in section.splitlines():
        line = line.strip()
        if line.startswith("Copyright "):
            current = [line]
            holders.append(current)
        elif current and line and not current[-1].endswith(".") and "rights reserved" not in line:
            current.append(line)
        else:
            current = None
    return list(dict.fromkeys(" ".join(h) for h in holders))


def field_text(body):
    """A field's lines after the first: each indented by a space, empty ones as ' .'."""
    return "\n".join(f" {line}" if line.strip() else " ." for line in body.splitlines())


def copyright_file(source):
    """The machine-readable copyright file, from the notices and the pinned versions."""
    with open(os.path.join(source, notices.NOTICES), encoding="utf-8") as f:
        text = f.read()
    sections = notices_sections(text)
    # The Debian source package of each piece linked into the Linux program.
    sources = {c.name: c.debian_source for c in third_party.components(source)
               if third_party.LINUX in c.inside and c.debian_source}
    versions, licences = {}, {}  # component name: its versions, as the summary lists them
    for component, spdx, where in notices.table(text):
        if where not in ("both programs", third_party.PROGRAMS[third_party.LINUX]):
            continue
        name = next((n for n in COMPONENTS if component.startswith(n + " ")), None)
        if name is None:
            fail(f"{notices.NOTICES} lists {component}, which the Debian copyright does not know")
        versions.setdefault(name, []).append(component[len(name) + 1:])
        licences[name] = DEBIAN_LICENCE_NAMES.get(spdx, spdx)
    linked, paragraphs, texts = [], [], {}
    for name, component_versions in versions.items():
        component = f"{name} {' and '.join(component_versions)}"
        licence, (files, text_starts) = licences[name], COMPONENTS[name]
        section = next((body for title, body in sections if title.startswith(name + " ")), None)
        if section is None:
            fail(f"{notices.NOTICES} has no section for {name}")
        holders = copyright_holders(section) or [DEFAULT_HOLDERS[name]]
        if text_starts:
            if f"\n{text_starts}\n" not in f"\n{section}\n":
                fail(f"the section of {name} in {notices.NOTICES} has no '{text_starts}'")
            texts[licence] = text_starts + section.split(text_starts, 1)[1]
        else:
            texts.setdefault(licence, "")
        if files:
            paragraphs.append(f"Files: {files}\nCopyright:\n{field_text(chr(10).join(holders))}\n"
                              f"License: {licence}\nComment: {component}")
        else:
            source_package = (f", from Debian's source package {' '.join(sources[name])}"
                              if name in sources else "")
            linked.append(f"  {component}{source_package}: {licence};")
            linked += [f"    {holder}" for holder in holders]
    if not linked or not paragraphs:
        fail(f"{notices.NOTICES} names no piece of the Linux program")
    texts.setdefault("Apache-2.0", "")
    header = "\n".join([
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
        f"Upstream-Name: {PACKAGE}",
        f"Upstream-Contact: {MAINTAINER}",
        "License: " + " and ".join(sorted(texts)),
        "Comment:",
        field_text("\n".join([
            f"usr/bin/{PACKAGE} holds, linked in statically, these pieces from outside",
            "fxtally's source; the Files paragraphs cover the files of that source:",
            *linked,
            "It is static-pie and needs no library of the system. THIRD-PARTY-NOTICES.txt",
            "of fxtally's source has all the notices, and says where the sources of the",
            "GNU C Library and of fxtally are, to link it with a changed C library."])),
    ])
    own = "Files: *\nCopyright: Ratewick\nLicense: Apache-2.0"
    standalone = []
    for licence, body in sorted(texts.items()):
        if licence in COMMON_LICENSES:
            body += ("\n\n" if body else "") + (
                "On Debian systems, the full text of the licence is in\n"
                f"/usr/share/common-licenses/{COMMON_LICENSES[licence]}.")
        elif not body:
            fail(f"no text for the licence {licence} (COMPONENTS in {__file__})")
        standalone.append(f"License: {licence}\n{field_text(body)}")
    return "\n\n".join([header, own, *paragraphs, *standalone]) + "\n"


# --- control ----------------------------------------------------------------------------


def check_architecture(program, architecture):
    machine, platform = ARCHITECTURES[architecture]
    if program[:4] != b"\x7fELF" or int.from_bytes(program[18:20], "little") != machine:
        fail(f"the Linux program is not an {platform} ELF file")


def check_static(program_path):
    """The package depends on nothing: the program must need no loader and no shared library
    (static-pie), or the system would have to supply them."""
    headers = subprocess.run(["readelf", "-l", "-d", "-W", program_path], capture_output=True,
                             text=True, check=True).stdout
    needs = re.findall(r"Requesting program interpreter: [^\]]+|\(NEEDED\).*", headers)
    if needs:
        fail(f"the Linux program is not static: {needs}")


def changelog(version, label, epoch, architecture):
    """The package's changelog: one entry, for this version, dated SOURCE_DATE_EPOCH."""
    date = email.utils.formatdate(epoch, usegmt=False).replace("-0000", "+0000")
    platform = ARCHITECTURES[architecture][1]
    return (f"{PACKAGE} ({version}) stable; urgency=medium\n\n"
            "  * The program of the release archive\n"
            f"    fxtally-{label}-linux-{platform}.tar.gz.\n\n"
            f" -- {MAINTAINER}  {date}\n")


# --- the package ------------------------------------------------------------------------


def gzip_n(data):
    """Compressed as Debian's tools do (gzip -9n): no name, no time."""
    return subprocess.run(["gzip", "-9n"], input=data, capture_output=True, check=True).stdout


def write_file(path, data, mode):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def installed_size(root):
    """KiB as dpkg-gencontrol counts them: each file rounded up, 1 for each folder."""
    size = 0
    for folder, folders, names in os.walk(root):
        if "DEBIAN" in folders:
            folders.remove("DEBIAN")
        size += len(folders) + sum(-(-os.path.getsize(os.path.join(folder, n)) // 1024)
                                   for n in names)
    return size


def write_deb(out, program_path, man_page, label, epoch, source, architecture):
    """Writes OUT/fxtally_VERSION_ARCHITECTURE.deb and returns its file name."""
    with open(program_path, "rb") as f:
        program = f.read()
    check_architecture(program, architecture)
    check_static(program_path)
    version = debian_version(label)
    files = {
        "usr/bin/fxtally": (program, 0o755),
        "usr/share/man/man1/fxtally.1.gz": (gzip_n(man_page), 0o644),
        f"{DOC}/copyright": (copyright_file(source).encode(), 0o644),
        # A version without a Debian revision is a native package's: changelog.gz.
        f"{DOC}/changelog.gz": (gzip_n(changelog(version, label, epoch, architecture).encode()),
                                0o644),
        f"usr/share/lintian/overrides/{PACKAGE}": (LINTIAN_OVERRIDES.encode(), 0o644),
    }
    name = f"{PACKAGE}_{version}_{architecture}.deb"
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "root")
        for path, (data, mode) in files.items():
            write_file(os.path.join(root, path), data, mode)
        write_file(os.path.join(root, "DEBIAN", "md5sums"), "".join(
            f"{hashlib.md5(data).hexdigest()}  {path}\n"
            for path, (data, _) in sorted(files.items())).encode(), 0o644)
        write_file(os.path.join(root, "DEBIAN", "control"), "\n".join([
            f"Package: {PACKAGE}",
            f"Version: {version}",
            f"Architecture: {architecture}",
            f"Maintainer: {MAINTAINER}",
            f"Installed-Size: {installed_size(root)}",
            "Section: utils",
            "Priority: optional",
            f"Homepage: {HOMEPAGE}",
            f"Description: {DESCRIPTION}",
        ]).encode() + b"\n", 0o644)
        for folder, _, names in os.walk(root):
            os.chmod(folder, 0o755)
            for path in [folder] + [os.path.join(folder, n) for n in names]:
                os.utime(path, (epoch, epoch))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root,
                        os.path.join(out, name)], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    return name


def remove_old(out):
    for old in os.listdir(out) if os.path.isdir(out) else []:
        if old.startswith(f"{PACKAGE}_") and old.endswith(".deb"):
            os.remove(os.path.join(out, old))

