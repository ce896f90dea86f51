"""Checks that THIRD-PARTY-NOTICES.txt states what the release programs hold (third_party.py).

Usage: notices.py [SOURCE_DIR]   (prints each mismatch; exit status 1 when there is one)
       (tools/deps/bump-pins moves a pinned version in it with refreshed())

The summary table at the top has a row "<component> <version>  <licence>  <in>" for every
component (a licence cell may wrap onto the following lines); the sections name the pinned
Debian source versions, curl's patches and the data files.
"""
import os
import re
import sys

import third_party  # beside this file

NOTICES = "THIRD-PARTY-NOTICES.txt"
HEADER = "Component and version"


def table(text):
    """[(name and version, licence, in)] from the summary table, wrapped cells joined."""
    lines = text.splitlines()
    header = next((line for line in lines if line.startswith("  " + HEADER)), None)
    if header is None:
        return []
    licence_at, in_at = header.index("Licence"), header.index("In", header.index("Licence"))
    rows = []
    for line in lines[lines.index(header) + 1:]:
        if not line.strip():
            break
        cells = [line[2:licence_at].strip(), line[licence_at:in_at].strip(), line[in_at:].strip()]
        if cells[0] or not rows:
            rows.append(cells)
        else:
            rows[-1] = [" ".join(filter(None, pair)) for pair in zip(rows[-1], cells)]
    return [tuple(row) for row in rows]


def refreshed(text, package, old, new):
    """The notices with the Debian source package `package` moved from version `old` to `new`:
    in the section that names "package old", that name and the upstream version, and the
    upstream version in the section's title and in its row of the summary table, whose
    columns stay where they are. The text unchanged when no section names it."""
    old_upstream, new_upstream = third_party.upstream(old), third_party.upstream(new)
    rule = r"^=+\n\d+\. (.*)\n=+\n"
    parts = re.split(f"({rule})", text, flags=re.MULTILINE)
    # parts: text before, then (header, title, body) for each section
    token = re.compile(re.escape(f"{package} {old}") + "|"
                       + r"(?<![\w.-])" + re.escape(old_upstream) + r"(?![\w-]|\.\w)")
    renamed = {}
    for i in range(1, len(parts), 3):
        header, title, body = parts[i], parts[i + 1], parts[i + 2]
        if f"{package} {old}" not in body or not title.endswith(" " + old_upstream):
            continue
        new_title = title[:-len(old_upstream)] + new_upstream
        renamed[title] = new_title
        parts[i] = header.replace(f". {title}\n", f". {new_title}\n")
        parts[i + 2] = token.sub(lambda m: f"{package} {new}" if m[0] != old_upstream
                                 else new_upstream, body)
    text = "".join(part for i, part in enumerate(parts) if i % 3 != 2)
    return _rename_rows(text, renamed)


def _rename_rows(text, renamed):
    """The summary table with the first cell of some rows renamed, the other cells in place."""
    lines = text.splitlines(keepends=True)
    header = next((i for i, line in enumerate(lines) if line.startswith("  " + HEADER)), None)
    if header is None or not renamed:
        return text
    licence_at = lines[header].index("Licence")
    for i in range(header + 1, len(lines)):
        if not lines[i].strip():
            break
        name = lines[i][2:licence_at].strip()
        if name in renamed:
            if len(renamed[name]) >= licence_at - 2:
                raise SystemExit(f"notices: '{renamed[name]}' is too wide for the summary table")
            lines[i] = "  " + renamed[name].ljust(licence_at - 2) + lines[i][licence_at:]
    return "".join(lines)


def where(programs):
    """The notices' words for the programs holding a copy: their files' names."""
    names = list(dict.fromkeys(third_party.PROGRAMS[p] for p in programs))
    if set(names) == set(third_party.PROGRAMS.values()):
        return "both programs"
    return " and ".join(names) or "neither program"


def expected_rows(components):
    """{name and version: (licence, in)}: components of one name and version share a row."""
    rows = {}
    for c in components:
        key = f"{c.name} {c.version}"
        licence, inside = rows.get(key, (c.licence, ()))
        if licence != c.licence:
            raise SystemExit(f"third-party: {key} has the licences {licence} and {c.licence}")
        rows[key] = (licence, inside + tuple(p for p in c.inside if p not in inside))
    return {key: (licence, where(sorted(inside, key=third_party.ALL.index)))
            for key, (licence, inside) in rows.items()}


def problems_in(text, components):
    """What `text` (the notices) gets wrong about `components`."""
    found = []
    # "*" marks a footnote.
    stated = {name: (licence, inside.rstrip(" *")) for name, licence, inside in table(text)}
    expected = expected_rows(components)
    for key, (licence, inside) in expected.items():
        if key not in stated:
            found.append(f"{NOTICES} has no summary row for '{key}'")
        elif stated[key] != (licence, inside):
            found.append(f"{NOTICES} says '{key}' is {stated[key][0]} in {stated[key][1]}; "
                         f"it is {licence} in {inside}")
    for key in sorted(stated.keys() - expected.keys()):
        found.append(f"{NOTICES} has a summary row for '{key}', which the programs do not hold")
    for c in components:
        texts = [os.path.basename(path) for path, _ in c.patches]
        if c.files and c.debian_source:
            texts.append(" ".join(c.debian_source))
        if c.kind == "data":
            texts += [os.path.basename(path) for path, _ in c.files]
        for wanted in texts:
            if wanted not in text:
                found.append(f"{NOTICES} does not mention '{wanted}'")
    return found


def problems(source, components=None):
    with open(os.path.join(source, NOTICES), encoding="utf-8") as f:
        text = f.read()
    return problems_in(text, third_party.components(source) if components is None else components)


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else "."
    found = problems(source)
    for problem in found:
        print(f"notices: {problem}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
