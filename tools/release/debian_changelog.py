"""A Debian changelog read for what deps-status reports: its entries, the ones newer than a
pinned version, and the CVEs each names with the title Debian gives them.

A module of tools/deps/deps-status, third_party.py and their checks; not run by itself.
"""
import dataclasses
import email.utils
import functools
import re
import subprocess

HEADER = re.compile(r"^(?P<package>[a-z0-9][a-z0-9.+-]+) \((?P<version>[^ ()]+)\) "
                    r"(?P<distribution>[^;]+);")
TRAILER = re.compile(r"^ -- .*?  (?P<date>\S.*)$")
# A CVE id as fixed, not as the name of a patch file that a later entry refreshes or drops.
CVE = re.compile(r"(?<![\w/.-])CVE-\d{4}-\d{4,}(?![\w-]|\.\w)")
TITLE = re.compile(r'\("(?P<title>[^"]*)"\)')
ITEM = re.compile(r"^\s*[*+-]\s")


@dataclasses.dataclass
class Entry:
    package: str
    version: str
    distribution: str
    date: object = None  # a datetime, from the trailer line
    lines: list = dataclasses.field(default_factory=list)

    def cves(self):
        """[(CVE id, title or "")] in the order named, each once."""
        found = {}
        for item in _items(self.lines):
            title = TITLE.search(item)
            for cve in CVE.findall(item):
                found.setdefault(cve, " ".join(title["title"].split()) if title else "")
        return list(found.items())


def _items(lines):
    """The text of each bullet of an entry, its wrapped lines joined."""
    items = []
    for line in lines:
        if ITEM.match(line) or not items:
            items.append(line.strip())
        elif line.strip():
            items[-1] += " " + line.strip()
    return items


def parse(text):
    """The entries of a changelog, newest first."""
    entries = []
    for line in text.splitlines():
        header = HEADER.match(line)
        if header:
            entries.append(Entry(header["package"], header["version"],
                                 header["distribution"].strip()))
            continue
        if not entries:
            continue
        trailer = TRAILER.match(line)
        if trailer:
            try:
                entries[-1].date = email.utils.parsedate_to_datetime(trailer["date"])
            except (TypeError, ValueError):
                pass
        elif line.strip():
            entries[-1].lines.append(line)
    return entries


def top_down_to(text, pinned):
    """The changelog's text from the top through the first entry that is not newer than
    `pinned` (the pinned one itself, in a changelog that has it): what was read."""
    lines, reached = [], False
    for line in text.splitlines(keepends=True):
        header = HEADER.match(line)
        if header and not newer(header["version"], pinned):
            reached = True
        lines.append(line)
        if reached and TRAILER.match(line):
            break
    return "".join(lines)


def compare(a, b):
    """-1, 0 or 1 as dpkg orders the two versions."""
    if a == b:
        return 0
    lower = subprocess.run(["dpkg", "--compare-versions", a, "lt", b]).returncode == 0
    return -1 if lower else 1


def newer(a, b):
    return compare(a, b) > 0


newest_first = functools.partial(sorted, key=functools.cmp_to_key(compare), reverse=True)


def after(entries, pinned):
    """The entries above the first one that is not newer than `pinned`. Below a backport's
    own entries come those of the release it was made from, which dpkg may order after it
    (3.5.7-1 is newer than 3.5.7-1~deb13u2): they are not after the pin."""
    found = []
    for entry in entries:
        if not newer(entry.version, pinned):
            break
        found.append(entry)
    return found


def fixed_after(entries, pinned):
    """{CVE id: (title, the oldest version after `pinned` whose entry names it)}."""
    found = {}
    for entry in reversed(after(entries, pinned)):
        for cve, title in entry.cves():
            found.setdefault(cve, (title, entry.version))
    return found
