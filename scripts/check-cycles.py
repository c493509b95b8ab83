#!/usr/bin/env python3
"""Fails when units of the tree include each other in a cycle.

A unit is a header and its source file (a.h with a.cpp); a unit depends on another when one of
its files includes one of the other's by a quoted path (from the repository root, or beside the
including file). Every set of units that reach each other is printed, with one cycle through it.
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def tracked_files(root):
    out = subprocess.run(['git', 'ls-files', '-z', '*.cpp', '*.h'], cwd=root, check=True,
                         capture_output=True, text=True).stdout
    return [f for f in out.split('\0') if f]


def unit_of(path):
    return os.path.splitext(path)[0]


def dependencies(root, files):
    known = set(files)
    deps = {unit_of(f): set() for f in files}
    for f in files:
        with open(os.path.join(root, f), encoding='utf-8', errors='replace') as text:
            for line in text:
                m = INCLUDE.match(line)
                if not m:
                    continue
                for candidate in (m.group(1), os.path.join(os.path.dirname(f), m.group(1))):
                    target = os.path.normpath(candidate)
                    if target in known:
                        if unit_of(target) != unit_of(f):
                            deps[unit_of(f)].add(unit_of(target))
                        break
    return deps


def strong_components(deps):
    """Tarjan's algorithm, without recursion: the sets of units that reach each other."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(deps):
        if start in index:
            continue
        work = [(start, iter(sorted(deps[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(deps.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def one_cycle(deps, component):
    """A path that starts at the component's first unit and comes back to it."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for child in sorted(deps.get(node, ())):
            if child == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if child in members and child not in previous:
                previous[child] = node
                queue.append(child)
    return component


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    deps = dependencies(root, tracked_files(root))
    components = strong_components(deps)
    for component in components:
        cycle = one_cycle(deps, component)
        line = 'include cycle: ' + ' -> '.join(cycle)
        if len(component) > len(set(cycle)):
            line += ' (units that reach each other: ' + ', '.join(component) + ')'
        print(line)
    if components:
        print(f'{len(components)} include cycle(s) between units', file=sys.stderr)
        return 1
    print(f'no include cycles between {len(deps)} units')
    return 0


if __name__ == '__main__':
    sys.exit(main())
