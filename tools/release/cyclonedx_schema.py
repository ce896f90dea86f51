"""The CycloneDX 1.6 JSON schema, from one pinned version of the npm package that ships it.

Usage: cyclonedx_schema.py fetch   (a set-up step: `npm pack` into the dependency cache)

The tarball lies in the dependency cache (tools/deps/deps_cache.sh), outside the tree, and is
checked by its SHA-256 every time it is read, so every check reads the same schema.
"""
import hashlib
import json
import os
import subprocess
import sys
import tarfile
import tempfile

import third_party  # beside this file

PACKAGE, VERSION = "@cyclonedx/cyclonedx-library", "10.3.0"
TARBALL = f"cyclonedx-cyclonedx-library-{VERSION}.tgz"
TARBALL_SHA256 = "9833bd949052eb18218dd64b13ad62d9246f7395eef01c66dad08fcbacf74f01"
SCHEMA_FOLDER = "package/res/schema/"
BOM = "bom-1.6.SNAPSHOT.schema.json"
REFERRED = ("spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json")


def tarball_path():
    return os.path.join(third_party.deps_cache(), TARBALL)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def fetch():
    path = tarball_path()
    if os.path.isfile(path) and sha256_of(path) == TARBALL_SHA256:
        return path
    cache = third_party.deps_cache()
    os.makedirs(cache, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=cache) as work:
        subprocess.run(["npm", "pack", "--silent", f"{PACKAGE}@{VERSION}",
                        "--pack-destination", work], check=True, stdout=subprocess.DEVNULL)
        fetched = os.path.join(work, TARBALL)
        found = sha256_of(fetched)
        if found != TARBALL_SHA256:
            raise SystemExit(f"cyclonedx_schema: {PACKAGE}@{VERSION} has the SHA-256 {found}, "
                             f"not the pinned {TARBALL_SHA256}")
        os.replace(fetched, path)
    return path


def load():
    """(the bom schema, {URI a $ref in it resolves to: that schema}) from the checked tarball."""
    path = tarball_path()
    if not os.path.isfile(path):
        raise SystemExit(f"cyclonedx_schema: no {path}; "
                         "`python3 tools/release/cyclonedx_schema.py fetch` gets it")
    found = sha256_of(path)
    if found != TARBALL_SHA256:
        raise SystemExit(f"cyclonedx_schema: {path} has the SHA-256 {found}, "
                         f"not the pinned {TARBALL_SHA256}")
    with tarfile.open(path) as tar:
        schemas = {name: json.load(tar.extractfile(SCHEMA_FOLDER + name))
                   for name in (BOM,) + REFERRED}
    bom = schemas[BOM]
    # The bom schema refers to the others by file name, relative to its own $id.
    base = bom["$id"].rsplit("/", 1)[0]
    return bom, {f"{base}/{name}": schemas[name] for name in REFERRED}


if __name__ == "__main__":
    if sys.argv[1:] != ["fetch"]:
        raise SystemExit(__doc__.split("\n\n")[1])
    print(fetch())
