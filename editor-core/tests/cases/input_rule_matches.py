#!/usr/bin/env python3
"""Writes input_rule_matches.json: the leftmost match of every input-rule pattern over a
corpus of block texts, as Python's `re` finds it on Unicode strings, with every group's
offsets counted in characters. The C++ test runs the compiled rules over the same texts
and expects the same answers, except for the classes it lists where the engines differ.

Run from this folder: python3 input_rule_matches.py > input_rule_matches.json
"""
import json
import re

PATTERNS = [
    r"(^|\W)\*\*([^*]+)\*\*($|\W)",
    r"(^|\W)_([^_]+)_($|\W)",
    r"(^|\W)~~([^~]+)~~($|\W)",
    r"(^|\W)\+\+([^+]+)\+\+($|\W)",
    r"(^|\W)==([^=]+)==($|\W)",
    r"(^|\W)`([^`]+)`($|\W)",
    r"!\[([^\]]*)\]\(([^)]+)\)$",
    r"\[([^\]]+)\]\(([^)]+)\)",
    r"^\s*>\s",
    r"^```\s",
] + [r"^\s*#{%d}\s" % n for n in range(1, 7)] + [
    r"^\s*[-*]\s",
    r"^\s*1\.\s",
    r"^\s*\[\s*\]\s",
    r"^---$",
    r"^\|table\s$",
]

CORPUS = [
    "**a** ", "****", "a_b_c", "1. ", "2. ", "### ", "#### ", "---", "--- ", "|table ",
    "café **crème** brûlée", "naïve_word_ here", "x _é_ y", "é_b_", "ß**ü**", "**日本**語",
    "中文 ~~删除~~ 文本", "😀 ==mark== 😀", "👍🏽 ++under++", "emoji `code` 🎉", "`κώδικας`",
    "see [lien](https://exemple.fr/é) après", "[日本](http://例え.jp)", "😀 ![alt](pic.png =320x200)",
    "![🖼️](a b =infx2)", "text ![x](y)", "\u3000> quote", "\u00a0- item", "\u2003# title",
    "\u2028- sep", "\u200b- zero width", "\u180e- mongolian", "\u001c- info separator",
    "\u0085- next line", "\u202f1. narrow", "\t[ ] task", "[\u3000] wide task", "```\u00a0js",
    "- x", "* y", "#\u00a0h", "##\u3000h", "a**b**c", "é**b**", "١**b**", "_\u0301x_ y",
    "x\u0301_y_", "²_y_", "Ⅻ_y_", "_y_\u00b7", "_y_ⅻ", "**a**\u200d", "--\u00ad-",
]


def main():
    cases = []
    for text in CORPUS:
        for index, pattern in enumerate(PATTERNS):
            match = re.search(pattern, text)
            groups = None
            if match:
                groups = [list(match.span(g)) if match.start(g) >= 0 else None for g in range(match.re.groups + 1)]
            cases.append({"rule": index + 1, "text": text, "groups": groups})
    print(json.dumps({"patterns": PATTERNS, "cases": cases}, ensure_ascii=False, indent=0))


main()
