"""The winget manifest set and the Scoop app manifest of a release, for the URL where its
archives are published: both install the Windows zip's fxtally.exe as the command `fxtally`.

RELEASE_URL is the folder that holds this release's files. Where it names the version (say
https://example.org/fxtally/1.2.0/), Scoop's autoupdate puts each new version in its place and
checkver reads the folder above (a listing of the releases); otherwise both read RELEASE_URL.
"""
import json
import os
import re

PUBLISHER = "Ratewick"
IDENTIFIER = f"{PUBLISHER}.fxtally"
WINGET_SCHEMA = "1.6.0"
DESCRIPTION = "Latest foreign-exchange quotes of the Industrial and Commercial Bank of China"
LICENSE = "Apache-2.0"
HOMEPAGE = "https://ratewick.example.com"  # the website that the banner names
WINDOWS_ARCHIVE = "fxtally-{version}-windows-x86_64"


def fail(message):
    raise SystemExit(f"manifests: {message}")


def yaml_text(value):
    """A YAML scalar that reads back as the same string."""
    return json.dumps(value, ensure_ascii=False)


def winget_files(version, url, sha256):
    """{relative path: text} of the three manifests, where winget-pkgs keeps them."""
    folder = f"manifests/{PUBLISHER[0].lower()}/{PUBLISHER}/fxtally/{version}"
    top = WINDOWS_ARCHIVE.format(version=version)
    head = (f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{{kind}}."
            f"{WINGET_SCHEMA}.schema.json\n"
            f"PackageIdentifier: {IDENTIFIER}\nPackageVersion: {yaml_text(version)}\n")
    tail = f"ManifestType: {{kind}}\nManifestVersion: {WINGET_SCHEMA}\n"

    def manifest(kind, body):
        return head.format(kind=kind) + body + tail.format(kind=kind)

    return {
        f"{folder}/{IDENTIFIER}.yaml": manifest("version", "DefaultLocale: en-US\n"),
        f"{folder}/{IDENTIFIER}.installer.yaml": manifest("installer", (
            "InstallerType: zip\n"
            "NestedInstallerType: portable\n"
            "NestedInstallerFiles:\n"
            f"  - RelativeFilePath: {yaml_text(top + chr(92) + 'fxtally.exe')}\n"
            "    PortableCommandAlias: fxtally\n"
            "Installers:\n"
            "  - Architecture: x64\n"
            f"    InstallerUrl: {yaml_text(url)}\n"
            f"    InstallerSha256: {sha256.upper()}\n")),
        f"{folder}/{IDENTIFIER}.locale.en-US.yaml": manifest("defaultLocale", (
            "PackageLocale: en-US\n"
            f"Publisher: {PUBLISHER}\n"
            f"PackageUrl: {HOMEPAGE}\n"
            "PackageName: fxtally\n"
            f"License: {LICENSE}\n"
            f"ShortDescription: {yaml_text(DESCRIPTION)}\n"
            "Moniker: fxtally\n")),
    }


def scoop_manifest(version, release_url, archive, sha256):
    """The Scoop app manifest, as JSON text."""
    base = release_url.rstrip("/") + "/"
    top = WINDOWS_ARCHIVE.format(version=version)
    listing = base
    template = base + archive.replace(version, "$version")
    if f"/{version}/" in base:
        listing = base[:base.rindex(f"/{version}/") + 1]
        template = template.replace(f"/{version}/", "/$version/")
    return json.dumps({
        "version": version,
        "description": DESCRIPTION,
        "homepage": HOMEPAGE,
        "license": LICENSE,
        "url": base + archive,
        "hash": sha256,
        "extract_dir": top,
        "bin": "fxtally.exe",
        "checkver": {"url": listing,
                     "regex": r"fxtally-([0-9][0-9A-Za-z.+~]*)-windows-x86_64\.zip"},
        "autoupdate": {"url": template, "extract_dir": WINDOWS_ARCHIVE.format(version="$version")},
    }, indent=4) + "\n"


def write(out, version, release_url, archive, sha256):
    """OUT/winget/manifests/... and OUT/scoop/fxtally.json; returns their paths under OUT."""
    if not re.match(r"https?://[^/]+", release_url):
        fail(f"{release_url!r} is no http(s) URL")
    url = release_url.rstrip("/") + "/" + archive
    files = {f"winget/{path}": text for path, text in winget_files(version, url, sha256).items()}
    files["scoop/fxtally.json"] = scoop_manifest(version, release_url, archive, sha256)
    for path, text in files.items():
        target = os.path.join(out, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return sorted(files)
