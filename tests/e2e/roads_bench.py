"""The roads that measure rather than check (see journey.py for the helpers); bench/ runs them.

memory: the client's resident memory at rest in three states: on the login page; signed in on the home
page with the subscription loaded and the core running; connected after a visit to every tab. Each
state prints its total, the mapped files that take the most of it and a line "@resident STATE MB" for
the bench script. The client runs with the accessibility bridge on (the road drives it through it),
which the login page's figure shows beside that of a client started without it."""

import os
import sys
import time

from journey import JourneyFailure, name_of, ours, role_name, sign_in

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import resident  # noqa: E402

IDLE_SECONDS = 5


def core_running(args):
    return [pid for pid, command in ours(args.home) if "PendrixCore" in command]


def at_rest(client, state):
    """After the client has idled, its resident memory and the files that take it."""
    time.sleep(IDLE_SECONDS)
    if client.process.poll() is not None:
        raise JourneyFailure("the client ended before its memory in state %s was read" % state)
    lines = resident.report(client.process.pid)
    total = resident.resident_mb(client.process.pid)
    print("memory %s: %s" % (state, lines[0]))
    for line in lines[1:]:
        print(line)
    print("@resident %s %s" % (state, "none" if total is None else "%.1f" % total))
    sys.stdout.flush()


def memory(client, args):
    client.application()
    client.control("登录", "push button", timeout=40)
    at_rest(client, "login")

    sign_in(client, args.email, args.password)
    client.control("未连接", timeout=30)
    client.control("当前节点 自动选择 -> ", prefix=True, timeout=60)
    client.close_notice()
    cores = core_running(args)
    if not cores:
        raise JourneyFailure("the home page shows the subscription but no core runs")
    print("core running: pid %s" % cores[0])
    at_rest(client, "home")

    client.press("连接", "push button")
    client.control("已连接", timeout=40)
    tabs = [name_of(node) for node in client.find_all(lambda n: role_name(n) == "page tab" and name_of(n))]
    if not tabs:
        raise JourneyFailure("no tab shows; showing: %s" % client.names())
    for tab in tabs:
        client.press(tab, "page tab")
        # Long enough for a tab's page to build and ask the panel for what it shows.
        time.sleep(3)
    client.press(tabs[0], "page tab")
    client.control("已连接", timeout=20)
    print("tabs visited: %s" % ", ".join(tabs))
    at_rest(client, "tabs")

    client.press("断开连接", "push button", timeout=20)
    client.control("未连接", timeout=30)
    client.leave()


ROADS = {"memory": memory}
