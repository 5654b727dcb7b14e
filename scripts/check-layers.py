#!/usr/bin/env python3
"""Holds the build's link graph against the floors, and every include of the program's own code against it.

CMake writes <build>/layers.txt (cmake/layers.cmake): each library's folder, floor, sources and direct
link libraries. Every library stands on a floor; it links only libraries of its own floor or below, and no
links run in a circle, so that no floor can lean on one above it, even through a neighbour. A source may
include a header of its own library or of a library it links, directly or through the libraries those
link, and nothing else: a lower floor never reaches up, and no folder is reached without a link that says
so. `#include <QtModule/...>` is held against the Qt modules linked in the same
way, since the Qt include root would otherwise let any file name any module's header. No list of files
or folders is kept here: the CMakeLists.txt files are the only map.

Usage: check-layers.py [build folder]    (default: build)
"""
import collections
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
if not build.is_absolute():
    build = root / build
layers = build / "layers.txt"
if not layers.is_file():
    sys.exit(f"no {layers}: configure {build} with CMake first")

owner = {}
folder = {}
floor = {}
links = collections.defaultdict(set)
sources = collections.defaultdict(list)
for line in layers.read_text(encoding="utf-8").splitlines():
    kind, target, value = line.split("\t")
    if kind == "dir":
        folder[target] = value
    elif kind == "floor":
        rank, name = value.split(" ", 1)
        floor[target] = (int(rank), name)
    elif kind == "source":
        if value in owner:
            sys.exit(f"{value} is a source of both {owner[value]} and {target}")
        owner[value] = target
        sources[target].append(value)
    elif kind == "link":
        # $<LINK_ONLY:x> and the like still make x a dependency.
        links[target].add(re.sub(r"^\$<[A-Z_]+:(.*)>$", r"\1", value))


def reach(target):
    seen, todo = set(), [target]
    while todo:
        for dependency in links.get(todo.pop(), ()):
            if dependency not in seen:
                seen.add(dependency)
                todo.append(dependency)
    return seen


problems = []

# Floors are counted among our own libraries only: Qt and SQLite lie under every floor.
for target in sorted(folder):
    if target not in floor:
        problems.append(f"{target} in {folder[target]}/ stands on no floor: name its folder in VANTOREL_FLOORS "
                        f"(cmake/layers.cmake)")


def floor_name(target):
    return floor[target][1] if target in floor else "no floor"


for target in sorted(folder):
    for dependency in sorted(links.get(target, ())):
        if target in floor and dependency in floor and floor[dependency][0] > floor[target][0]:
            problems.append(f"{target} ({floor_name(target)}) links {dependency} of the higher floor "
                            f"{floor_name(dependency)}")

# Circles between libraries, by Tarjan's strongly connected components; each circle is told once.
index, low, stack, on_stack, circles = {}, {}, [], set(), []


def connect(target):
    index[target] = low[target] = len(index)
    stack.append(target)
    on_stack.add(target)
    for dependency in sorted(links.get(target, ())):
        if dependency not in folder:
            continue
        if dependency not in index:
            connect(dependency)
            low[target] = min(low[target], low[dependency])
        elif dependency in on_stack:
            low[target] = min(low[target], index[dependency])
    if low[target] == index[target]:
        component = []
        while True:
            member = stack.pop()
            on_stack.discard(member)
            component.append(member)
            if member == target:
                break
        if len(component) > 1 or target in links.get(target, ()):
            circles.append(sorted(component))


sys.setrecursionlimit(10000)
for target in sorted(folder):
    if target not in index:
        connect(target)
for circle in sorted(circles):
    problems.append("libraries that link each other in a circle: " + ", ".join(circle))

quoted = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
angled = re.compile(r"^\s*#\s*include\s+<(Qt[A-Za-z]+)/")
for target, files in sorted(sources.items()):
    allowed = reach(target) | {target}
    for source in files:
        path = root / source
        if not path.is_file():
            problems.append(f"{source}: listed in {target} but not in the tree")
            continue
        for number, text in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            where = f"{source}:{number}"
            match = quoted.match(text)
            if match:
                header = match.group(1)
                if header.endswith(".moc") or header.startswith("ui_") or header.startswith("moc_"):
                    continue
                if header not in owner:
                    sibling = (path.parent / header).resolve().relative_to(root).as_posix() \
                        if (path.parent / header).exists() else None
                    if sibling in owner:
                        problems.append(f"{where}: include \"{sibling}\" from the root, as everywhere else")
                    else:
                        problems.append(f"{where}: \"{header}\" belongs to no library of the build")
                elif owner[header] not in allowed:
                    other = owner[header]
                    up = target in floor and other in floor and floor[other][0] > floor[target][0]
                    problems.append(f"{where}: {target} includes \"{header}\" of {other}, which it does not link"
                                    + (f" (up from {floor_name(target)} to {floor_name(other)})" if up else ""))
                continue
            match = angled.match(text)
            if match:
                module = "Qt6::" + match.group(1)[2:]
                if module not in allowed:
                    problems.append(f"{where}: {target} includes <{match.group(1)}/...> but links no {module}")

# Every source file of the program's folders belongs to a library, so nothing escapes the check.
for top in ("platform", "app", "forms", "views", "program"):
    for path in sorted((root / top).rglob("*")):
        if path.suffix in (".cpp", ".h") and path.relative_to(root).as_posix() not in owner:
            problems.append(f"{path.relative_to(root)}: in no library of the build")

for problem in problems:
    print("layer violation:", problem)
if problems:
    sys.exit(1)
print(f"layers: {len(owner)} files in {len(sources)} libraries on {len(set(floor.values()))} floors, "
      f"every link down a floor or level and none in a circle, every include within its links")
