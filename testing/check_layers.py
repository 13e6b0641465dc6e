#!/usr/bin/env python3
"""Checks that the folders stay layers.

Each folder of the library is one layer (README, "Layout"), and MAY_INCLUDE
names the folders each one may use: a file may include only its own folder or
one named there, and may forward-declare only a type that such a folder
defines (a forward declaration is a dependency the linker does not catch). A
folder's library may link only those folders' libraries. Tests and fuzz
targets may also include testing/, and the folders TESTS_MAY_ALSO_INCLUDE
names. Every library must link the layers its files include (a header-only
include links nothing and so slips past the build); testing/'s helpers are
held to that too, target by target.

Usage: check_layers.py SOURCE_DIR. Prints each fault and exits 1, or exits 0.
"""
import pathlib
import re
import sys

LAYERS = ["base", "settings", "net", "scan", "intake", "reports", "results", "views", "shell", "cli"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
# Which folders each folder's code may include. Reading a list needs no
# network and no scan: intake/ stands on base/ alone.
MAY_INCLUDE = {
    "base": [],
    "settings": ["base"],
    "net": ["base"],
    "scan": ["base", "settings", "net"],
    "intake": ["base"],
    "reports": ["base", "intake"],
    "results": ["base", "settings", "reports"],
    "views": ["base", "settings", "intake", "reports", "results"],
    "shell": ["base", "settings", "net", "scan", "intake", "reports", "results", "views"],
    "cli": ["base", "settings", "net", "scan", "intake", "reports"],
}
# Tests that run a real scan to get their rows.
TESTS_MAY_ALSO_INCLUDE = {
    # The sitemap loader's tests read what it fetches with the real reader.
    "scan": ["intake"],
    "reports": ["scan"],
    "results": ["scan"],
}


def may_include(folder, included, test):
    if included == folder or included in MAY_INCLUDE[folder]:
        return True
    return test and (included == "testing" or included in TESTS_MAY_ALSO_INCLUDE.get(folder, []))
# Folders whose files may include any layer; what they link is still checked.
FREE = ["testing", "bench"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.M)
DEFINITION = re.compile(r"^\s*(?:class|struct|enum class|enum struct)\s+(\w+)\b[^;()]*?(?:\{|:[^:])", re.M)
FORWARD = re.compile(r"^\s*(?:class|struct)\s+(\w+)\s*;", re.M)
CMAKE_CALL = re.compile(r"\b(trelvo_area|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)", re.S)


def sources(root, folder):
    return sorted(p for p in (root / folder).glob("*") if p.suffix in (".h", ".cpp"))


def is_test(path):
    return path.stem.endswith("_test") or path.stem.endswith("_fuzz")


def read_targets(root):
    """Every library or program: its source files and what it links."""
    files, links = {}, {}
    for cmake in sorted(root.glob("*/CMakeLists.txt")) + [root / "CMakeLists.txt"]:
        folder = cmake.parent
        text = re.sub(r"#[^\n]*", "", cmake.read_text())
        for call, args in CMAKE_CALL.findall(text):
            words = args.split()
            if not words:
                continue
            if call == "trelvo_area":
                name = "trelvo_" + words[0]
                files[name] = {p for p in sources(root, words[0]) if not is_test(p)}
                links.setdefault(name, set()).update(words[1:])
            elif call in ("add_library", "add_executable"):
                listed = {(folder / w).resolve() for w in words[1:] if w.endswith((".h", ".cpp"))}
                files.setdefault(words[0], set()).update(listed)
            else:
                deps = [w for w in words[1:] if w not in ("PUBLIC", "PRIVATE", "INTERFACE")]
                links.setdefault(words[0], set()).update(deps)
    return files, links


def closure(target, links):
    seen, todo = set(), [target]
    while todo:
        name = todo.pop()
        if name not in seen:
            seen.add(name)
            todo.extend(links.get(name, ()))
    return seen


def main(root):
    root = pathlib.Path(root).resolve()
    faults = []
    defined = {}  # type name -> the lowest layer defining it
    for folder in LAYERS + FREE:
        for path in sources(root, folder):
            for name in DEFINITION.findall(path.read_text(errors="replace")):
                rank = RANK.get(folder, len(LAYERS))
                defined[name] = min(defined.get(name, rank), rank)

    for folder in LAYERS:
        for path in sources(root, folder):
            text = path.read_text(errors="replace")
            where = path.relative_to(root)
            for included in INCLUDE.findall(text):
                if not may_include(folder, included, is_test(path)):
                    faults.append(f"{where}: includes {included}/, which {folder}/ may not use")
            for name in FORWARD.findall(text):
                if name not in defined:
                    continue
                layer = LAYERS[defined[name]] if defined[name] < len(LAYERS) else "testing"
                if not may_include(folder, layer, is_test(path)):
                    faults.append(f"{where}: declares {name}, defined in {layer}/, which {folder}/ may not use")

    files, links = read_targets(root)
    owner = {path.resolve(): target for target, paths in files.items() for path in paths}
    for folder in LAYERS + FREE:
        for path in sources(root, folder):
            target = owner.get(path.resolve())
            if target is None:
                if folder == "testing" and path.suffix == ".h" and not is_test(path):
                    faults.append(f"{path.relative_to(root)}: in no library, so nothing links what it includes")
                continue
            linked = closure(target, links)
            for included in set(INCLUDE.findall(path.read_text(errors="replace"))):
                if included in RANK and included != folder and "trelvo_" + included not in linked:
                    faults.append(f"{path.relative_to(root)}: includes {included}/ but {target} does not link trelvo_{included}")

    for folder in LAYERS:
        for linked in sorted(links.get("trelvo_" + folder, ())):
            if linked.startswith("trelvo_") and linked[7:] in RANK and not may_include(folder, linked[7:], False):
                faults.append(f"{folder}/CMakeLists.txt: trelvo_{folder} links {linked}, which {folder}/ may not use")

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s); the layers are listed in README.md, \"Layout\"")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent))
