"""Says where two builds of a release differ, so that a failed comparison explains itself: the
members of each differing archive that differ, and for a program among them (ELF or PE) the
sections whose bytes differ, first to last, as `objdump -h` lays the file out.

Usage: first_difference.py DIST_A DIST_B
"""
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile


def members(path):
    """The files inside a release archive by name, or the file itself under its own name."""
    if path.endswith(".tar.gz"):
        with tarfile.open(path) as archive:
            return {m.name: archive.extractfile(m).read() for m in archive if m.isfile()}
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return {name: archive.read(name) for name in archive.namelist()}
    if path.endswith(".deb"):
        tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True,
                             check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tar)) as archive:
            return {m.name: archive.extractfile(m).read() for m in archive if m.isfile()}
    with open(path, "rb") as file:
        return {os.path.basename(path): file.read()}


def is_program(data):
    return data.startswith(b"\x7fELF") or data.startswith(b"MZ")


def sections(data):
    """(name, file offset, size) of each section with bytes in the file, by offset."""
    with tempfile.NamedTemporaryFile() as file:
        file.write(data)
        file.flush()
        dump = subprocess.run(["objdump", "-h", file.name], capture_output=True, text=True,
                              check=True).stdout
    found = []
    lines = dump.splitlines()
    for line, flags in zip(lines, lines[1:]):
        fields = line.split()
        if len(fields) == 7 and fields[0].isdigit() and "CONTENTS" in flags:
            found.append((fields[1], int(fields[5], 16), int(fields[2], 16)))
    return sorted(found, key=lambda section: section[1])


def differing_parts(a, b):
    """Where two builds of one program differ, in words: the headers, then each section whose
    bytes differ, in the order of the file."""
    layout_a, layout_b = sections(a), sections(b)
    if [s[0] for s in layout_a] != [s[0] for s in layout_b]:
        return ["the list of sections"]
    start = min([s[1] for s in layout_a] + [len(a)])
    parts = ["the headers"] if a[:start] != b[:start] else []
    for (name, offset_a, size_a), (_, offset_b, size_b) in zip(layout_a, layout_b):
        if a[offset_a:offset_a + size_a] != b[offset_b:offset_b + size_b]:
            parts.append(f"{name} ({size_a:#x} bytes at {offset_a:#x}, "
                         f"against {size_b:#x} bytes at {offset_b:#x})")
    return parts or ["the bytes between or after the sections"]


def explain(path_a, path_b):
    """A line for each member of the two files that differs."""
    files_a, files_b = members(path_a), members(path_b)
    lines = []
    for name in sorted(set(files_a) | set(files_b)):
        data_a, data_b = files_a.get(name), files_b.get(name)
        if data_a == data_b:
            continue
        if data_a is None or data_b is None:
            lines.append(f"{name}: only in {path_a if data_b is None else path_b}")
        elif is_program(data_a) and is_program(data_b):
            lines.append(f"{name}: differs in {', '.join(differing_parts(data_a, data_b))}")
        else:
            lines.append(f"{name}: differs")
    return lines


def main():
    dist_a, dist_b = sys.argv[1:3]
    for name in sorted(set(os.listdir(dist_a)) & set(os.listdir(dist_b))):
        path_a, path_b = os.path.join(dist_a, name), os.path.join(dist_b, name)
        with open(path_a, "rb") as a, open(path_b, "rb") as b:
            if a.read() == b.read():
                continue
        for line in explain(path_a, path_b):
            print(f"{name}: {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
