"""Writes the release archives, the Debian packages (deb.py), their bill of materials (sbom.py)
and SHA256SUMS from the Linux (x86-64 and aarch64) and the Windows release builds.

Usage: package.py --linux BUILD --linux-aarch64 BUILD --windows BUILD --out DIST
                  [signing and publishing options]
(SOURCE_DATE_EPOCH must be set; --help lists the options)

Each build is installed (cmake --install) into a staging folder of its own and the program
stripped there. The archives are written here rather than by tar and zip, so that nothing of
the machine reaches them: entries in a fixed order, owner and group 0 by number, every time
SOURCE_DATE_EPOCH, modes 0755 and 0644, gzip without a name or time.

Given keys, fxtally.exe is signed (authenticode.py) and SHA256SUMS too (openpgp.py); given the
URL they will be published at, the winget and Scoop manifests are written (manifests.py).
SHA256SUMS lists only what the commit and the published Authenticode signature rebuild: the
OpenPGP signature and key, and the manifests, stay out of it.
"""
import argparse
import glob
import gzip
import hashlib
import io
import os
import shutil
import subprocess
import tarfile
import time
import zipfile

import authenticode  # beside this file
import deb
import manifests
import notices
import openpgp
import sbom
import third_party

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM_MODE = 0o755
FILE_MODE = 0o644
ZIP_EPOCH_MIN = 315532800  # 1980-01-01, the earliest time a zip entry can hold


def fail(message):
    raise SystemExit(f"package: {message}")


def cache_values(build):
    values = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            name, sep, value = line.rstrip("\n").partition("=")
            if sep and not line.startswith(("#", "//")):
                values[name.split(":", 1)[0]] = value
    return values


def check_build(build):
    values = cache_values(build)
    if values.get("CMAKE_BUILD_TYPE") != "Release":
        fail(f"{build} is not a Release build")
    if values.get("FXTALLY_USE_SYSTEM_LIBS", "OFF").upper() not in ("OFF", "FALSE", "0", "NO"):
        fail(f"{build} links the system's libraries; the archives promise the pinned ones")
    return values


def version_label(build):
    with open(os.path.join(build, "version-label.txt"), encoding="utf-8") as f:
        return f.read().strip()


def staged_program(build, values, name, work):
    """The program as `cmake --install` places it, stripped, and the staging folder."""
    stage = os.path.join(work, "stage")
    shutil.rmtree(stage, ignore_errors=True)
    subprocess.run(["cmake", "--install", build, "--prefix", stage], check=True,
                   stdout=subprocess.DEVNULL)
    found = glob.glob(os.path.join(stage, "**", name), recursive=True)
    if len(found) != 1:
        fail(f"cmake --install {build} placed {len(found)} files named {name}")
    stripped = os.path.join(work, name)
    strip = [values["CMAKE_STRIP"], "-o", os.path.abspath(stripped), os.path.abspath(found[0])]
    if os.path.exists(os.path.join(build, ".made-in")):
        # Built in a Debian root (build_in_root.sh): stripped by that root's binutils too, so
        # that this machine's own version does not reach the archive.
        strip = third_party.in_release_root(*strip, bind=[os.path.abspath(build)],
                                            env=["SOURCE_DATE_EPOCH"])
    # binutils stamps a PE file it rewrites with SOURCE_DATE_EPOCH, else the current time;
    # 0 keeps what the linker wrote (--no-insert-timestamp).
    subprocess.run(strip, check=True, env=dict(os.environ, SOURCE_DATE_EPOCH="0"))
    with open(stripped, "rb") as f:
        return f.read(), stage


def read(path):
    with open(path, "rb") as f:
        return f.read()


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def write_tar_gz(path, top, entries, epoch):
    def info(name, mode, kind=tarfile.REGTYPE, size=0):
        entry = tarfile.TarInfo(name)
        entry.type, entry.mode, entry.size, entry.mtime = kind, mode, size, epoch
        entry.uid = entry.gid = 0
        entry.uname = entry.gname = ""
        return entry

    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        tar.addfile(info(top + "/", PROGRAM_MODE, tarfile.DIRTYPE))
        for name, data, mode in sorted(entries):
            tar.addfile(info(f"{top}/{name}", mode, size=len(data)), io.BytesIO(data))
    with open(path, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as gz:
            gz.write(raw.getvalue())


def write_zip(path, top, entries, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EPOCH_MIN))[:6]

    def info(name, mode):
        entry = zipfile.ZipInfo(name, date_time=stamp)
        entry.create_system = 3  # Unix, so that unzip keeps the modes
        entry.external_attr = mode << 16
        return entry

    with zipfile.ZipFile(path, "w") as archive:
        folder = info(top + "/", 0o040000 | PROGRAM_MODE)
        folder.external_attr |= 0x10  # the MS-DOS directory bit
        archive.writestr(folder, b"", compress_type=zipfile.ZIP_STORED)
        for name, data, mode in sorted(entries):
            archive.writestr(info(f"{top}/{name}", 0o100000 | mode), data,
                             compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


# The files of an earlier run that this one may not write again; the folders are the manifests'.
SIGNING_KEY = "fxtally-signing-key.asc"  # the public key of SHA256SUMS.asc
OLD_OUTPUTS = ["SHA256SUMS", "SHA256SUMS.asc", SIGNING_KEY]
OLD_FOLDERS = ["winget", "scoop"]


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux", required=True)
    parser.add_argument("--linux-aarch64", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--openpgp-key", help="signs SHA256SUMS: an Ed25519 key of GNUPGHOME")
    signing = parser.add_argument_group("fxtally.exe's signature: a PKCS#12 file or a PEM pair, "
                                        "or a published signature to attach")
    signing.add_argument("--code-signing-pkcs12")
    signing.add_argument("--code-signing-password-file")
    signing.add_argument("--code-signing-cert")
    signing.add_argument("--code-signing-key")
    signing.add_argument("--timestamp-url", help="a time-stamping server (none by default)")
    signing.add_argument("--windows-signature", help="a release's detached signature to attach")
    signing.add_argument("--windows-signature-ca", help="the roots its chain ends in "
                         "(the system's by default)")
    parser.add_argument("--release-url", help="where the archives will be published: writes "
                        "the winget and Scoop manifests")
    args = parser.parse_args()
    # Empty values are the Makefile's unset variables.
    for name, value in vars(args).items():
        if value == "":
            setattr(args, name, None)
    args.code_signing = None
    if args.code_signing_pkcs12 or args.code_signing_cert or args.code_signing_key:
        if args.windows_signature:
            fail("give a code-signing key or a signature to attach, not both")
        args.code_signing = authenticode.Key(
            args.code_signing_pkcs12, args.code_signing_password_file, args.code_signing_cert,
            args.code_signing_key, args.timestamp_url)
    return args


def signed_windows_program(args, program, top, epoch):
    """fxtally.exe as the zip holds it, and the name of its detached signature in --out."""
    signature_name = f"{top}.exe.sig"
    if args.code_signing:
        program = authenticode.sign(program, args.code_signing, epoch)
        signature = authenticode.detached(program)
    elif args.windows_signature:
        signature = read(args.windows_signature)
        program = authenticode.attach(signature, program, args.windows_signature_ca)
    else:
        print("package: fxtally.exe is NOT signed (no CODE_SIGNING_PKCS12 or CODE_SIGNING_CERT "
              "and CODE_SIGNING_KEY, nor WINDOWS_SIGNATURE)")
        return program, None
    with open(os.path.join(args.out, signature_name), "wb") as f:
        f.write(signature)
    return program, signature_name


def main():
    args = arguments()
    if args.openpgp_key:
        openpgp.check_key(args.openpgp_key)  # before the work, not after it

    epoch_text = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch_text.isdigit():
        fail("SOURCE_DATE_EPOCH is not set (make release takes it from the last commit)")
    epoch = int(epoch_text)
    facts = third_party.components(SOURCE)  # one reading for the notices and the SBOM
    found = notices.problems(SOURCE, facts)
    if found:
        fail("\n  ".join(["the third-party notices are out of date:", *found]))

    # Each Linux build with the Debian architecture of its package.
    linux_builds = ((args.linux, "amd64"), (args.linux_aarch64, "arm64"))
    builds = [build for build, _ in linux_builds] + [args.windows]
    values = {build: check_build(build) for build in builds}
    label = version_label(args.linux)
    labels = sorted({version_label(build) for build in builds})
    if labels != [label]:
        fail(f"the builds call themselves {' and '.join(labels)}: configure all from the same "
             "commit")

    os.makedirs(args.out, exist_ok=True)
    for old in glob.glob(os.path.join(args.out, "fxtally-*")) + [
            os.path.join(args.out, name) for name in OLD_OUTPUTS]:
        if os.path.isfile(old):
            os.remove(old)
    for folder in OLD_FOLDERS:
        shutil.rmtree(os.path.join(args.out, folder), ignore_errors=True)
    deb.remove_old(args.out)

    license_text, notices_text = read(os.path.join(SOURCE, "LICENSE")), read(
        os.path.join(SOURCE, notices.NOTICES))
    readme = read(os.path.join(SOURCE, "README.md"))
    archives = []

    for build, architecture in linux_builds:
        work = os.path.join(build, "release-package")
        program, stage = staged_program(build, values[build], "fxtally", work)
        man_pages = glob.glob(os.path.join(stage, "**", "man1", "fxtally.1"), recursive=True)
        if len(man_pages) != 1:
            fail(f"cmake --install {build} placed {len(man_pages)} man pages")
        top = f"fxtally-{label}-linux-{deb.ARCHITECTURES[architecture][1]}"
        write_tar_gz(os.path.join(args.out, top + ".tar.gz"), top, [
            ("fxtally", program, PROGRAM_MODE),
            ("fxtally.1", read(man_pages[0]), FILE_MODE),
            ("README.md", readme, FILE_MODE),
            ("LICENSE", license_text, FILE_MODE),
            (notices.NOTICES, notices_text, FILE_MODE),
        ], epoch)
        archives.append(top + ".tar.gz")
        archives.append(deb.write_deb(args.out, os.path.join(work, "fxtally"),
                                      read(man_pages[0]), label, epoch, SOURCE, architecture))

    # Windows readers get text files with CRLF line ends and a .txt name that opens them.
    work = os.path.join(args.windows, "release-package")
    program, _ = staged_program(args.windows, values[args.windows], "fxtally.exe", work)
    top = f"fxtally-{label}-windows-x86_64"
    program, signature_name = signed_windows_program(args, program, top, epoch)
    write_zip(os.path.join(args.out, top + ".zip"), top, [
        ("fxtally.exe", program, PROGRAM_MODE),
        ("README.txt", crlf(readme), FILE_MODE),
        ("LICENSE.txt", crlf(license_text), FILE_MODE),
        (notices.NOTICES, crlf(notices_text), FILE_MODE),
    ], epoch)
    archives.append(top + ".zip")
    windows_zip = top + ".zip"
    if signature_name:
        archives.append(signature_name)

    bom = f"fxtally-{label}.cdx.json"
    sbom.write(os.path.join(args.out, bom), [os.path.join(args.out, a) for a in archives], epoch,
               components=facts)
    archives.append(bom)

    with open(os.path.join(args.out, "SHA256SUMS"), "w", encoding="utf-8") as sums:
        for name in sorted(archives):
            digest = hashlib.sha256(read(os.path.join(args.out, name))).hexdigest()
            sums.write(f"{digest}  {name}\n")
    published = sorted(archives) + ["SHA256SUMS"]
    if args.openpgp_key:
        openpgp.sign_detached(args.openpgp_key, os.path.join(args.out, "SHA256SUMS"), epoch)
        with open(os.path.join(args.out, SIGNING_KEY), "wb") as f:
            f.write(openpgp.export(args.openpgp_key, armored=True))
        published += ["SHA256SUMS.asc", SIGNING_KEY]
    else:
        print("package: SHA256SUMS is NOT signed (no OPENPGP_KEY)")
    if args.release_url:
        published += manifests.write(
            args.out, label, args.release_url, windows_zip,
            hashlib.sha256(read(os.path.join(args.out, windows_zip))).hexdigest())
    else:
        print("package: no winget or Scoop manifests (no RELEASE_URL)")
    for name in published:
        size = os.path.getsize(os.path.join(args.out, name))
        print(f"{os.path.join(args.out, name)}  {size} bytes")


if __name__ == "__main__":
    main()
