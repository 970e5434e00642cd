#!/usr/bin/env python3
"""The help page of ZEL: README.md as one HTML file.

    scripts/readme-html.py README.md OUT.html

Knows the Markdown the README uses: headings, paragraphs, indented and fenced
code blocks, lists, tables, inline code, bold, emphasis and links. Everything
else is shown as text. The page is UTF-8 and needs nothing beside it.
"""
import html
import re
import sys


def inline(text):
    out = []
    # Code spans first: nothing inside them is markup.
    for i, part in enumerate(re.split(r"(`[^`]*`)", text)):
        if i % 2:
            out.append("<code>" + html.escape(part[1:-1]) + "</code>")
            continue
        s = html.escape(part)
        s = re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)", r'<a href="\2">\1</a>', s)
        s = re.sub(r"\*\*([^*]+)\*\*", r"<strong>\1</strong>", s)
        s = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", r"<em>\1</em>", s)
        out.append(s)
    return "".join(out)


def anchor(title, used):
    base = re.sub(r"[^\w\u4e00-\u9fff-]+", "-", title.lower()).strip("-") or "part"
    name, n = base, 1
    while name in used:
        n += 1
        name = "%s-%d" % (base, n)
    used.add(name)
    return name


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split("|")]


def convert(lines):
    body, toc, used = [], [], set()
    title = "ZEL"
    i = 0
    paragraph = []

    def flush():
        if paragraph:
            body.append("<p>" + inline(" ".join(paragraph)) + "</p>")
            paragraph.clear()

    while i < len(lines):
        line = lines[i].rstrip("\n")
        if line.startswith("```"):
            flush()
            code = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                code.append(lines[i].rstrip("\n"))
                i += 1
            body.append("<pre>" + html.escape("\n".join(code)) + "</pre>")
            i += 1
            continue
        if line.startswith("    ") and not paragraph:
            code = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                code.append(lines[i].rstrip("\n")[4:])
                i += 1
            while code and not code[-1].strip():
                code.pop()
            body.append("<pre>" + html.escape("\n".join(code)) + "</pre>")
            continue
        m = re.match(r"(#{1,6})\s+(.*)", line)
        if m:
            flush()
            level, text = len(m.group(1)), m.group(2).strip()
            if level == 1 and title == "ZEL":
                title = re.sub(r"`", "", text)
            name = anchor(text, used)
            if level > 1:
                toc.append((level, name, text))
            body.append('<h%d id="%s">%s</h%d>' % (level, name, inline(text), level))
            i += 1
            continue
        if line.startswith("|") and i + 1 < len(lines) and re.match(r"^\|[\s:|-]+\|\s*$", lines[i + 1]):
            flush()
            rows = ["<table>", "<tr>" + "".join("<th>%s</th>" % inline(c) for c in cells(line)) + "</tr>"]
            i += 2
            while i < len(lines) and lines[i].startswith("|"):
                rows.append("<tr>" + "".join("<td>%s</td>" % inline(c) for c in cells(lines[i])) + "</tr>")
                i += 1
            rows.append("</table>")
            body.extend(rows)
            continue
        m = re.match(r"(\s*)([-*]|\d+\.)\s+(.*)", line)
        if m and not paragraph:
            ordered = m.group(2)[0].isdigit()
            tag = "ol" if ordered else "ul"
            items = []
            while i < len(lines):
                m = re.match(r"(\s*)([-*]|\d+\.)\s+(.*)", lines[i].rstrip("\n"))
                if m:
                    items.append(m.group(3))
                elif lines[i].startswith("  ") and lines[i].strip() and items:
                    items[-1] += " " + lines[i].strip()
                else:
                    break
                i += 1
            body.append("<%s>%s</%s>" % (tag, "".join("<li>%s</li>" % inline(t) for t in items), tag))
            continue
        if not line.strip():
            flush()
        else:
            paragraph.append(line.strip())
        i += 1
    flush()

    contents = ["<nav><ul>"]
    for level, name, text in toc:
        contents.append('<li class="l%d"><a href="#%s">%s</a></li>' % (level, name, inline(text)))
    contents.append("</ul></nav>")
    style = (
        "body{font-family:sans-serif;max-width:60em;margin:2em auto;padding:0 1em;line-height:1.45}"
        "pre{background:#f4f4f4;padding:.6em;overflow-x:auto}code{background:#f4f4f4}"
        "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:.2em .5em}"
        "nav li.l3{margin-left:1.5em}"
    )
    return (
        '<!DOCTYPE html>\n<html lang="zh">\n<head>\n<meta charset="utf-8">\n'
        "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n%s\n%s\n</body>\n</html>\n"
        % (html.escape(title), style, "\n".join(contents), "\n".join(body))
    )


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: readme-html.py README.md OUT.html\n")
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        page = convert(f.readlines())
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
