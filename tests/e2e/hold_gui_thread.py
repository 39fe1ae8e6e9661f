#!/usr/bin/env python3
"""Holds one process's GUI thread (its main thread) stopped while its other threads run on, as a long
computation on that thread would hold it: attaches to that one thread with ptrace and interrupts it.
Prints "held" once the thread stands, then waits until the process has ended and exits with 0 (1 when
the thread could not be held).

Usage: hold_gui_thread.py PID
"""
import ctypes
import os
import sys

PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
WALL = 0x40000000


def main():
    pid = int(sys.argv[1])
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    libc.ptrace.restype = ctypes.c_long
    # The main thread's id is the process id; the other threads are not traced.
    if libc.ptrace(PTRACE_SEIZE, pid, None, None) != 0 or libc.ptrace(PTRACE_INTERRUPT, pid, None, None) != 0:
        print("cannot hold %d: %s" % (pid, os.strerror(ctypes.get_errno())), flush=True)
        return 1
    _, status = os.waitpid(pid, WALL)
    if not os.WIFSTOPPED(status):
        print("the process ended before its thread was held", flush=True)
        return 1
    print("held", flush=True)
    # Never resumed: every later stop is left standing, until the process ends.
    while True:
        try:
            _, status = os.waitpid(pid, WALL)
        except ChildProcessError:
            return 0
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            return 0


if __name__ == "__main__":
    sys.exit(main())
