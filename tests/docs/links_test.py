#!/usr/bin/env python3
"""Checks the user documentation as a reader meets it: every relative link
and picture of README.md and docs/*.md leads to a file that exists and, with
a #fragment, to a heading of that page; every page of docs/ is reachable from
the README; and the README stays short enough to read at once.

Usage: links_test.py SOURCE_DIR   checks the documentation of a checkout
       links_test.py --self-test  checks the checker on pages it writes
"""
import os
import re
import sys
import tempfile

README_LINE_LIMIT = 300

LINK = re.compile(r'!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^()\s>]+)>?(?:\s+"[^"]*")?\s*\)')
HEADING = re.compile(r'^(#{1,6})\s+(.*?)\s*#*\s*$')
FENCE = re.compile(r'^\s*(```|~~~)')


def prose_lines(text):
    """(line number, line) outside fenced code blocks, with code spans blanked."""
    fence = None
    for number, line in enumerate(text.split('\n'), 1):
        opener = FENCE.match(line)
        if opener:
            if fence is None:
                fence = opener.group(1)
            elif opener.group(1) == fence:
                fence = None
            continue
        if fence is None:
            yield number, re.sub(r'`[^`]*`', lambda m: ' ' * len(m.group(0)), line)


def slug(heading):
    """The anchor a Markdown renderer gives a heading (GitHub's rule): its
    text without links' targets, in lower case, punctuation dropped, spaces
    turned into hyphens."""
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', heading)
    text = text.lower()
    text = ''.join(c for c in text if c.isalnum() or c in ' -_')
    return text.replace(' ', '-')


def anchors(text):
    found, seen = set(), {}
    fence = None
    for line in text.split('\n'):
        opener = FENCE.match(line)
        if opener:
            fence = opener.group(1) if fence is None else (None if opener.group(1) == fence else fence)
            continue
        match = HEADING.match(line) if fence is None else None
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else f'{base}-{count}')
    return found


def links(text):
    for number, line in prose_lines(text):
        for match in LINK.finditer(line):
            yield number, match.group(1)


def check(source_dir):
    """The problems found, one line each."""
    problems = []
    readme = os.path.join(source_dir, 'README.md')
    docs = os.path.join(source_dir, 'docs')
    pages = [readme] + sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith('.md'))
    texts = {}
    for page in pages:
        with open(page, encoding='utf-8') as f:
            texts[os.path.realpath(page)] = f.read()

    linked = set()
    for page in pages:
        here = os.path.relpath(page, source_dir)
        for number, target in links(texts[os.path.realpath(page)]):
            if re.match(r'^[a-z][a-z0-9+.-]*:', target):  # https:, mailto:
                continue
            path, _, fragment = target.partition('#')
            resolved = os.path.realpath(os.path.join(os.path.dirname(page), path)) if path else os.path.realpath(page)
            if not os.path.exists(resolved):
                problems.append(f'{here}:{number}: {target}: no such file')
                continue
            linked.add(resolved)
            if fragment:
                if resolved not in texts and resolved.endswith('.md'):
                    with open(resolved, encoding='utf-8') as f:
                        texts[resolved] = f.read()
                if resolved not in texts:
                    problems.append(f'{here}:{number}: {target}: a #fragment into a file that is no page')
                elif fragment not in anchors(texts[resolved]):
                    problems.append(f'{here}:{number}: {target}: no heading makes #{fragment}')

    # Every page can be found from the README, directly or through another page.
    reachable, todo = set(), [os.path.realpath(readme)]
    while todo:
        page = todo.pop()
        if page in reachable:
            continue
        reachable.add(page)
        for _, target in links(texts.get(page, '')):
            path = target.partition('#')[0]
            if path and not re.match(r'^[a-z][a-z0-9+.-]*:', path):
                todo.append(os.path.realpath(os.path.join(os.path.dirname(page), path)))
    for page in pages[1:]:
        if os.path.realpath(page) not in reachable:
            problems.append(f'{os.path.relpath(page, source_dir)}: no link from the README leads to it')

    line_count = texts[os.path.realpath(readme)].count('\n')
    if line_count > README_LINE_LIMIT:
        problems.append(f'README.md: {line_count} lines, more than {README_LINE_LIMIT}: move the detail into docs/')
    return problems


def self_test():
    """The checker on small checkouts: each case names the problems it must
    report (by a piece of their line), none for a sound one."""
    fine_readme = ('# Tool\n\n![window](docs/shot.png)\n\nSee [the watcher](docs/watch.md#a-leak-fails-the-job---fail-on)\n'
                   'and [limits](#what-it-cannot-do).\n\n## What it cannot do\n')
    fine_watch = ('# Watch\n\n## A leak fails the job: `--fail-on`\n\nBack to the [README](../README.md), '
                  'the [limits](../README.md#what-it-cannot-do), [twice](#twice-1).\n\n## Twice\n\n## Twice\n'
                  '\n```\n[not a link](nowhere.md)\n```\n\nCode: `[neither](nowhere.md)`, and [a site](https://example.org/x).\n')
    cases = [
        ('sound pages', fine_readme, {'watch.md': fine_watch}, []),
        ('a missing page', fine_readme.replace('docs/watch.md', 'docs/wach.md'), {'watch.md': fine_watch},
         ['docs/wach.md#a-leak-fails-the-job---fail-on: no such file', 'docs/watch.md: no link from the README']),
        ('a missing picture', fine_readme.replace('shot.png', 'shots.png'), {'watch.md': fine_watch},
         ['docs/shots.png: no such file']),
        ('a heading renamed', fine_readme, {'watch.md': fine_watch.replace('A leak fails the job', 'Failing')},
         ['no heading makes #a-leak-fails-the-job---fail-on']),
        ('an anchor of this page', fine_readme.replace('## What it cannot do', '## Limits'), {'watch.md': fine_watch},
         ['README.md:6: #what-it-cannot-do: no heading', 'docs/watch.md:5: ../README.md#what-it-cannot-do: no heading']),
        ('a third heading of a name', fine_readme, {'watch.md': fine_watch.replace('#twice-1', '#twice-2')},
         ['#twice-2: no heading']),
        ('a page nothing links', fine_readme, {'watch.md': fine_watch, 'orphan.md': '# Orphan\n'},
         ['docs/orphan.md: no link from the README leads to it']),
        ('a long README', fine_readme + 'line\n' * README_LINE_LIMIT, {'watch.md': fine_watch},
         ['README.md: 30']),
    ]
    failures = 0
    for name, readme, docs, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            os.mkdir(os.path.join(root, 'docs'))
            with open(os.path.join(root, 'README.md'), 'w', encoding='utf-8') as f:
                f.write(readme)
            open(os.path.join(root, 'docs', 'shot.png'), 'wb').close()
            for page, text in docs.items():
                with open(os.path.join(root, 'docs', page), 'w', encoding='utf-8') as f:
                    f.write(text)
            found = check(root)
            missing = [e for e in expected if not any(e in p for p in found)]
            extra = [p for p in found if not any(e in p for e in expected)]
            if missing or extra:
                failures += 1
                print(f'{name}: expected {expected}, found {found}')
    slugs = [('What it measures, and how', 'what-it-measures-and-how'),
             ('Is it leaking? `tessivo-report`', 'is-it-leaking-tessivo-report'),
             ('A leak fails the job: `--fail-on`', 'a-leak-fails-the-job---fail-on'),
             ('Where the logs go (内存CPU监控记录)', 'where-the-logs-go-内存cpu监控记录'),
             ('See [the report](report.md)', 'see-the-report')]
    for heading, expected in slugs:
        if slug(heading) != expected:
            failures += 1
            print(f'slug of {heading!r}: {slug(heading)!r}, expected {expected!r}')
    return failures


def main():
    if sys.argv[1:] == ['--self-test']:
        return 1 if self_test() else 0
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
