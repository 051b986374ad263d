"""What a group of processes listens on, read from /proc: the Ray tests check that a cluster on
this machine keeps to the loopback."""

from __future__ import annotations

import ipaddress
import os
from pathlib import Path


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
    """The addresses the processes listen on, read from each one's own view of the network, so
    that processes in another network namespace are seen there."""
    hosts = []
    for pid in pids:
        inodes = set()
        for fd in Path(f"/proc/{pid}/fd").glob("*"):
            try:
                target = os.readlink(fd)
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
        for table in ("tcp", "tcp6"):
            try:
                lines = Path(f"/proc/{pid}/net/{table}").read_text().splitlines()[1:]
            except OSError:
                continue
            for line in lines:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:  # state 0A: listening
                    raw = bytes.fromhex(fields[1].split(":")[0])
                    # The kernel prints each 32-bit word of the address in host order.
                    packed = b"".join(raw[i : i + 4][::-1] for i in range(0, len(raw), 4))
                    hosts.append(str(ipaddress.ip_address(packed)))
    return hosts


def processes_naming(text: str) -> set[int]:
    """The processes whose command line contains `text`: a Ray node's, found by its folder."""
    found = set()
    for cmdline in Path("/proc").glob("[0-9]*/cmdline"):
        try:
            if text.encode() in cmdline.read_bytes():
                found.add(int(cmdline.parent.name))
        except OSError:
            continue
    return found


def is_loopback(host: str) -> bool:
    address = ipaddress.ip_address(host)
    mapped = getattr(address, "ipv4_mapped", None)
    return address.is_loopback or (mapped is not None and mapped.is_loopback)
