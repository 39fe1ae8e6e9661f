#!/usr/bin/env python3
"""Measures the real client against one hostile peer: peak resident memory, the longest time the
window's event loop did not answer, and how long SIGTERM took to end it. Run by measure.sh (inside a
private network namespace, a virtual display and a session bus).

The event loop is probed through the single-instance socket every 200 ms: a wake-up line is answered by
the client closing the connection, on its one GUI thread; the longest wait for that is the longest
freeze seen.
"""
import argparse
import glob
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
import journey  # noqa: E402


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


class Probe:
    def __init__(self, pid, socket_path):
        self.pid = pid
        self.path = socket_path
        self.longest = 0.0
        self.started = time.time()
        # (seconds since the probe started, wait) of every wait over half a second.
        self.slow = []
        self.peak_kb = 0
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def ping(self):
        start = time.time()
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(300)
        try:
            s.connect(self.path)
            s.sendall(b"windowWokenUp\n")
            while s.recv(64):
                pass
        except OSError:
            pass
        finally:
            s.close()
        return time.time() - start

    def run(self):
        while self.running:
            hwm = status_kb(self.pid, "VmHWM")
            if hwm:
                self.peak_kb = max(self.peak_kb, hwm)
            start = time.time()
            waited = self.ping()
            self.longest = max(self.longest, waited)
            if waited > 0.5:
                self.slow.append((round(start - self.started, 1), round(waited, 2)))
            hwm = status_kb(self.pid, "VmHWM")
            if hwm:
                self.peak_kb = max(self.peak_kb, hwm)
            time.sleep(0.2)

    def stop(self):
        self.running = False
        self.thread.join(10)


def socket_path(tmp):
    for _ in range(100):
        found = [p for p in glob.glob(os.path.join(tmp, "pendrix-*")) if not p.endswith(".lock")]
        if found:
            return found[0]
        time.sleep(0.2)
    raise journey.JourneyFailure("no single-instance socket in %s" % tmp)


def end_with_sigterm(client):
    start = time.time()
    client.process.send_signal(signal.SIGTERM)
    try:
        client.process.wait(10)
        return time.time() - start
    except subprocess.TimeoutExpired:
        client.process.kill()
        client.process.wait(5)
        return None


def store_figures(home):
    figures = []
    for p in glob.glob(os.path.join(home, ".local/share/**/chatwoot/*.json"), recursive=True):
        with open(p, "rb") as f:
            data = f.read()
        figures.append({"bytes": len(data), "messages": len(json.loads(data).get("messages", []))})
    return figures


def contact_posts(chat_log):
    with open(chat_log) as f:
        return sum(1 for line in f if line.startswith("REQUEST POST") and line.rstrip().endswith("/contacts"))


def start_again(args):
    """A new start of the client with the same home while the chat server is quiet (no events, the
    message list refused): the stored conversation must be read, not dropped; the stored contact is
    used again rather than a new one made, and the file keeps its messages."""
    with urllib.request.urlopen(args.chat_url + "/control/quiet", timeout=10) as reply:
        sent = json.loads(reply.read()).get("sent")
    posts_before = contact_posts(args.chat_log)
    client = journey.Client(args.client, args.out, args.home, log_name="client-again.log")
    try:
        client.application()
        deadline = time.time() + 60
        while time.time() < deadline:
            with open(client.log_path, errors="replace") as f:
                if "全局客户端已创建" in f.read():
                    break
            time.sleep(0.5)
        sigterm = end_with_sigterm(client)
    finally:
        client.stop()
    with open(client.log_path, errors="replace") as f:
        log = f.read()
    return {"events_sent_in_first_run": sent,
            "client_ready": "全局客户端已创建" in log,
            "store_unreadable_logged": "本地聊天记录无法读取" in log,
            "new_contacts_made": contact_posts(args.chat_log) - posts_before,
            "store_after": store_figures(args.home),
            "sigterm_s": sigterm}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--case", required=True, choices=["chat", "squatter", "endless", "idle"])
    parser.add_argument("--out", required=True)
    parser.add_argument("--email", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--tmp", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--chat-url", help="the chat server's base URL (chat case)")
    parser.add_argument("--chat-log", help="the chat server's request log (chat case)")
    args = parser.parse_args()
    result = {"case": args.case}

    client = journey.Client(args.client, args.out, args.home)
    probe = None
    try:
        journey.sign_in(client, args.email, args.password)
        client.control("未连接", timeout=60)
        probe = Probe(client.process.pid, socket_path(args.tmp))
        if args.case in ("squatter", "endless"):
            client.control("当前节点 自动选择 -> ", prefix=True, timeout=60)
            client.press("连接", "push button")
            deadline = time.time() + args.seconds
            toast = None
            connected = False
            while time.time() < deadline:
                names = [journey.name_of(n) for n in client.find_all(lambda n: journey.name_of(n))]
                connected = connected or "已连接" in names
                toast = toast or next((n for n in names if n.startswith("端口 19090")), None)
                time.sleep(0.5)
            result["showed_connected"] = connected
            result["toast"] = toast
        elif args.case == "idle":
            held = []
            for _ in range(3000):
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    s.connect(probe.path)
                    held.append(s)
                except OSError:
                    s.close()
            result["connected"] = len(held)
            time.sleep(args.seconds)
            still_open = 0
            for s in held:
                s.setblocking(False)
                try:
                    data = s.recv(1)
                    if data:
                        still_open += 1
                except BlockingIOError:
                    still_open += 1
                except OSError:
                    pass
                s.close()
            result["still_open_after_s"] = [still_open, args.seconds]
        else:
            time.sleep(args.seconds)
            store = glob.glob(os.path.join(args.home, ".local/share/**/chatwoot/*.json"), recursive=True)
            result["store_files"] = [(os.path.basename(p), os.path.getsize(p)) for p in store]
        probe.stop()
        result["peak_rss_mb"] = round(probe.peak_kb / 1024, 1)
        result["longest_freeze_s"] = round(probe.longest, 2)
        result["waits_over_half_a_second"] = probe.slow
        result["sigterm_s"] = end_with_sigterm(client)
        if args.case == "chat":
            result["store_after_exit"] = store_figures(args.home)
            result["read_back"] = start_again(args)
    finally:
        if probe:
            probe.stop()
        client.stop()
    print(json.dumps(result, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
