"""The self-play program a new user runs first: tavrel-selfplay, python -m tavrel_rl, and
examples/selfplay.py in a checkout."""

from __future__ import annotations

import importlib.util
import ipaddress
import json
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest
import tavrel_rl.selfplay as selfplay

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "selfplay.py"


def run(*args: str, command: tuple[str, ...] = ("-m", "tavrel_rl")) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, *command, *args], capture_output=True, text=True, timeout=300
    )


def without_timing(output: str) -> list[str]:
    return [line for line in output.splitlines() if not line.startswith("speed")]


@pytest.mark.parametrize(
    "args",
    [["--games", "60", "--seed", "5"], ["--games", "40", "--players", "3-5", "--min-bet", "0"]],
)
def test_same_seed_same_summary(args):
    first, second = run(*args), run(*args)
    assert first.returncode == second.returncode == 0, first.stderr
    assert without_timing(first.stdout) == without_timing(second.stdout)
    assert first.stderr == ""  # no bar unless asked for or on a terminal
    lines = first.stdout.splitlines()
    assert lines[0].startswith(f"games      {args[1]} ")
    assert lines[-1].startswith("speed")
    reseeded = [*args, "--seed", "6"]  # a repeated option takes the last value
    assert run(*reseeded).stdout.splitlines()[1:3] != lines[1:3]


def test_progress_bar_goes_to_standard_error():
    result = run("--games", "30", "--players", "2", "--progress")
    assert result.returncode == 0
    assert result.stderr.endswith("100% 30/30 games\n")
    assert "\r" not in result.stdout
    assert without_timing(result.stdout) == without_timing(
        run("--games", "30", "--players", "2").stdout
    )


@pytest.mark.parametrize(
    "args",
    [
        ["--players", "1"],
        ["--players", "5-3"],
        ["--players", "2-24"],
        ["--games", "-1"],
        ["--workers", "0"],
        ["--backend", "threads"],
        ["--ray-address", "auto"],  # only with --backend ray
    ],
)
def test_bad_options_are_refused(args):
    result = run(*args)
    assert result.returncode == 2
    assert "error" in result.stderr


def test_the_console_script_and_the_checkout_example_are_the_same_program(tmp_path):
    args = ("--games", "25", "--seed", "4")
    expected = without_timing(run(*args).stdout)
    script = shutil.which("tavrel-selfplay", path=Path(sys.executable).parent)
    assert script is not None, "the wheel installs no tavrel-selfplay"
    # Run from elsewhere: the installed program needs nothing of the checkout.
    installed = subprocess.run(
        [script, *args], capture_output=True, text=True, timeout=300, cwd=tmp_path
    )
    assert without_timing(installed.stdout) == expected
    assert without_timing(run(*args, command=(str(EXAMPLE),)).stdout) == expected
    assert expected[0].startswith("games      25 ")
    assert "usage: tavrel-selfplay" in run("--help").stdout


@pytest.mark.parametrize(("players", "stack", "min_bet"), [((2, 10), 1000, 10), ((4, 4), 15, 10)])
def test_every_chip_is_accounted_for(players, stack, min_bet):
    options = selfplay.Options(80, players, 11, stack, min_bet, progress=False)
    summary = selfplay.run(options)
    assert summary.games == 80
    assert summary.actions >= 80
    assert sum(summary.seats.values()) >= 80 * players[0]
    assert sum(summary.chips_won.values()) + summary.undistributed == 0
    assert summary.undistributed >= 0


@pytest.mark.parametrize(
    ("hole", "table", "better_hole"),
    [
        (["H2", "D7"], [], ["HA", "DA"]),
        (["H2", "D7"], ["C9", "SJ", "H4"], ["S9", "D4"]),
        (["HA", "H2"], ["H3", "D4", "C5"], ["H6", "D2"]),  # the ace does not play low
        (["S9", "SK"], ["S2", "S5", "D6"], ["S3", "S4"]),
    ],
)
def test_hand_strength_orders_hands(hole, table, better_hole):
    strength = selfplay.hand_strength
    assert 0 <= strength(hole, table) < strength(better_hole, table) <= 1


SCALE_OUT = ["--games", "48", "--players", "2-6", "--seed", "3"]


@pytest.fixture(scope="module")
def one_process_output():
    result = run(*SCALE_OUT)
    assert result.returncode == 0, result.stderr
    return without_timing(result.stdout)


@pytest.mark.parametrize("workers", ["2", "4"])
def test_worker_processes_print_the_same_summary(workers, one_process_output):
    result = run(*SCALE_OUT, "--workers", workers)
    assert result.returncode == 0, result.stderr
    assert without_timing(result.stdout) == one_process_output
    assert f"on {workers} process workers" in result.stdout.splitlines()[-1]


class LastChunkFirst:
    """A pool that plays here, the last chunk first: the order in which results come back must not
    show in the summary nor in the record of each game."""

    label = "here"
    workers = 3

    def play(self, options, chunks):
        for number in reversed(range(len(chunks))):
            yield number, selfplay.play_games(options, *chunks[number])


def test_chunks_are_combined_in_game_order():
    options = selfplay.Options(50, (2, 5), 9, 200, 10, False, plot=Path("unused.png"))
    summary = selfplay.run(options, pool=LastChunkFirst())
    assert summary == selfplay.run(options)
    assert len(summary.per_game) == 50
    totals = [sum(column) for column in zip(*summary.per_game, strict=True)]
    assert totals == [summary.chips_won[kind] for kind in selfplay.KINDS]


# Starts the program's private Ray cluster once, plays the same games with 1, 2 and 4 chunks in
# flight, and reports what the cluster's processes listen on and where it kept its files.
RAY_DRIVER = r"""
import ipaddress, json, os, sys
from pathlib import Path

import tavrel_rl.selfplay as selfplay


def descendants(root):
    children = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            parent = int(stat.read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError):
            continue
        children.setdefault(parent, []).append(int(stat.parent.name))
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        found.add(pid)
        todo += children.get(pid, [])
    return found


def listening_hosts(pids):
    inodes = set()
    for pid in pids:
        for fd in Path(f"/proc/{pid}/fd").glob("*"):
            try:
                target = os.readlink(fd)
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    hosts = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in Path(table).read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:  # state 0A: listening
                raw = bytes.fromhex(fields[1].split(":")[0])
                # The kernel prints each 32-bit word of the address in host order.
                packed = b"".join(raw[i : i + 4][::-1] for i in range(0, len(raw), 4))
                hosts.append(str(ipaddress.ip_address(packed)))
    return hosts


options = selfplay.parse([*sys.argv[1:], "--backend", "ray", "--workers", "4"])
reports = {}
with selfplay.open_pool(options) as pool:
    hosts = listening_hosts(descendants(os.getpid()))
    folder = pool.ray.get_runtime_context().get_temp_dir()
    for workers in (1, 2, 4):
        pool.workers = workers
        reports[workers] = selfplay.report(selfplay.run(options, pool=pool), options, 1.0)
print(json.dumps({"hosts": hosts, "folder": folder, "reports": reports}))
"""


def is_loopback(host):
    address = ipaddress.ip_address(host)
    mapped = getattr(address, "ipv4_mapped", None)
    return address.is_loopback or (mapped is not None and mapped.is_loopback)


def test_ray_prints_the_same_summary_and_stays_local(one_process_output, tmp_path):
    # Not imported here: the program must import Ray itself to keep it on the loopback.
    if importlib.util.find_spec("ray") is None:
        pytest.skip("needs Ray (the ray extra)")
    home = tmp_path / "home"
    home.mkdir()
    result = subprocess.run(
        [sys.executable, "-c", RAY_DRIVER, *SCALE_OUT],
        capture_output=True,
        text=True,
        timeout=300,
        env={**os.environ, "HOME": str(home)},
    )
    assert result.returncode == 0, result.stderr
    seen = json.loads(result.stdout.splitlines()[-1])
    for report in seen["reports"].values():
        assert without_timing(report) == one_process_output
    assert seen["hosts"], "found no listening socket of the cluster"
    assert all(is_loopback(host) for host in seen["hosts"]), seen["hosts"]
    assert not Path(seen["folder"]).exists()
    assert list(home.iterdir()) == []


def test_plot_draws_a_png(tmp_path):
    pytest.importorskip("matplotlib")
    picture = tmp_path / "chips.png"
    result = run("--games", "30", "--plot", str(picture))
    assert result.returncode == 0, result.stderr
    data = picture.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    assert data[12:16] == b"IHDR"
    assert struct.unpack(">II", data[16:24]) == (800, 450)
