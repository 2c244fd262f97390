#!/usr/bin/env python3
"""The host's folders under src/ form layers: fails when folders include each other, directly or
round a longer loop, and prints which folder includes which."""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = {".h", ".cpp", ".in"}


def folder_of(path: pathlib.Path, src: pathlib.Path) -> str:
    parts = path.relative_to(src).parts
    return parts[0] if len(parts) > 1 else "src"


def folder_graph(src: pathlib.Path) -> dict[str, set[str]]:
    graph: dict[str, set[str]] = {}
    for file in sorted(p for p in src.rglob("*") if p.suffix in SOURCES and p.is_file()):
        here = folder_of(file, src)
        graph.setdefault(here, set())
        for name in INCLUDE.findall(file.read_text(encoding="utf-8")):
            # As the compiler looks: beside the file first, then from src/. Generated headers
            # (not in the tree) count for the folder they are named under.
            target = file.parent / name
            if not target.exists():
                target = src / name
            if not target.resolve().is_relative_to(src):
                continue
            there = folder_of(target, src)
            if there != here:
                graph[here].add(there)
    return graph


def cycles(graph: dict[str, set[str]]) -> list[list[str]]:
    """Every loop once, each starting from its smallest folder name."""
    found = []
    for start in sorted(graph):
        stack = [[start]]
        while stack:
            path = stack.pop()
            for nxt in sorted(graph.get(path[-1], ())):
                if nxt == start:
                    found.append(path)
                elif nxt > start and nxt not in path:
                    stack.append(path + [nxt])
    return found


def main() -> int:
    src = pathlib.Path(sys.argv[1]).resolve()
    graph = folder_graph(src)
    for folder in sorted(graph):
        print(f"{folder} includes {', '.join(sorted(graph[folder])) or 'nothing'}")
    found = cycles(graph)
    for loop in found:
        print("folders include each other: " + " -> ".join(loop + [loop[0]]))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
