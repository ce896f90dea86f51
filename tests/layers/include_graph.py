"""Fails when a file of src/ includes a header that its folder may not reach.

Usage: include_graph.py SOURCE_DIR

The allowed graph is the block of README.md between the lines "<!-- include graph -->" and
"<!-- end of include graph -->": one line per folder of src/, its name, a colon, and what its
files may include besides their own folder: other folders of src/, and the outside libraries
that only some folders may use (openssl, curl, zlib). The graph must hold every folder of src/
and no cycle. Each fault is printed as FILE:LINE: what is wrong; the exit status is 1 when there
is one.
"""
import os
import re
import sys

BEGIN = "<!-- include graph -->"
END = "<!-- end of include graph -->"
# An outside library is known by the first part of its header's name.
GUARDED = {"openssl": "openssl", "curl": "curl", "zlib.h": "zlib"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_graph(readme):
    """{folder: set of what it may include}, and the faults of the block itself."""
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if BEGIN not in lines or END not in lines:
        return {}, [f"{readme}: no include graph between {BEGIN!r} and {END!r}"]
    graph, faults = {}, []
    start = lines.index(BEGIN) + 1
    for number, line in enumerate(lines[start : lines.index(END)], start + 1):
        if not line.strip() or line.startswith("```"):
            continue
        name, colon, uses = line.partition(":")
        if not colon:
            faults.append(f"{readme}:{number}: not 'folder: what it may include'")
            continue
        graph[name.strip()] = set(uses.split())
    return graph, faults


def cycle_faults(graph):
    faults, state = [], {}

    def visit(folder, path):
        if state.get(folder) == "done":
            return
        if state.get(folder) == "open":
            faults.append("the include graph has a cycle: " + " -> ".join(path + [folder]))
            return
        state[folder] = "open"
        for used in sorted(graph.get(folder, ())):
            if used in graph:
                visit(used, path + [folder])
        state[folder] = "done"

    for folder in sorted(graph):
        visit(folder, [])
    return faults


def include_faults(source_dir, graph):
    src = os.path.join(source_dir, "src")
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    faults = [f"src/{d}/ is not in the include graph" for d in folders if d not in graph]
    faults += [f"the include graph names {d}, which is no folder of src/" for d in graph if d not in folders]
    for folder in folders:
        allowed = graph.get(folder, set()) | {folder}
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                shown = os.path.relpath(path, source_dir)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        quoted, header = match.group(1) == '"', match.group(2)
                        first = header.split("/")[0]
                        if quoted:
                            reached = first if "/" in header else None
                            if reached is None or reached not in folders:
                                faults.append(f"{shown}:{number}: includes \"{header}\", which names no folder of src/")
                                continue
                        elif first in GUARDED:
                            reached = GUARDED[first]
                        else:
                            continue  # the standard library and the system's own headers
                        if reached not in allowed:
                            faults.append(
                                f"{shown}:{number}: includes {header}, but {folder} may only include "
                                + ", ".join(sorted(allowed))
                            )
    return faults


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().split("\n")[2], file=sys.stderr)
        return 2
    source_dir = argv[1]
    graph, faults = read_graph(os.path.join(source_dir, "README.md"))
    if graph:
        faults += cycle_faults(graph) + include_faults(source_dir, graph)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
