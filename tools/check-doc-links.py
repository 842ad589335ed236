#!/usr/bin/env python3
"""Every relative link of README.md and docs/*.md leads somewhere: the file
exists and, when the link names an anchor, a heading of that file has it
(anchors as GitHub makes them from headings).

usage: check-doc-links.py SOURCE_DIR [FILE.md...]
With no files: README.md and every docs/*.md of SOURCE_DIR."""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^ {0,3}(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")


def prose_lines(text):
    """(number, line) of each line outside fenced code blocks."""
    fenced = None
    for number, line in enumerate(text.splitlines(), 1):
        fence = FENCE.match(line)
        if fence:
            if fenced is None:
                fenced = fence.group(1)
            elif fence.group(1) == fenced:
                fenced = None
            continue
        if fenced is None:
            yield number, line


def slug(heading):
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text stays
    text = re.sub(r"<[^>]+>", "", text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        found, seen = set(), {}
        for _, line in prose_lines(path.read_text(encoding="utf-8")):
            match = HEADING.match(line)
            if not match:
                continue
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        cache[path] = found
    return cache[path]


def paragraphs(text):
    """(first line number, text) of each paragraph outside code blocks, so a
    link broken over two lines is still one link."""
    start, lines, last = None, [], None
    for number, line in prose_lines(text):
        # A table row is a paragraph of its own.
        table_row = line.lstrip().startswith("|")
        if not line.strip() or table_row or (last is not None and number != last + 1):
            if lines:
                yield start, " ".join(lines)
            start, lines = None, []
        if table_row:
            yield number, line
        elif line.strip():
            start = start or number
            lines.append(line.strip())
        last = number
    if lines:
        yield start, " ".join(lines)


def check(path, root):
    problems = []
    for number, paragraph in paragraphs(path.read_text(encoding="utf-8")):
        for target in LINK.findall(CODE_SPAN.sub("", paragraph)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # a URL: not ours to check
            file_part, _, anchor = target.partition("#")
            where = f"{path.relative_to(root)}:{number}: {target}"
            linked = (path.parent / file_part).resolve() if file_part else path
            if not linked.exists():
                problems.append(f"{where}: no such file")
                continue
            if not linked.is_relative_to(root):
                problems.append(f"{where}: outside the repository")
                continue
            if anchor:
                if linked.suffix != ".md" or linked.is_dir():
                    problems.append(f"{where}: an anchor into a file that is not Markdown")
                elif anchor not in anchors(linked):
                    problems.append(f"{where}: no heading with the anchor #{anchor} in {linked.relative_to(root)}")
    return problems


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    files = [pathlib.Path(f).resolve() for f in sys.argv[2:]]
    if not files:
        files = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    problems = []
    for path in files:
        problems += check(path, root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print(f"{len(files)} pages, every relative link resolves")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
