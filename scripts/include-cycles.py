#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when the classes of the given folders include each other in a circle.

Each class is one node: its header, its source file and its private header together, and
TfmMain's files (frmMain.*, InterfaceLink.cpp) one node. The whole tree makes the graph; a
circle counts when it passes through a class of one of the folders.
Usage: include-cycles.py <src folder> <folder>...   (for example: src src/shell src/link)
"""
import collections
import os
import re
import sys

WINDOW = {"frmMain", "InterfaceLink"}  # the files that define TfmMain's methods


def node(name):
    stem = os.path.splitext(name)[0].removesuffix("Private")
    return "TfmMain" if stem in WINDOW else stem


def main(root, folders):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith((".cpp", ".h")):
                files.setdefault(name, []).append(os.path.join(folder, name))
    graph = collections.defaultdict(set)
    for name, paths in files.items():
        for path in paths:
            with open(path, encoding="utf-8") as text:
                for included in re.findall(r'^#include "([^"/]+)"', text.read(), re.M):
                    if included in files and node(included) != node(name):
                        graph[node(name)].add(node(included))
    state, circles = {}, []

    def visit(start):
        stack = [(start, iter(sorted(graph[start])))]
        path = [start]
        state[start] = 1
        while stack:
            current, children = stack[-1]
            child = next(children, None)
            if child is None:
                state[current] = 2
                stack.pop()
                path.pop()
            elif state.get(child) == 1:
                circles.append(path[path.index(child):] + [child])
            elif child not in state:
                state[child] = 1
                path.append(child)
                stack.append((child, iter(sorted(graph[child]))))

    for start in sorted(graph):
        if start not in state:
            visit(start)
    watched = set()
    for folder in folders:
        watched |= {node(name) for name in os.listdir(folder) if name.endswith((".cpp", ".h"))}
    circles = [circle for circle in circles if watched.intersection(circle)]
    for circle in circles:
        print("include circle: " + " -> ".join(circle))
    if circles:
        return 1
    print(f"no include circle through the {len(watched)} classes of {' '.join(folders)}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
