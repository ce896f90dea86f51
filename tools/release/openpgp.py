"""The release's OpenPGP signatures, with the publisher's key from the caller's own GnuPG home
(GNUPGHOME, else ~/.gnupg): a detached, armored signature of SHA256SUMS and the public key beside
it, and the signatures of an apt repository's Release file.

The key must be Ed25519, whose signatures carry no randomness: with the signing time taken from
SOURCE_DATE_EPOCH, the same key and commit give the same signature bytes.
"""
import subprocess

# No gpg.conf of the caller reaches a signature: its options could change the bytes.
GPG = ["gpg", "--batch", "--yes", "--no-options", "--quiet"]
ED25519 = ("22", "ed25519")  # the algorithm number and curve gpg lists for it


def fail(message):
    raise SystemExit(f"openpgp: {message}")


def gpg(*args, **kwargs):
    result = subprocess.run([*GPG, *args], capture_output=True, **kwargs)
    if result.returncode != 0:
        fail(f"gpg {' '.join(args)} failed:\n{result.stderr.decode(errors='replace')}")
    return result.stdout


def check_key(key):
    """Fails unless KEY names one secret key whose every signing key is Ed25519."""
    listing = subprocess.run([*GPG, "--with-colons", "--list-secret-keys", "--", key],
                             capture_output=True, text=True)
    records = [line.split(":") for line in listing.stdout.splitlines()]
    primaries = [r for r in records if r[0] == "sec"]
    if listing.returncode != 0 or not primaries:
        fail(f"{key!r} names no secret key of this GnuPG home (GNUPGHOME, else ~/.gnupg)")
    if len(primaries) != 1:
        fail(f"{key!r} names {len(primaries)} secret keys; give its fingerprint")
    signing = [r for r in records if r[0] in ("sec", "ssb") and "s" in r[11]
               and r[1] not in ("e", "r")]
    if not signing:
        fail(f"{key!r} has no usable signing key")
    other = [r[4] for r in signing if (r[3], r[16]) != ED25519]
    if other:
        fail(f"{key!r} signs with keys that are not Ed25519 ({', '.join(other)}): "
             "their signatures differ at each run")


def sign_detached(key, path, epoch):
    """PATH.asc: the detached, armored signature of PATH, made at the time EPOCH."""
    check_key(key)
    gpg("--faked-system-time", f"{epoch}!", "--local-user", key, "--digest-algo", "SHA512",
        "--armor", "--detach-sign", "--output", f"{path}.asc", "--", path)


def export(key, armored):
    """The public key, as users import it or as apt's Signed-By reads it (binary)."""
    return gpg("--export-options", "export-minimal", *(["--armor"] if armored else []),
               "--export", "--", key)


def sign_release(key, release, inrelease, release_gpg):
    """An apt repository's InRelease (clear-signed) and Release.gpg (detached) of RELEASE, at
    the time of publication."""
    check_key(key)
    gpg("--local-user", key, "--digest-algo", "SHA512", "--clearsign", "--output", inrelease,
        "--", release)
    gpg("--local-user", key, "--digest-algo", "SHA512", "--armor", "--detach-sign",
        "--output", release_gpg, "--", release)
