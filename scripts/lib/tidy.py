"""Usage: scripts/lib/tidy.py DATABASE_DIR CACHE_DIR (scripts/tidy calls it)

Runs clang-tidy over the sources under src/ that the compile database knows, in parallel, skipping
those whose key is in CACHE_DIR: a file that came out clean is remembered there under a key made of
everything its result depends on (clang-tidy's version, .clang-tidy, its compile command, and the
contents of the file and of every header of ours it includes). CMAKE_BUILD_PARALLEL_LEVEL, or else
the number of cores, sets how many files are checked at once. Prints every finding; fails on any."""

from __future__ import annotations

import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys
from pathlib import Path

TIDY = "clang-tidy-14"
ROOT = Path(__file__).resolve().parents[2]


def sources(database: Path) -> list[dict]:
    entries = json.loads((database / "compile_commands.json").read_text())
    src = ROOT / "src"
    return sorted(
        (entry for entry in entries if Path(entry["file"]).is_relative_to(src)),
        key=lambda entry: entry["file"],
    )


def key(entry: dict, fixed: bytes) -> str:
    """A hash of everything clang-tidy's verdict on this file depends on."""
    arguments = shlex.split(entry["command"])
    # The compiler lists the headers of ours the file includes (-MM leaves out the system ones,
    # which the compile command's include paths and clang-tidy's version already pin).
    output = arguments.index("-o")
    listing = [
        *arguments[:output],
        *arguments[output + 2 :],
        "-MM",
        "-MF",
        "-",
        "-E",
        "-o",
        "/dev/null",
    ]
    headers = subprocess.run(
        listing, cwd=entry["directory"], capture_output=True, text=True, check=True
    ).stdout
    paths = sorted(set(headers.replace("\\\n", " ").split(":", 1)[1].split()))
    digest = hashlib.sha256(fixed)
    digest.update(entry["command"].encode())
    for path in paths:
        digest.update(path.encode() + b"\0" + (Path(entry["directory"]) / path).read_bytes())
    return digest.hexdigest()


def tidy(entry: dict, database: Path) -> tuple[int, str]:
    result = subprocess.run(
        [TIDY, "-p", str(database), "--quiet", "--extra-arg=-Wno-unknown-warning-option",
         entry["file"]],
        capture_output=True,
        text=True,
    )  # fmt: skip
    # clang-tidy counts the warnings it suppressed on stderr even when clean; only findings matter.
    report = result.stdout.strip()
    if result.returncode != 0 and not report:
        report = result.stderr.strip()
    return result.returncode, report


def main() -> int:
    database, cache = Path(sys.argv[1]), Path(sys.argv[2])
    cache.mkdir(parents=True, exist_ok=True)
    entries = sources(database)
    version = subprocess.run([TIDY, "--version"], capture_output=True, check=True).stdout
    fixed = version + (ROOT / ".clang-tidy").read_bytes()
    workers = int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or len(os.sched_getaffinity(0)))

    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        keys = list(pool.map(lambda entry: key(entry, fixed), entries))
        todo = [
            (entry, k) for entry, k in zip(entries, keys, strict=True) if not (cache / k).exists()
        ]
        results = pool.map(lambda item: tidy(item[0], database), todo)
        failed = 0
        for (entry, k), (status, report) in zip(todo, results, strict=True):
            name = Path(entry["file"]).relative_to(ROOT)
            if status == 0 and not report:
                (cache / k).touch()
                continue
            failed += 1
            print(f"clang-tidy: {name}\n{report}", flush=True)
    unchanged = len(entries) - len(todo)
    print(
        f"clang-tidy: {len(entries)} files, {unchanged} unchanged since a clean run, "
        f"{len(todo)} checked, {failed} with findings"
    )
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
