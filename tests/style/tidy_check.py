"""clang-tidy over the sources of src/ with the checks of .clang-tidy; every finding fails.

Usage: tidy_check.py SOURCE_DIR BUILD_DIR [CLANG_TIDY]   (clang-tidy-14 if not given)

BUILD_DIR holds the compile database (compile_commands.json) of a configured build. One file
per job; a file's findings print together. The Win32 backends (*_win32.cpp) are left out:
the database of a Linux build has no command for them.
"""
import concurrent.futures
import os
import subprocess
import sys

WIN32_BACKEND = "_win32.cpp"


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().split("\n")[2], file=sys.stderr)
        return 2
    source_dir, build_dir = argv[1], argv[2]
    clang_tidy = argv[3] if len(argv) == 4 else "clang-tidy-14"
    files = sorted(
        os.path.relpath(os.path.join(root, name), source_dir)
        for root, _, names in os.walk(os.path.join(source_dir, "src"))
        for name in names
        if name.endswith(".cpp") and not name.endswith(WIN32_BACKEND))

    def findings(path):
        run = subprocess.run([clang_tidy, "-p", build_dir, "--quiet", path], cwd=source_dir,
                             capture_output=True, text=True)
        return (run.stdout + run.stderr).strip() if run.returncode != 0 else None

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        failed = [text for text in pool.map(findings, files) if text]
    for text in failed:
        print(text)
    if failed:
        return 1
    print("lint: no findings")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
