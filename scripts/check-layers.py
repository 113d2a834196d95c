#!/usr/bin/env python3
"""Holds the C++ programs to their layers.

Each program's source folders form layers: a folder may include its own
headers and those of the folders it depends on, directly or through them, and
nothing above or beside it. The tables below are those layers (folder -> the
folders it depends on directly); host/README.md and server/README.md draw the
same. Every `#include "..."` of host/src, server/src, net/ and common/ is
checked against them; a quoted include that names no header of the
repository fails too, and so does a folder without a row.

  scripts/check-layers.py          check; exit 1 naming file and line on a fault
  scripts/check-layers.py --table  print what each folder may include
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Libraries both programs use: an include of "<name>/..." resolves under
# <include root>/<name>/. Their own sources are the folder <name>.
LIBRARIES = {
    "common": {"include": "common/include", "sources": ["common/include"], "uses": []},
    "net": {"include": "net/include", "sources": ["net/include", "net/src"], "uses": []},
}

# "." is the program's top folder (main.cpp, and the service's assembly).
PROGRAMS = {
    "host": {
        "root": "host/src",
        # Headers generated into the build folder, each a layer of its own.
        "generated": {"build_config.h": "build_config"},
        "layers": {
            ".": ["app", "updater"],  # main.cpp: an update's exchange, then a runner
            "app": ["shell/gtk", "shell/browser", "updater/gtk", "platform/linux"],
            "shell/gtk": ["shell", "platform/linux"],
            "shell/browser": ["shell", "net"],
            "updater/gtk": ["updater"],
            "shell": ["core", "assets"],
            "updater": ["core"],
            "platform/linux": ["core"],
            "assets": [],
            "core": ["common", "build_config"],
        },
    },
    "server": {
        "root": "server/src",
        "generated": {},
        "layers": {
            ".": ["routes"],  # main.cpp and the service's assembly (service.h)
            "routes": ["http", "site", "export"],
            "http": ["store", "net"],
            "site": [],
            "export": [],
            "store": ["model"],
            "model": ["common"],
        },
    },
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def closure(layers, folder):
    """Every folder `folder` may include, itself left out."""
    seen, todo = set(), list(layers.get(folder, []))
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        todo.extend(layers.get(name, []))
        todo.extend(LIBRARIES.get(name, {}).get("uses", []))
    return seen


def source_files(folder):
    for base, _, names in os.walk(os.path.join(ROOT, folder)):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(base, name)


def folder_of(path, root):
    folder = os.path.relpath(os.path.dirname(path), os.path.join(ROOT, root))
    return folder.replace(os.sep, "/")


def resolve(include, including_file, program):
    """The layer a quoted include belongs to, or None when no header matches."""
    here = os.path.join(os.path.dirname(including_file), include)
    if program:
        root = PROGRAMS[program]["root"]
        if os.path.isfile(here) or os.path.isfile(os.path.join(ROOT, root, include)):
            found = here if os.path.isfile(here) else os.path.join(ROOT, root, include)
            return folder_of(found, root)
        if include in PROGRAMS[program]["generated"]:
            return PROGRAMS[program]["generated"][include]
    for name, library in LIBRARIES.items():
        if include.startswith(name + "/") and os.path.isfile(
            os.path.join(ROOT, library["include"], include)
        ):
            return name
        if not program and os.path.isfile(here) and here.startswith(os.path.join(ROOT, name) + os.sep):
            return name
    return None


def check_file(path, folder, program, allowed, faults):
    relative = os.path.relpath(path, ROOT)
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            include = match.group(1)
            target = resolve(include, path, program)
            where = f"{relative}:{number}"
            if target is None:
                faults.append(f'{where}: "{include}" is no header of this repository')
            elif target != folder and target not in allowed:
                layers = PROGRAMS[program]["layers"] if program else {}
                above = folder in closure(layers, target) if program else False
                why = "a layer above it" if above else "not among the layers it may use"
                may = ", ".join(sorted(allowed)) or "nothing else"
                faults.append(
                    f'{where}: {show(folder)} includes "{include}" of {show(target)}, {why}'
                    f" (it may include: {may})"
                )


def show(folder):
    return "the top folder" if folder == "." else folder


def check():
    faults = []
    for program, table in PROGRAMS.items():
        layers = table["layers"]
        for path in source_files(table["root"]):
            folder = folder_of(path, table["root"])
            if folder not in layers:
                faults.append(
                    f"{os.path.relpath(path, ROOT)}: {table['root']}/{folder} has no row in the"
                    f" layer table of scripts/check-layers.py"
                )
                continue
            check_file(path, folder, program, closure(layers, folder), faults)
    for name, library in LIBRARIES.items():
        allowed = closure({}, name) | set(library["uses"])
        for source in library["sources"]:
            for path in source_files(source):
                check_file(path, name, None, allowed, faults)
    return faults


def print_table():
    for program, table in PROGRAMS.items():
        print(f"{program} ({table['root']}):")
        for folder in table["layers"]:
            may = ", ".join(sorted(closure(table["layers"], folder))) or "-"
            print(f"  {show(folder):<16} may include {may}")
    for name, library in LIBRARIES.items():
        print(f"{name} ({library['include']}): may include {', '.join(library['uses']) or '-'}")


def main():
    if sys.argv[1:] == ["--table"]:
        print_table()
        return 0
    if sys.argv[1:]:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = check()
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} include(s) break the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
