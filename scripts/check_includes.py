#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when includes go both ways: folder A includes from B and B from A,
or file a (a.h or a.cpp) includes b.h while b includes a.h. Each pair is
printed with one include of each direction, so the loop can be cut.

usage: check_includes.py [SOURCE_ROOT]   (default: the tree this script is in)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def source_files(root):
    for top in sorted(os.listdir(root)):
        if top.startswith(".") or top.startswith("build"):
            continue
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for d, subdirs, files in os.walk(base):
            subdirs.sort()
            for f in sorted(files):
                if f.endswith(SOURCES):
                    yield os.path.relpath(os.path.join(d, f), root)


def resolve(root, including, name):
    """The included file, relative to the root, or None for one outside the tree."""
    for cand in (os.path.join(os.path.dirname(including), name), name):
        cand = os.path.normpath(cand)
        if os.path.isfile(os.path.join(root, cand)):
            return cand
    return None


def unit(path):
    """a.h and a.cpp are one unit."""
    return os.path.splitext(path)[0]


def main(argv):
    root = os.path.realpath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    folder_edges = {}  # (from, to) -> an example "file -> header"
    unit_edges = {}
    for path in source_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        for name in INCLUDE.findall(text):
            target = resolve(root, path, name)
            if target is None:
                continue
            example = f"{path} includes {target}"
            a, b = os.path.dirname(path), os.path.dirname(target)
            if a != b:
                folder_edges.setdefault((a, b), example)
            ua, ub = unit(path), unit(target)
            if ua != ub:
                unit_edges.setdefault((ua, ub), example)

    problems = []
    for kind, edges in (("folders", folder_edges), ("files", unit_edges)):
        for (a, b), example in sorted(edges.items()):
            if a < b and (b, a) in edges:
                problems.append(f"{kind} {a} and {b} include each other: {example}; {edges[(b, a)]}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
