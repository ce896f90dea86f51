"""Fails naming every C++ file that clang-format would change; with --fix, rewrites them.

Usage: format_check.py [--fix] SOURCE_DIR [CLANG_FORMAT]   (clang-format-14 if not given)

The files are the .cpp and .h files of src/, tests/, bench/ and fuzz/, but the generated
Unicode tables: their generator alone decides their layout, so that regenerating reproduces
the committed file byte for byte.
"""
import concurrent.futures
import os
import subprocess
import sys

FOLDERS = ("src", "tests", "bench", "fuzz")
GENERATED = {os.path.join("src", "text", "unicode_tables.cpp")}


def governed_files(source_dir):
    for folder in FOLDERS:
        for root, _, files in os.walk(os.path.join(source_dir, folder)):
            for name in files:
                path = os.path.relpath(os.path.join(root, name), source_dir)
                if name.endswith((".cpp", ".h")) and path not in GENERATED:
                    yield path


def main(argv):
    fix = "--fix" in argv[1:2]
    argv = [argv[0]] + argv[1 + fix:]
    if len(argv) not in (2, 3):
        print(__doc__.strip().split("\n")[2], file=sys.stderr)
        return 2
    source_dir, clang_format = argv[1], argv[2] if len(argv) == 3 else "clang-format-14"

    def unformatted(path):
        with open(os.path.join(source_dir, path), "rb") as f:
            text = f.read()
        formatted = subprocess.run([clang_format, "--style=file", path], cwd=source_dir,
                                   capture_output=True, check=True).stdout
        if formatted == text:
            return None
        if fix:
            with open(os.path.join(source_dir, path), "wb") as f:
                f.write(formatted)
        return path

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        faults = sorted(p for p in pool.map(unformatted, sorted(governed_files(source_dir))) if p)
    if fix:
        for path in faults:
            print("formatted " + path)
        return 0
    if faults:
        print("not formatted as .clang-format says (make format rewrites them):")
        for path in faults:
            print("  " + path)
        return 1
    print("format-check: all files formatted")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
