#!/usr/bin/env python3
"""Measures the real client against one hostile peer: peak resident memory, the longest time the
window's event loop did not answer, how long SIGTERM took to end it and what it left behind (the
system proxy as the user had it, no core running). Run by measure.sh (inside a private network
namespace, a virtual display and a session bus).

The event loop is probed through the single-instance socket every 200 ms: a wake-up line is answered by
the client closing the connection, on its one GUI thread; the longest wait for that is the longest
freeze seen. A watchdog thread of its own reads the client's memory every 100 ms and ends the run
early when the resident memory passes the limit; it sends SIGTERM at the end of the run whatever the
client is doing, and kills the client when SIGTERM has not ended it within 10 s.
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

# The user's own system proxy before the client starts: it must be back after every end.
USER_PROXY = {"ProxyEnable": 1, "ProxyServer": "192.0.2.7:3128"}
NOTICE_CASES = ("notice-pictures", "notice-markdown", "notice-markdown-strong", "notice-markdown-list",
                "notice-blocks", "notice-blocks-p", "notice-blocks-tables", "notice-blocks-lists")
SUBSCRIPTION_CASES = ("yaml-alias", "vmess-name")
CHAT_CASES = ("chat", "chat-small")
OLD_CASES = ("squatter", "endless", "idle")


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
    """Pings the single-instance socket; the longest wait is the longest freeze. A wait still under way
    counts up to the moment of `freeze()`."""

    def __init__(self, socket_path):
        self.path = socket_path
        self.longest = 0.0
        self.started = time.time()
        # (seconds since the probe started, wait) of every wait over half a second.
        self.slow = []
        self.running = True
        self.ping_started = None
        self.frozen_at_end = False
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def ping(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(600)
        try:
            s.connect(self.path)
            s.sendall(b"windowWokenUp\n")
            while s.recv(64):
                pass
        except OSError:
            pass
        finally:
            s.close()

    def note(self, start, waited):
        with self.lock:
            if not self.running:
                return
            self.longest = max(self.longest, waited)
            if waited > 0.5:
                self.slow.append((round(start - self.started, 1), round(waited, 2)))

    def run(self):
        while self.running:
            start = time.time()
            with self.lock:
                self.ping_started = start
            self.ping()
            with self.lock:
                self.ping_started = None
            self.note(start, time.time() - start)
            time.sleep(0.2)

    def freeze(self):
        """Stops counting (before SIGTERM): a wait under way counts until now."""
        with self.lock:
            if self.ping_started is not None and self.running:
                waited = time.time() - self.ping_started
                self.frozen_at_end = waited > 0.5
                self.longest = max(self.longest, waited)
                if waited > 0.5:
                    self.slow.append((round(self.ping_started - self.started, 1), round(waited, 2)))
            self.running = False


class Watchdog:
    """Reads the client's memory; at the end of the run, or when the memory passes the limit, stops the
    probe and sends SIGTERM itself (whatever the harness's other thread waits for)."""

    def __init__(self, client, probe, seconds, limit_mb):
        self.client = client
        # The configuration the core is given (a subscription's cost beyond the client itself); the
        # client removes it when it disconnects.
        self.config_path = os.path.join(client.home, ".config", "mihomo", "config.yaml")
        self.largest_config = 0
        self.probe = probe
        self.deadline = time.time() + seconds
        self.limit_kb = limit_mb * 1024
        self.peak_kb = 0
        self.reason = None
        self.sigterm = (None, "not sent")
        self.ended_at = None
        self.stop = threading.Event()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        process = self.client.process
        while not self.stop.is_set():
            if process.poll() is not None:
                self.reason = "the client ended by itself (exit %s)" % process.returncode
                break
            rss = status_kb(process.pid, "VmRSS") or 0
            hwm = status_kb(process.pid, "VmHWM") or 0
            self.peak_kb = max(self.peak_kb, rss, hwm)
            try:
                self.largest_config = max(self.largest_config, os.path.getsize(self.config_path))
            except OSError:
                pass
            if rss > self.limit_kb:
                self.reason = "resident memory passed %d MB" % (self.limit_kb // 1024)
                break
            if time.time() >= self.deadline:
                self.reason = "time"
                break
            time.sleep(0.1)
        self.reason = self.reason or "the harness stopped"
        self.probe.freeze()
        self.ended_at = time.time()
        if process.poll() is None:
            self.sigterm = end_with_sigterm(self.client)
        self.done.set()

    def run_for(self, seconds):
        """From now on the run lasts at most `seconds` more."""
        self.deadline = min(self.deadline, time.time() + seconds)


def socket_path(tmp):
    for _ in range(150):
        found = [p for p in glob.glob(os.path.join(tmp, "pendrix-*")) if not p.endswith(".lock")]
        if found:
            return found[0]
        time.sleep(0.2)
    raise journey.JourneyFailure("no single-instance socket in %s" % tmp)


def end_with_sigterm(client):
    """SIGTERM, then the time until the client ended and how it ended: "ordinary" (exit 0), "watcher"
    (128 + SIGTERM: the signal watcher ended it while the GUI thread did not answer) or "killed" (not
    ended within 10 s)."""
    start = time.time()
    client.process.send_signal(signal.SIGTERM)
    try:
        code = client.process.wait(10)
    except subprocess.TimeoutExpired:
        client.process.kill()
        client.process.wait(5)
        return None, "killed"
    ended = time.time() - start
    how = {0: "ordinary", 128 + signal.SIGTERM: "watcher"}.get(code, "exit %d" % code)
    return round(ended, 2), how


def stand_in_path(data_home):
    return os.path.join(data_home, "Larkvale", "pendrix", "system_proxy.json")


def preset_user_proxy(data_home):
    path = stand_in_path(data_home)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(USER_PROXY, f)


def left_behind(args):
    """What the ended client left: whether the system proxy values are the user's, and the processes of
    this run's home still running a second after (then killed, so that the next case starts clean)."""
    try:
        with open(stand_in_path(args.data_home)) as f:
            values = json.load(f)
    except (OSError, ValueError) as error:
        values = "unreadable: %s" % error
    time.sleep(1.0)
    # The client and its core run from the client's own folder.
    folder = os.path.dirname(os.path.abspath(args.client)) + "/"
    left = [p for p in journey.ours(args.home) if p[1].startswith(folder)]
    for pid, _ in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return {"system_proxy_back": values == USER_PROXY, "system_proxy_after": values,
            "processes_left": [p[1][:80] for p in left]}


def try_to_connect(client, timeout):
    """Presses 连接 when the home page comes within `timeout`; true when it shows 已连接."""
    deadline = time.time() + timeout
    try:
        client.control("未连接", timeout=max(1, deadline - time.time()))
        client.close_notice()
        client.control("当前节点 自动选择 -> ", prefix=True, timeout=max(1, deadline - time.time()))
        client.press("连接", "push button", timeout=max(1, deadline - time.time()))
        client.control("已连接", timeout=max(1, deadline - time.time()))
        return True
    except Exception as error:  # a frozen client answers nothing over the accessibility bus
        print("not connected: %s" % error, file=sys.stderr, flush=True)
        return False


def store_figures(home):
    figures = []
    for p in glob.glob(os.path.join(home, ".local/share/**/chatwoot/*.json"), recursive=True):
        with open(p, "rb") as f:
            data = f.read()
        try:
            messages = len(json.loads(data).get("messages", []))
        except ValueError:
            messages = None
        figures.append({"bytes": len(data), "messages": messages})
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
        sigterm, how = end_with_sigterm(client)
    finally:
        client.stop()
    with open(client.log_path, errors="replace") as f:
        log = f.read()
    return {"events_sent_in_first_run": sent,
            "client_ready": "全局客户端已创建" in log,
            "store_unreadable_logged": "本地聊天记录无法读取" in log,
            "new_contacts_made": contact_posts(args.chat_log) - posts_before,
            "store_after": store_figures(args.home),
            "sigterm_s": sigterm, "ended": how}


def hostile_run(args, result):
    """Signs in, connects while the window answers, then leaves the hostile input its time (or until the
    memory passes the limit) and ends the client with SIGTERM."""
    preset_user_proxy(args.data_home)
    client = journey.Client(args.client, args.out, args.home)
    watchdog = None
    try:
        probe = Probe(socket_path(args.tmp))
        watchdog = Watchdog(client, probe, args.connect_seconds + args.seconds, args.rss_limit_mb)
        try:
            journey.sign_in(client, args.email, args.password)
            result["connected"] = try_to_connect(client, args.connect_seconds)
        except Exception as error:  # the client froze or ended during the sign-in
            result["connected"] = False
            result["sign_in"] = str(error)[:200]
        result["connect_done_s"] = round(time.time() - probe.started, 1)
        watchdog.run_for(args.seconds)
        watchdog.done.wait()
        result["stopped_by"] = watchdog.reason
        result["run_s"] = round(watchdog.ended_at - probe.started, 1)
        result["peak_rss_mb"] = round(watchdog.peak_kb / 1024, 1)
        result["longest_freeze_s"] = round(probe.longest, 2)
        result["waits_over_half_a_second"] = probe.slow
        result["frozen_at_sigterm"] = probe.frozen_at_end
        result["sigterm_s"], result["ended"] = watchdog.sigterm
        result.update(left_behind(args))
        result["largest_core_config_bytes"] = watchdog.largest_config
        if args.case == "chat":
            result["store_after_exit"] = store_figures(args.home)
            result["read_back"] = start_again(args)
    finally:
        if watchdog:
            watchdog.stop.set()
            watchdog.done.wait(30)
        client.stop()


def old_run(args, result):
    """The earlier cases: the controller squatter (connect), and idle connections to the socket."""
    client = journey.Client(args.client, args.out, args.home)
    probe = None
    try:
        journey.sign_in(client, args.email, args.password)
        client.control("未连接", timeout=60)
        probe = Probe(socket_path(args.tmp))
        watchdog = Watchdog(client, probe, 3600, args.rss_limit_mb)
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
        else:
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
        watchdog.stop.set()
        watchdog.done.wait()
        result["peak_rss_mb"] = round(watchdog.peak_kb / 1024, 1)
        result["longest_freeze_s"] = round(probe.longest, 2)
        result["waits_over_half_a_second"] = probe.slow
        result["sigterm_s"], result["ended"] = watchdog.sigterm
    finally:
        if probe:
            probe.freeze()
        client.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--case", required=True, choices=NOTICE_CASES + SUBSCRIPTION_CASES + CHAT_CASES + OLD_CASES)
    parser.add_argument("--out", required=True)
    parser.add_argument("--email", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--data-home", help="XDG_DATA_HOME of the client (the system proxy stand-in)")
    parser.add_argument("--tmp", required=True)
    parser.add_argument("--seconds", type=float, default=20,
                        help="how long the hostile input runs after the connect (at most)")
    parser.add_argument("--connect-seconds", type=float, default=45,
                        help="how long the sign-in and the connect may take before the run goes on without")
    parser.add_argument("--rss-limit-mb", type=int, default=1536, help="the run ends early past this")
    parser.add_argument("--chat-url", help="the chat server's base URL (chat cases)")
    parser.add_argument("--chat-log", help="the chat server's request log (chat cases)")
    args = parser.parse_args()
    args.data_home = args.data_home or os.path.join(args.home, ".local", "share")
    result = {"case": args.case}
    if args.case in OLD_CASES:
        old_run(args, result)
    else:
        hostile_run(args, result)
    print(json.dumps(result, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
