#!/usr/bin/env python3
"""Checks the rules of the house that a compiler can't: wiring by interfaces
and signals, one road to the disk, one place that reads markup text.
Prints each breach and exits 1 when there is any."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "Tamvel"
breaches = []

# Views and controllers take their wiring at construction or as signals: no
# public std::function member in their headers.
WIRED = re.compile(r"(Controller|Coordinator|Actions|Menus|Overlay|View|Panel|Sheet|Window|Bar|Toolbar|Handle|Preview)\b")
member = re.compile(r"^\s*std::function<.*>\s+\w+\s*(\{[^}]*\}|=[^;]*)?;\s*(//.*)?$")
for header in sorted(root.rglob("*.h")):
    wired_file = "/ui/" in str(header) or WIRED.search(header.stem)
    if not wired_file:
        continue
    access = []  # stack of (kind, current access, brace depth)
    depth = 0
    pending = None
    for number, line in enumerate(header.read_text(encoding="utf-8").splitlines(), 1):
        stripped = line.strip()
        opening = re.match(r"^(class|struct)\s+(\w+\s+)?\w+[^;]*$", stripped)
        if opening and not stripped.endswith(";"):
            pending = "public" if opening.group(1) == "struct" else "private"
            # A type nested in a private part is private as a whole.
            if access and access[-1][0] != "public":
                pending = "private"
        for char in line:
            if char == "{":
                depth += 1
                if pending:
                    access.append([pending, depth])
                    pending = None
            elif char == "}":
                if access and access[-1][1] == depth:
                    access.pop()
                depth -= 1
        if access:
            label = re.match(r"^(public|private|protected)\s*(slots)?\s*:", stripped)
            if label:
                access[-1][0] = label.group(1)
            elif access[-1][0] == "public" and access[-1][1] == depth and member.match(line):
                breaches.append(f"{header}:{number}: public std::function member: {stripped}")

# One road from an edit to the disk.
for source in sorted(list(root.rglob("*.cpp")) + list(root.rglob("*.h"))):
    relative = source.relative_to(root).as_posix()
    if relative.startswith(("workspace/", "properties/")):
        continue
    if "commitPendingChangeSet" in source.read_text(encoding="utf-8"):
        breaches.append(f"{source}: reaches commitPendingChangeSet outside the change sets")

# Regular expressions over markup live in markup/ only. A pattern is taken
# for one over markup when its text names a tag, an attribute or a CSS form.
MARKUP_TEXT = re.compile(r"<[a-zA-Z!/\[]|href|src|class|style|url\\?\(|@import")
# Patterns whose angle brackets are not markup.
NOT_MARKUP = {
    "chat/ReplyFormat.cpp": "placeholders such as <name> in a reply's file path",
}
literal = re.compile(r'QStringLiteral\("((?:[^"\\]|\\.)*)"\)|QLatin1String\("((?:[^"\\]|\\.)*)"\)')
for source in sorted(root.rglob("*.cpp")):
    relative = source.relative_to(root).as_posix()
    if relative.startswith("markup/") or relative in NOT_MARKUP:
        continue
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        if "QRegularExpression" not in line:
            continue
        for match in literal.finditer(line):
            if MARKUP_TEXT.search(match.group(1) or match.group(2) or ""):
                breaches.append(f"{source}:{number}: a regular expression over markup outside markup/: {line.strip()}")

for breach in breaches:
    print(breach)
sys.exit(1 if breaches else 0)
