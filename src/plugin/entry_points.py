#!/usr/bin/env python3
"""The library's entry points as entry_points.h lists them, and the module-definition file
written from that list.

  entry_points.py HEADER DEF_FILE
"""
import re
import sys
from pathlib import Path

ENTRY = re.compile(r'EntryPoint\{\s*"(\w+)",\s*(\d+),\s*(\d+)\s*\}')


def read(header):
    """[(name, argument bytes, ordinal)] in the order of the list."""
    entries = [(name, int(size), int(ordinal))
               for name, size, ordinal in ENTRY.findall(Path(header).read_text())]
    if not entries:
        raise SystemExit(f"{header}: no entry points found")
    return entries


def decorated(name, argument_bytes):
    return f"_{name}@{argument_bytes}"


def exports_by_ordinal(entries):
    """{ordinal: exported name}: each entry point under its plain and its stdcall name."""
    table = {}
    for name, size, ordinal in entries:
        table[ordinal] = name
        table[ordinal + 1] = decorated(name, size)
    return table


def definition(entries):
    lines = ["; Written from entry_points.h at build time. The library's whole export table: each",
             "; entry point under its plain name and its stdcall name, both leading to the same",
             "; code, at fixed ordinals. Nothing else is exported.",
             'LIBRARY "KOB.In.ZARN.dll"',
             "EXPORTS"]
    for name, size, ordinal in entries:
        code = f"{name}@{size}"
        lines.append(f"  {name} = {code} @{ordinal}")
        lines.append(f"  {decorated(name, size)} = {code} @{ordinal + 1}")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    text = definition(read(sys.argv[1]))
    target = Path(sys.argv[2])
    if not target.exists() or target.read_text() != text:
        target.write_text(text)


if __name__ == "__main__":
    main()
