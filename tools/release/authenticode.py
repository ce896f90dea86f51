"""fxtally.exe's Authenticode signature through osslsigncode: signing it, the signature alone
(detached) and attaching that to an unsigned build of the same commit.

Usage: authenticode.py attach SIGNATURE UNSIGNED_EXE OUT_EXE [CA_FILE]

A signed release publishes its signature beside the archives; anyone who builds the same commit
gets the same unsigned fxtally.exe, and attaching the signature to it gives the signed program
byte for byte. `make release WINDOWS_SIGNATURE=FILE` does that and packs the zip as the
release's own.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

HASH = "sha256"
DESCRIPTION = "fxtally"


def fail(message):
    raise SystemExit(f"authenticode: {message}")


def osslsigncode(*args):
    result = subprocess.run(["osslsigncode", *args], capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"osslsigncode {args[0]} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


def is_signed(program):
    """Whether a PE program holds a certificate table (its fifth data directory)."""
    pe = struct.unpack_from("<I", program, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", program, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    _, size = struct.unpack_from("<II", program, directories + 4 * 8)
    return size != 0


class Key:
    """A code-signing key and certificate: a PKCS#12 file (with its password in a file or
    none) or a PEM pair, and the time-stamping server to ask, if any."""

    def __init__(self, pkcs12=None, password_file=None, certificate=None, key=None,
                 timestamp_url=None):
        if bool(pkcs12) == bool(certificate and key) or bool(certificate) != bool(key):
            fail("give either a PKCS#12 file or a certificate and its key")
        self.pkcs12, self.password_file = pkcs12, password_file
        self.certificate, self.key, self.timestamp_url = certificate, key, timestamp_url

    def arguments(self):
        if self.pkcs12:
            given = ["-pkcs12", self.pkcs12]
            return given + (["-readpass", self.password_file] if self.password_file else [])
        return ["-certs", self.certificate, "-key", self.key]


def sign(program, key, epoch):
    """The program signed, as bytes: the signing time is EPOCH, so that the same key and
    commit give the same bytes, unless a time-stamping server supplies the time."""
    with tempfile.TemporaryDirectory(prefix="fxtally-sign-") as work:
        unsigned, signed = os.path.join(work, "unsigned.exe"), os.path.join(work, "signed.exe")
        with open(unsigned, "wb") as f:
            f.write(program)
        timestamp = ["-ts", key.timestamp_url] if key.timestamp_url else []
        osslsigncode("sign", *key.arguments(), "-h", HASH, "-n", DESCRIPTION,
                     "-time", str(epoch), *timestamp, "-in", unsigned, "-out", signed)
        with open(signed, "rb") as f:
            return f.read()


def detached(program):
    """The signature of a signed program alone, as PEM."""
    with tempfile.TemporaryDirectory(prefix="fxtally-sign-") as work:
        signed, signature = os.path.join(work, "signed.exe"), os.path.join(work, "signature.pem")
        with open(signed, "wb") as f:
            f.write(program)
        osslsigncode("extract-signature", "-pem", "-in", signed, "-out", signature)
        with open(signature, "rb") as f:
            return f.read()


def attach(signature, program, ca_file=None):
    """The unsigned PROGRAM with the detached SIGNATURE (PEM bytes) attached. osslsigncode
    checks the signature's chain first, against CA_FILE or the system's roots."""
    if is_signed(program):
        fail("the program is signed already; attach to an unsigned build")
    with tempfile.TemporaryDirectory(prefix="fxtally-sign-") as work:
        paths = {name: os.path.join(work, name) for name in ("sig.pem", "in.exe", "out.exe")}
        for name, data in (("sig.pem", signature), ("in.exe", program)):
            with open(paths[name], "wb") as f:
                f.write(data)
        roots = ["-CAfile", ca_file] if ca_file else []
        osslsigncode("attach-signature", *roots, "-sigin", paths["sig.pem"],
                     "-in", paths["in.exe"], "-out", paths["out.exe"])
        with open(paths["out.exe"], "rb") as f:
            signed = f.read()
    if detached(signed) != signature:
        fail("the attached signature does not read back as given")
    return signed


def describe(program):
    """What signs a Windows program, in words: the kind of key of its signing certificate."""
    if not is_signed(program):
        return "unsigned"
    with tempfile.TemporaryDirectory(prefix="fxtally-sign-") as work:
        signature = os.path.join(work, "signature.pem")
        with open(signature, "wb") as f:
            f.write(detached(program))
        certificates = subprocess.run(
            ["openssl", "pkcs7", "-print_certs", "-in", signature], capture_output=True,
            text=True, check=True).stdout
        for pem in re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----",
                              certificates, re.DOTALL):
            text = subprocess.run(["openssl", "x509", "-noout", "-text"], input=pem,
                                  capture_output=True, text=True, check=True).stdout
            if "Code Signing" not in text:
                continue
            algorithm = re.search(r"Public Key Algorithm: (\S+)", text)[1]
            size = re.search(r"Public-Key: \((\d+) bit\)", text)
            kind = {"rsaEncryption": "RSA", "id-ecPublicKey": "ECDSA"}.get(algorithm, algorithm)
            return (f"Authenticode ({HASH.upper()}), X.509 code-signing certificate, {kind} key"
                    + (f" of {size[1]} bits" if size else ""))
    fail("the signature holds no code-signing certificate")


def main():
    if len(sys.argv) not in (5, 6) or sys.argv[1] != "attach":
        raise SystemExit(__doc__.split("\n\n")[1])
    signature, unsigned, out = sys.argv[2:5]
    with open(signature, "rb") as f, open(unsigned, "rb") as g:
        signed = attach(f.read(), g.read(), sys.argv[5] if len(sys.argv) == 6 else None)
    with open(out, "wb") as f:
        f.write(signed)
    print(f"{out}: signed, {len(signed)} bytes")


if __name__ == "__main__":
    main()
