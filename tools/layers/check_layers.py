#!/usr/bin/env python3
"""Checks that includes point down the layers, so a wrong-way include fails a test, not a review.

Every file under client/, archiver/ and platform/ belongs to the folder it sits in (its layer);
a `tests/` or `testing/` folder belongs to the layer above it and is test code. Includes are
read in the repository-root form ("client/data/tdm.h"); a quoted include without a folder is
reported too, because the layer of such a file cannot be seen in review.

The layers, lowest first (a layer may use the ones below it, never one above or beside it):

    client:   base < data < formulas,  data < exchange,  all of them < shell
              a ui/ folder may use its own and lower non-ui layers and lower ui/ folders;
              a non-ui folder never uses a ui/ folder
    archiver: engine < archive < formats < command < gui, sfx;  archive < zip < command
    platform: below both programs; it includes neither

The program's own top (client/main.cpp) may use everything of its program. Test code may also
include the other program's test support (the client's exchange tests build archives with the
archiver's writer); code that ships may not include test code at all.

Usage: check_layers.py REPO_ROOT   -- prints one line per wrong include, exits 1 when there are any.
"""

import os
import re
import sys

# Each layer with the layers directly below it; a layer may use every layer reachable downward.
LAYERS = {
    "client": {
        "base": [],
        "data": ["base"],
        "formulas": ["data"],
        "exchange": ["data"],
        "shell": ["formulas", "exchange"],
    },
    "archiver": {
        "engine": [],
        "archive": ["engine"],
        "formats": ["archive"],
        "zip": ["archive"],
        "command": ["formats", "zip"],
        "gui": ["command"],
        "sfx": ["command"],   # the self-extracting module: extraction with the console
    },
    "platform": {},
}
# Folders of a program that hold test support for all its layers.
TEST_FOLDERS = {"tests", "testing"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Place:
    """Where a path sits: program, layer folder (None for the program's top), ui or not, test code."""

    def __init__(self, path):
        parts = path.split("/")
        self.program = parts[0]
        self.is_test = False
        folders = []
        for part in parts[1:-1]:
            if part in TEST_FOLDERS:
                self.is_test = True
                break
            folders.append(part)
        self.is_ui = bool(folders) and folders[-1] == "ui" and len(folders) > 1
        if self.is_ui:
            folders = folders[:-1]
        self.layer = folders[0] if folders else None
        self.unknown = len(folders) > 1   # a folder below a layer that is neither ui/ nor tests/

    def name(self):
        return "/".join(x for x in (self.program, self.layer, "ui" if self.is_ui else None) if x)


def reachable(program, layer):
    """The layer and every layer below it."""
    seen, todo = set(), [layer]
    while todo:
        current = todo.pop()
        if current not in seen:
            seen.add(current)
            todo.extend(LAYERS[program].get(current, []))
    return seen


def problem(source, target):
    """Why `source` may not include `target`, or None when it may."""
    if target.program not in LAYERS:
        return None   # tools/, bench/ and the like are outside the layers
    for place in (source, target):
        if place.unknown or (place.layer is not None and place.layer not in LAYERS[place.program]):
            return f"{place.name()} is not a layer of {place.program}; add it to {os.path.basename(__file__)}"
    if target.is_test and not source.is_test:
        return "code that ships includes test code"
    if source.program != target.program:
        if target.program == "platform":
            return None
        if source.is_test and target.is_test:
            return None
        return f"{source.program} may not include {target.program}"
    if source.program == "platform" or source.layer is None:
        return None   # platform has one layer; a program's top uses all of it
    if target.layer is None:
        return None if source.is_test else f"{source.name()} includes the top of {source.program}"
    if target.layer not in reachable(source.program, source.layer):
        return f"{source.name()} is below {target.name()} or beside it"
    if target.is_ui and not source.is_ui:
        return f"{source.name()} is not a ui/ folder and may not use {target.name()}"
    return None


def check(root):
    """Every wrong include under `root`, as 'path:line: include -- reason' lines."""
    found = []
    for program in sorted(LAYERS):
        for folder, dirs, files in os.walk(os.path.join(root, program)):
            dirs.sort()
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, file), root).replace(os.sep, "/")
                source = Place(path)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        included = match.group(1)
                        if "/" not in included:
                            reason = "write the include from the repository root"
                        else:
                            reason = problem(source, Place(included))
                        if reason:
                            found.append(f'{path}:{number}: "{included}" -- {reason}')
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    found = check(argv[1])
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layers", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
