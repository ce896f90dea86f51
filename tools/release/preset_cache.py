"""Writes a configure preset's cache variables as a CMake initial-cache script, for a CMake too
old to read CMakePresets.json, or in a build folder of another name (tools/release/
build_in_root.sh): `cmake -C FILE` then configures as
`cmake --preset PRESET` would, and the presets stay the one place that says it. Each entry is
forced, as a preset's are: a build folder configured before takes the preset's value now.

Usage: preset_cache.py PRESET SOURCE_DIR > FILE
"""
import json
import os
import re
import sys


def preset(presets, name):
    found = [p for p in presets["configurePresets"] if p["name"] == name]
    if not found:
        raise SystemExit(f"preset_cache: no configure preset {name}")
    if "inherits" in found[0]:
        raise SystemExit(f"preset_cache: {name} inherits; not read here")
    return found[0]


def expand(value, macros):
    def one(match):
        if match[1] not in macros:
            raise SystemExit(f"preset_cache: no value for ${{{match[1]}}}")
        return macros[match[1]]
    return re.sub(r"\$\{(\w+)\}", one, value)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__.split("\n\n")[1])
    name, source = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as f:
        chosen = preset(json.load(f), name)
    macros = {"sourceDir": source, "presetName": name}
    variables = dict(chosen.get("cacheVariables", {}))
    # A toolchain file is what CMake makes of the preset's: its first configure reads it.
    if "toolchainFile" in chosen:
        variables["CMAKE_TOOLCHAIN_FILE"] = {"type": "FILEPATH", "value": chosen["toolchainFile"]}
    for variable, value in sorted(variables.items()):
        kind = "STRING"
        if isinstance(value, dict):
            kind, value = value.get("type", kind), value["value"]
        if isinstance(value, bool):
            kind, value = "BOOL", "ON" if value else "OFF"
        text = expand(value, macros).replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$")
        print(f'set({variable} "{text}" CACHE {kind} "from the preset {name}" FORCE)')


if __name__ == "__main__":
    main()
