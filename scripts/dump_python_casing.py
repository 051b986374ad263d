#!/usr/bin/env python3
"""Writes tests/data/python_upper.txt: CPython's upper-casing and isspace() for every code point.

CPython's str.upper() and str.isspace() are built from its bundled Unicode database, not from the
files that scripts/generate_unicode_tables.py reads, so the C++ tests use this dump as an
independent check of the generated tables. Run it with a CPython whose Unicode version matches
those tables:

    PYENV_VERSION=3.12 python scripts/dump_python_casing.py
"""

from __future__ import annotations

import argparse
import sys
import unicodedata
from pathlib import Path

MAX_CODE_POINT = 0x10FFFF


def render() -> str:
    lines = [
        "# Written by scripts/dump_python_casing.py; do not edit.",
        f"# CPython {sys.version.split()[0]}, Unicode {unicodedata.unidata_version}.",
        "# U <code point> <upper-case code points>: every c with chr(c).upper() != chr(c)",
        "# S <code point>: every c with chr(c).isspace()",
    ]
    for code_point in range(MAX_CODE_POINT + 1):
        upper = chr(code_point).upper()
        if upper != chr(code_point):
            parts = " ".join(f"{ord(char):04X}" for char in upper)
            lines.append(f"U {code_point:04X} {parts}")
    lines += [f"S {c:04X}" for c in range(MAX_CODE_POINT + 1) if chr(c).isspace()]
    return "\n".join(lines) + "\n"


def main() -> None:
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=Path, default=root / "tests/data/python_upper.txt")
    parser.add_argument(
        "--unicode-version",
        default="15.0.0",
        help="the Unicode version of the generated C++ tables; the interpreter must match it",
    )
    args = parser.parse_args()
    if unicodedata.unidata_version != args.unicode_version:
        sys.exit(
            f"this CPython has Unicode {unicodedata.unidata_version}, "
            f"the tables {args.unicode_version}"
        )
    args.output.write_text(render(), encoding="utf-8")


if __name__ == "__main__":
    main()
