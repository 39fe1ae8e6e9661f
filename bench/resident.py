#!/usr/bin/env python3
"""Resident memory of a process, and what takes it: the total (VmRSS) and the mapped files that hold
the most of it, summed over each file's mappings (from /proc/PID/smaps); the memory that no file backs
is one line of its own.

As a program: resident.py PID [COUNT] prints the total and the COUNT largest files (8 when not given),
or "resident none" when the process is gone."""

import os
import sys


def resident_mb(pid):
    """VmRSS of the process in MB, or None."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except (OSError, ValueError, IndexError):
        pass
    return None


def by_file(pid):
    """{name: resident kB} per mapped file; memory that no file backs is under "[anonymous]" (heap,
    stacks and anonymous mappings together)."""
    sizes = {}
    current = None
    try:
        with open("/proc/%d/smaps" % pid) as smaps:
            for line in smaps:
                fields = line.split()
                if not fields:
                    continue
                if "-" in fields[0] and not fields[0].endswith(":"):
                    # A mapping's header: address range, permissions, offset, device, inode, [name].
                    name = " ".join(fields[5:]) if len(fields) > 5 else ""
                    current = name if name.startswith("/") else "[anonymous]"
                elif fields[0] == "Rss:" and current is not None:
                    sizes[current] = sizes.get(current, 0) + int(fields[1])
    except (OSError, ValueError):
        return {}
    return sizes


def report(pid, count=8, indent="   "):
    """Lines: the total, the part files take, then the largest files and the anonymous memory."""
    total = resident_mb(pid)
    sizes = by_file(pid)
    if total is None or not sizes:
        return ["resident none"]
    files = sum(kb for name, kb in sizes.items() if name != "[anonymous]") / 1024.0
    lines = ["resident %.1f MB: mapped files %.1f MB, anonymous %.1f MB"
             % (total, files, sizes.get("[anonymous]", 0) / 1024.0)]
    largest = sorted(((kb, name) for name, kb in sizes.items() if name != "[anonymous]"), reverse=True)
    for kb, name in largest[:count]:
        lines.append("%s%7.1f MB  %s" % (indent, kb / 1024.0, name))
    return lines


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: resident.py PID [COUNT]")
    print("\n".join(report(int(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 8)))
