#!/usr/bin/env python3
"""Checks the floors of the reader and the programs.

Reads the link graph of a configured build (CMake's file API, codemodel v2)
and every `#include "..."` of reader/ and app/, and fails when
  - our libraries link each other in a cycle, or
  - a file includes a header of a library that its own library (or test
    program) does not link, directly or through others: an include from a
    lower floor into a higher one, or across to a sibling.

A header belongs to the library whose sources sit in the header's folder.
Headers in a tests/ folder are test support: any test program may use them.

Usage: check_layers.py --source DIR --build DIR [--cmake PATH]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

CHECKED_ROOTS = ("reader", "app")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def load_codemodel(build):
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    if not os.path.isdir(reply):
        sys.exit(f"check_layers: no file-API reply in {reply}; configure the build first")
    index = sorted(f for f in os.listdir(reply) if f.startswith("index-") and f.endswith(".json"))
    if not index:
        sys.exit(f"check_layers: no file-API index in {reply}")
    with open(os.path.join(reply, index[-1])) as f:
        idx = json.load(f)
    model_file = None
    for obj in idx.get("objects", []):
        if obj.get("kind") == "codemodel":
            model_file = obj["jsonFile"]
    if not model_file:
        sys.exit("check_layers: the file-API reply has no codemodel")
    with open(os.path.join(reply, model_file)) as f:
        model = json.load(f)
    config = model["configurations"][0]
    targets = {}
    for ref in config["targets"]:
        with open(os.path.join(reply, ref["jsonFile"])) as f:
            targets[ref["id"]] = json.load(f)
    return model["paths"]["source"], targets


def link_graph(cmake, build):
    """target -> the targets it links, as written (cycles included).

    The file API gives build-order dependencies, from which CMake drops the
    edges of a cycle of static libraries; its graphviz output keeps them."""
    with tempfile.TemporaryDirectory() as scratch:
        dot = os.path.join(scratch, "links.dot")
        with open(os.path.join(scratch, "CMakeGraphVizOptions.cmake"), "w") as f:
            f.write("set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
        subprocess.run([cmake, "--graphviz=" + dot, build], check=True, cwd=scratch,
                       stdout=subprocess.DEVNULL)
        with open(dot) as f:
            text = f.read()
    labels = dict(re.findall(r'^\s*"?(node\d+)"?\s*\[\s*label\s*=\s*"([^"]+)"', text, re.M))
    graph = {label: set() for label in labels.values()}
    for a, b in re.findall(r'^\s*"?(node\d+)"?\s*->\s*"?(node\d+)"?', text, re.M):
        if a in labels and b in labels:
            graph[labels[a]].add(labels[b])
    return {k: sorted(v) for k, v in graph.items()}


def owned(source_root, path):
    """The repository-relative path of a source, or None for generated files."""
    full = os.path.normpath(path if os.path.isabs(path) else os.path.join(source_root, path))
    rel = os.path.relpath(full, source_root)
    return None if rel.startswith("..") else rel


def find_cycles(graph):
    """Every strongly connected component of more than one library."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in graph.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1 or node in graph.get(node, ()):
                result.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", default="cmake")
    args = parser.parse_args()
    source_root = os.path.abspath(args.source)
    build = os.path.abspath(args.build)
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    if not os.path.isdir(reply):
        # The build's first configuration wrote the query; one more run of
        # CMake answers it.
        subprocess.run([args.cmake, build], check=True, stdout=subprocess.DEVNULL)
    _, targets = load_codemodel(build)

    name_of = {tid: t["name"] for tid, t in targets.items()}
    kind_of = {t["name"]: t["type"] for t in targets.values()}
    sources_of = {}
    for t in targets.values():
        files = []
        for s in t.get("sources", []):
            rel = owned(source_root, s["path"])
            if rel and rel.endswith((".cpp", ".c", ".cc", ".h")):
                files.append(rel)
        sources_of[t["name"]] = files
    ours = {n for n, files in sources_of.items()
            if any(f.startswith(("engine/", "reader/", "app/")) for f in files)
            or kind_of[n] == "INTERFACE_LIBRARY"}
    graph = {name: sorted(d for d in deps if d in ours)
             for name, deps in link_graph(args.cmake, build).items() if name in ours}
    for name in ours:
        graph.setdefault(name, [])

    libraries = {n for n in ours if kind_of[n] in ("STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY",
                                                      "INTERFACE_LIBRARY")}
    errors = []
    for cycle in find_cycles({n: [d for d in graph[n] if d in libraries] for n in libraries}):
        errors.append("libraries linked in a cycle: " + " <-> ".join(cycle))

    closure_cache = {}

    def closure(name):
        if name not in closure_cache:
            seen, todo = set(), [name]
            while todo:
                current = todo.pop()
                if current in seen:
                    continue
                seen.add(current)
                todo.extend(graph.get(current, ()))
            closure_cache[name] = seen
        return closure_cache[name]

    # Folder -> library: where a library's own sources are.
    folder_owner = {}
    for lib in sorted(libraries):
        for f in sources_of[lib]:
            folder = os.path.dirname(f)
            if "tests" in folder.split("/"):
                continue
            other = folder_owner.setdefault(folder, lib)
            if other != lib:
                errors.append(f"{folder}/ holds sources of two libraries: {other} and {lib}")

    def owner_of_header(rel):
        return folder_owner.get(os.path.dirname(rel))

    def includes(rel):
        try:
            with open(os.path.join(source_root, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return []
        found = []
        for name in INCLUDE.findall(text):
            for candidate in (os.path.normpath(os.path.join(os.path.dirname(rel), name)), os.path.normpath(name)):
                if os.path.isfile(os.path.join(source_root, candidate)):
                    found.append(candidate)
                    break
        return found

    def check_file(rel, target, allowed):
        for header in includes(rel):
            if not header.startswith(CHECKED_ROOTS) and not header.startswith("engine/"):
                continue
            if "tests" in header.split("/"):
                if not kind_of[target].endswith("EXECUTABLE") and "tests" not in rel.split("/"):
                    errors.append(f"{rel}: library code includes test support {header}")
                continue
            owner = owner_of_header(header)
            # A source compiled into another target (a fuzz harness, a test
            # double) still sees the headers of its own folder.
            if os.path.dirname(header) == os.path.dirname(rel):
                continue
            if owner and owner not in allowed:
                errors.append(f"{rel} ({target}) includes {header} of {owner}, which {target} does not link")

    checked = 0
    seen_headers = set()
    for target in sorted(ours):
        allowed = closure(target)
        for rel in sources_of[target]:
            if not rel.startswith(CHECKED_ROOTS):
                continue
            check_file(rel, target, allowed)
            checked += 1
        # A library's headers are checked against the library itself.
        if target in libraries:
            for folder in sorted({os.path.dirname(f) for f in sources_of[target]}):
                if folder_owner.get(folder) != target or not folder.startswith(CHECKED_ROOTS):
                    continue
                for entry in sorted(os.listdir(os.path.join(source_root, folder))):
                    rel = os.path.join(folder, entry)
                    if entry.endswith(".h") and rel not in seen_headers:
                        seen_headers.add(rel)
                        check_file(rel, target, allowed)
                        checked += 1

    for line in sorted(set(errors)):
        print(line)
    print(f"check_layers: {len(libraries)} libraries, {checked} files, {len(set(errors))} problems")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
