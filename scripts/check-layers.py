#!/usr/bin/env python3
"""Checks every #include "..." of the program's folders against the layer table of README.md.

The table's first column names folders, its last what they may include: backticked folders, files
or `platform/*` (any platform folder). A folder may always include its own headers. Exits 1 naming
each include the table does not allow, or a source folder the table does not name.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
readme = (root / "README.md").read_text(encoding="utf-8")
section = readme.split("### Layout", 1)[1].split("\n### ", 1)[0]

rules = {}
for line in section.splitlines():
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) < 3 or not cells[0].startswith("`"):
        continue
    folders = re.findall(r"`([^`]+)`", cells[0])
    allowed = re.findall(r"`([^`]+)`", cells[-1])
    for folder in folders:
        rules[folder] = allowed
if not rules:
    sys.exit("README.md: no layer table under '### Layout'")


def permitted(folder, header):
    if header.startswith(folder + "/"):
        return True
    for entry in rules[folder]:
        if entry.endswith("/*") and header.startswith(entry[:-1]):
            return True
        if header == entry or header.startswith(entry + "/"):
            return True
    return False


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
problems = []
for folder in sorted(rules):
    path = root / folder
    if not path.is_dir():
        problems.append(f"README.md names the folder {folder}, which does not exist")
        continue
    for source in sorted(path.iterdir()):
        if source.suffix not in (".h", ".cpp"):
            continue
        for number, text in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
            m = include.match(text)
            # Headers beside the file without a folder are its own folder's.
            if m and "/" in m.group(1) and not permitted(folder, m.group(1)):
                problems.append(f"{source.relative_to(root)}:{number}: includes {m.group(1)}, "
                                f"which {folder} may not (README.md, Layout)")

# Every folder of sources must have its row.
for source in sorted(list(root.glob("*/*.cpp")) + list(root.glob("platform/*/*.cpp"))):
    folder = source.parent.relative_to(root).as_posix()
    if folder.startswith(("tests", "build")):
        continue
    if folder not in rules:
        problems.append(f"{source.relative_to(root)}: its folder {folder} has no row in the layer table")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
