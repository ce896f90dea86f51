"""Checks that THIRD-PARTY-NOTICES.txt states what the release programs hold (third_party.py).

Usage: notices.py [SOURCE_DIR]   (prints each mismatch; exit status 1 when there is one)

The summary table at the top has a row "<component> <version>  <licence>  <in>" for every
component (a licence cell may wrap onto the following lines); the sections name the pinned
Debian source versions, curl's patches and the data files.
"""
import os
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


def where(programs):
    """The notices' words for the programs holding a copy."""
    if set(programs) == set(third_party.BOTH):
        return "both programs"
    return " and ".join(programs) or "neither program"


def expected_rows(components):
    """{name and version: (licence, in)}: components of one name and version share a row."""
    rows = {}
    for c in components:
        key = f"{c.name} {c.version}"
        licence, inside = rows.get(key, (c.licence, ()))
        if licence != c.licence:
            raise SystemExit(f"third-party: {key} has the licences {licence} and {c.licence}")
        rows[key] = (licence, inside + tuple(p for p in c.inside if p not in inside))
    return {key: (licence, where(sorted(inside, key=third_party.BOTH.index)))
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
