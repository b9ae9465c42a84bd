"""Every relative link of the README and the manual under docs/ reaches a file, and its
anchor, if any, a heading of that file."""

import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]

FENCE = re.compile(r"^(```|~~~).*?^\1", re.M | re.S)
INDENTED_CODE = re.compile(r"(?:^(?: {4}|\t).*\n?)+", re.M)
INLINE_CODE = re.compile(r"`[^`\n]*`")
# [text](target) and ![alt](target); the target ends at a space (a title) or the bracket.
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^#{1,6}[ \t]+(.+?)[ \t]*#*[ \t]*$", re.M)


def prose(text):
    """The text without code, where link syntax is only an example."""
    text = FENCE.sub("", text)
    text = INDENTED_CODE.sub("", text)
    return INLINE_CODE.sub("", text)


def anchors(text):
    """The anchors a renderer gives the headings: lower case, punctuation dropped, spaces to
    hyphens, repeats numbered."""
    seen = {}
    result = set()
    for heading in HEADING.findall(FENCE.sub("", text)):
        heading = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a linked heading: its text
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def broken_links(page):
    problems = []
    for target in LINK.findall(prose(page.read_text(encoding="utf-8"))):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
            continue  # a URL (http:, mailto:): not a file of the checkout
        path, _, anchor = target.partition("#")
        file = (page.parent / path).resolve() if path else page
        if not file.exists():
            problems.append(f"{target}: no file {file}")
        elif anchor and (file.suffix != ".md" or anchor not in anchors(file.read_text(encoding="utf-8"))):
            problems.append(f"{target}: no heading with anchor #{anchor} in {file.name}")
    return problems


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(ROOT)))
def test_relative_links_resolve(page):
    assert broken_links(page) == []


def test_readme_links_every_page_of_the_manual():
    """The README reaches every page of the manual, so none is left unlinked."""
    linked = {(ROOT / target.partition("#")[0]).resolve()
              for target in LINK.findall(prose((ROOT / "README.md").read_text(encoding="utf-8")))
              if not re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I)}
    assert set(PAGES[1:]) - linked == set()


@pytest.mark.parametrize("text, expected", [
    ("[a](missing.md)", ["missing.md: no file"]),
    ("[a](README.md#no-such-heading)", ["README.md#no-such-heading: no heading with anchor #no-such-heading"]),
    ("![chart](missing.png)", ["missing.png: no file"]),
    ("[a](#here)\n\n## Here", []),
    ("## A, b: c\n\n## A, b: c\n\n[x](#a-b-c-1)", []),
    ("`[a](missing.md)`\n\n```\n[a](missing.md)\n```\n\n    [a](missing.md)", []),
    ("[a](https://example.org/missing.md)", []),
])
def test_checker_catches_broken_links(tmp_path, text, expected):
    """The checker itself, on pages made to break it."""
    (tmp_path / "README.md").write_text("# Title\n", encoding="utf-8")
    page = tmp_path / "page.md"
    page.write_text(text + "\n", encoding="utf-8")
    problems = broken_links(page)
    assert len(problems) == len(expected)
    for problem, start in zip(problems, expected):
        assert problem.startswith(start)
