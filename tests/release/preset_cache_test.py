"""preset_cache.py: a preset's cache variables reach a CMake that reads no presets exactly as
the preset states them, and what it cannot hand over is refused, not dropped.

Usage: preset_cache_test.py CMAKE   (any CMake: each case configures a project of no language)
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

CMAKE = sys.argv.pop(1)
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WRITER = os.path.join(SOURCE, "tools", "release", "preset_cache.py")
# Prints each variable named in NAMES as NAME=<value>, one a line.
PROJECT = """cmake_minimum_required(VERSION 3.13)
project(probe NONE)
foreach(name IN LISTS NAMES)
  message("${name}=${${name}}")
endforeach()
"""


def write_presets(folder, preset):
    with open(os.path.join(folder, "CMakePresets.json"), "w", encoding="utf-8") as f:
        json.dump({"version": 6, "configurePresets": [preset]}, f)


def initial_cache(source, name):
    return subprocess.run([sys.executable, WRITER, name, source], capture_output=True,
                          text=True)


def configured(source, cache_text, names, work=None):
    """{name: value} as CMake has them after `cmake -C` with the written cache; in the build
    folder of `work` as it was left, if given, else in a new one."""
    with tempfile.TemporaryDirectory() as scratch:
        work = work or scratch
        with open(os.path.join(work, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write(PROJECT)
        with open(os.path.join(work, "preset.cmake"), "w", encoding="utf-8") as f:
            f.write(cache_text)
        result = subprocess.run([CMAKE, "-C", os.path.join(work, "preset.cmake"), "-S", work,
                                 "-B", os.path.join(work, "build"), f"-DNAMES={';'.join(names)}"],
                                capture_output=True, text=True, check=True)
    values = {}
    for line in result.stderr.splitlines():
        name, sep, value = line.partition("=")
        if sep and name in names:
            values[name] = value
    return values


class PresetCache(unittest.TestCase):
    def test_values_arrive_as_the_preset_states_them(self):
        cases = [  # (variable, as the preset writes it, as CMake must have it; note)
            ("PLAIN", "Release", "Release", "a word"),
            ("SPACES", "-O2 -g", "-O2 -g", "flags with spaces"),
            ("QUOTES", 'say "hi"', 'say "hi"', "double quotes"),
            ("DOLLAR", "$HOME and $ENV{HOME} at $5", "$HOME and $ENV{HOME} at $5",
             "no CMake variable expanded"),
            ("BACKSLASH", "a\\b", "a\\b", "a backslash"),
            ("SOURCE_MAP", "-ffile-prefix-map=${sourceDir}=.", "-ffile-prefix-map={source}=.",
             "the preset's own macro expanded"),
            ("TYPED", {"type": "BOOL", "value": "ON"}, "ON", "a typed value"),
            ("FLAG", True, "ON", "a JSON boolean"),
        ]
        with tempfile.TemporaryDirectory() as source:
            write_presets(source, {"name": "probe", "cacheVariables": {
                name: written for name, written, _, _ in cases}})
            written = initial_cache(source, "probe")
            self.assertEqual(written.returncode, 0, written.stderr)
            got = configured(source, written.stdout, [name for name, *_ in cases])
            for name, _, expected, note in cases:
                with self.subTest(note):
                    self.assertEqual(got.get(name), expected.replace("{source}", source))

    def test_a_changed_value_reaches_a_folder_configured_before(self):
        # `cmake -C` keeps an entry the cache already holds unless it is forced.
        with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as work:
            got = []
            for value in ("-O2", "-O2 -g"):
                write_presets(source, {"name": "probe", "cacheVariables": {"FLAGS": value}})
                written = initial_cache(source, "probe")
                self.assertEqual(written.returncode, 0, written.stderr)
                got.append(configured(source, written.stdout, ["FLAGS"], work)["FLAGS"])
            self.assertEqual(got, ["-O2", "-O2 -g"])

    def test_the_release_preset_arrives_whole(self):
        with open(os.path.join(SOURCE, "CMakePresets.json"), encoding="utf-8") as f:
            preset = next(p for p in json.load(f)["configurePresets"] if p["name"] == "release")
        written = initial_cache(SOURCE, "release")
        self.assertEqual(written.returncode, 0, written.stderr)
        stated = {name: value.replace("${sourceDir}", SOURCE)
                  for name, value in preset["cacheVariables"].items()}
        self.assertEqual(configured(SOURCE, written.stdout, list(stated)), stated)

    def test_a_toolchain_file_is_read_by_the_first_configure(self):
        with tempfile.TemporaryDirectory() as source:
            with open(os.path.join(source, "cross.cmake"), "w", encoding="utf-8") as f:
                f.write("set(FROM_TOOLCHAIN read)\n")
            write_presets(source, {"name": "probe", "toolchainFile": "${sourceDir}/cross.cmake"})
            written = initial_cache(source, "probe")
            self.assertEqual(written.returncode, 0, written.stderr)
            got = configured(source, written.stdout, ["CMAKE_TOOLCHAIN_FILE", "FROM_TOOLCHAIN"])
        self.assertEqual(got, {"CMAKE_TOOLCHAIN_FILE": os.path.join(source, "cross.cmake"),
                               "FROM_TOOLCHAIN": "read"})

    def test_refuses_what_it_cannot_hand_over(self):
        cases = [  # (preset, note)
            ({"name": "probe", "inherits": "base", "cacheVariables": {}}, "an inherited preset"),
            ({"name": "probe", "cacheVariables": {"X": "${generator}"}}, "an unknown macro"),
            ({"name": "other"}, "no preset of that name"),
        ]
        for preset, note in cases:
            with self.subTest(note), tempfile.TemporaryDirectory() as source:
                write_presets(source, preset)
                result = initial_cache(source, "probe")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("preset_cache:", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
