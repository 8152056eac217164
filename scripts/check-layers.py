#!/usr/bin/env python3
"""Fails when an include points up the layers or out of the core.

The core's folders stand in layers, each including only its own folder and those below:

    plugin -> import -> sdfile, tsheader, host -> bytes, platform

Nothing in src/ includes from tools/, tests/, bench/ or fuzz/; the SD writer (tools/sdwriter)
includes nothing of the core, so what it writes stays an independent oracle for the reader;
no tool includes from tests/.

The tools stand in layers of their own:

    zarnsd -> card (over src/), seed (over steim) -> common

tools/common includes only itself; tools/card includes common and src/; tools/seed includes
common and steim only; neither library includes the other or zarnsd; tools/quality, tools/catalogue
and tools/steim include only themselves; zarnsd reaches the core only through tools/card. Usage: scripts/check-layers.py [ROOT]
"""

import pathlib
import re
import sys

BOTTOM = {"bytes", "platform"}
MIDDLE = {"sdfile", "tsheader", "host"}
MAY_INCLUDE = {
    "bytes": {"bytes"},
    "platform": {"platform"},
    "sdfile": {"sdfile"} | BOTTOM,
    "tsheader": {"tsheader"} | BOTTOM,
    "host": {"host"} | BOTTOM,
    "import": {"import"} | MIDDLE | BOTTOM,
    "plugin": {"plugin", "import"} | MIDDLE | BOTTOM,
}
OUTSIDE_CORE = ("tools", "tests", "bench", "fuzz")
# What each folder of the tools may include: tools/ folders by name, "src" for the core.
TOOL_MAY_INCLUDE = {
    "common": {"common"},
    "card": {"card", "common", "src"},
    "seed": {"seed", "common", "steim"},
    "zarnsd": {"zarnsd", "card", "seed", "common", "sdwriter", "quality", "catalogue", "steim"},
    # Libraries on the standard library (and SQLite) alone, for the commands that use them.
    "quality": {"quality"},
    "catalogue": {"catalogue"},
    "steim": {"steim"},
}
SOURCE_SUFFIXES = {".h", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in SOURCE_SUFFIXES)


def includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace"))


def resolve(root, path, name):
    """The file an include names: beside the includer, else under src/, else under tools/."""
    for base in (path.parent, root / "src", root / "tools"):
        candidate = (base / name).resolve()
        if candidate.is_file():
            return candidate
    return None


def core_folder(root, file):
    try:
        parts = file.relative_to((root / "src").resolve()).parts
    except ValueError:
        return None
    return parts[0] if len(parts) > 1 else None


def under(root, file, folder):
    try:
        file.relative_to((root / folder).resolve())
        return True
    except ValueError:
        return False


def check_core(root, faults):
    for path in sources(root / "src"):
        folder = path.relative_to(root / "src").parts[0]
        allowed = MAY_INCLUDE.get(folder)
        if allowed is None:
            faults.append(f"{path.relative_to(root)}: src/{folder} has no place in the layers")
            continue
        for name in includes(path):
            target = resolve(root, path, name)
            target_folder = core_folder(root, target) if target else None
            if target_folder is None:
                faults.append(f"{path.relative_to(root)}: includes \"{name}\", not a file of the core")
            elif target_folder not in allowed:
                faults.append(f"{path.relative_to(root)}: src/{folder} includes src/{target_folder} "
                              f"(\"{name}\"), which stands above it or beside it")


def check_outside(root, faults):
    writer = root / "tools" / "sdwriter"
    for path in sources(root / "tools"):
        for name in includes(path):
            target = resolve(root, path, name)
            if target is None:
                continue
            if under(root, target, "tests"):
                faults.append(f"{path.relative_to(root)}: a tool includes test code (\"{name}\")")
            if path.is_relative_to(writer) and under(root, target, "src"):
                faults.append(f"{path.relative_to(root)}: the SD writer includes the core "
                              f"(\"{name}\"); it must stay independent of the reader")


def tool_folder(root, file):
    """"src" for a file of the core, the tools/ folder of a tool's file, else None."""
    if under(root, file, "src"):
        return "src"
    try:
        parts = file.relative_to((root / "tools").resolve()).parts
    except ValueError:
        return None
    return parts[0] if len(parts) > 1 else None


def check_tools(root, faults):
    for folder, allowed in TOOL_MAY_INCLUDE.items():
        for path in sources(root / "tools" / folder):
            for name in includes(path):
                target = resolve(root, path, name)
                target_folder = tool_folder(root, target) if target else None
                if target_folder is not None and target_folder not in allowed:
                    where = "the core" if target_folder == "src" else f"tools/{target_folder}"
                    faults.append(f"{path.relative_to(root)}: tools/{folder} includes {where} "
                                  f"(\"{name}\"), which it may not")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    root = root.resolve()
    faults = []
    check_core(root, faults)
    check_outside(root, faults)
    check_tools(root, faults)
    for fault in faults:
        print(f"check-layers: {fault}", file=sys.stderr)
    if faults:
        return 1
    print("check-layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
