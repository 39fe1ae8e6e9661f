#!/usr/bin/env python3
"""One journey of the real client, driven from outside through the accessibility tree as a person
would: find a control by its accessible name and role, press it, type into a field, read a label.

main-road: sign in with the demo account; the home page shows the node and "未连接"; connect; a
request through the mixed port reaches a loopback server; open the node list, pick another node,
test the delays; switch to global mode and back; disconnect; leave with a second back press; no
system proxy is left on and no process of ours is left running.

refusal: the demo account has no plan; connecting is refused with the panel's reason and nothing
connects.

forms: the registration and password-reset pages read as assistive technology reads them: password
fields named by their label and masked, the send-code buttons named; then sign in.

shop: from the refusal into the shop, a plan bought with the balance, then connected.

The other roads (sspanel, support, settings, account, money, quit, and the memory road of the bench)
live in roads_*.py beside this file and use the helpers here.

A failure saves a screenshot and the client's log in the output folder."""

import argparse
import http.server
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import traceback

import pyatspi

MIXED_PORT = 6789


class JourneyFailure(Exception):
    pass


def walk(node, depth=0):
    """Every accessible below node (inclusive), depth first."""
    if node is None or depth > 60:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def role_name(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def name_of(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def visible(node):
    try:
        return node.getState().contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def notice_button(node):
    """The button that closes the notice dialog (or, of several notices, goes to the next)."""
    return name_of(node) in ("我知道了", "下一条") and role_name(node) == "push button"


def tour_step(node):
    """A step of the first-run tour of "我的", which a press moves on."""
    return name_of(node) in ("温馨提示", "快捷入口") and role_name(node) == "alert"


def editable(node):
    """A field that takes typing (not the label of the same name beside it)."""
    return role_name(node) in ("text", "password text", "entry", "paragraph")


def extents(node):
    """Where the control lies on the screen: (x, y, width, height)."""
    return tuple(node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))


def overlap(a, b):
    """The middle of the part two extents share, or None."""
    left, top = max(a[0], b[0]), max(a[1], b[1])
    right, bottom = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    if right - left < 4 or bottom - top < 4:
        return None
    return ((left + right) // 2, (top + bottom) // 2)


class Client:
    def __init__(self, path, out, home, env=None, log_name="client.log"):
        self.out = out
        self.home = home
        self.log_path = os.path.join(out, log_name)
        self.log = open(self.log_path, "w")
        environment = dict(os.environ)
        environment.update(env or {})
        self.process = subprocess.Popen([path], stdout=self.log, stderr=subprocess.STDOUT, env=environment)
        self.app = None

    def application(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                try:
                    app = desktop.getChildAtIndex(i)
                    if app is not None and app.get_process_id() == self.process.pid:
                        self.app = app
                        return app
                except Exception:
                    continue
            if self.process.poll() is not None:
                raise JourneyFailure("the client ended early (exit %s)" % self.process.returncode)
            time.sleep(0.3)
        raise JourneyFailure("the client never appeared in the accessibility tree")

    def find_all(self, match, scrolled_away=False):
        """The showing accessibles that match (with scrolled_away, also those of the page that lie out
        of view in a scrolled list: visible, but not showing)."""
        app = self.app or self.application()
        wanted = visible if scrolled_away else showing
        return [node for node in walk(app) if wanted(node) and match(node)]

    def wait_for(self, what, match, timeout=20, scrolled_away=False):
        return self.wait_for_all(what, match, timeout, scrolled_away)[0]

    def wait_for_all(self, what, match, timeout=20, scrolled_away=False):
        """Every match of the first walk of the tree that finds one. The tree changes while pages come
        and go: a second walk may no longer see what the first one found."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.find_all(match, scrolled_away)
            if found:
                return found
            # A notice the home page opens by itself lies over the page and keeps it out of reach:
            # a user reads it and closes it before going on.
            self.close_notice_over(match)
            if self.process.poll() is not None:
                raise JourneyFailure("the client ended while waiting for %s" % what)
            time.sleep(0.3)
        raise JourneyFailure("not found within %ss: %s; showing: %s" % (timeout, what, self.names()))

    def names(self):
        return sorted({"%s:%s" % (role_name(n), name_of(n)) for n in self.find_all(lambda n: name_of(n))})

    def control(self, name, role=None, timeout=20, prefix=False, scrolled_away=False):
        def match(node):
            text = name_of(node)
            if (not text.startswith(name)) if prefix else text != name:
                return False
            return role is None or role_name(node) == role
        return self.wait_for("%s %r" % (role or "control", name), match, timeout, scrolled_away)

    def gone(self, name, role=None, timeout=20, prefix=False):
        """Waits until no showing control has the name."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            def match(node):
                text = name_of(node)
                if (not text.startswith(name)) if prefix else text != name:
                    return False
                return role is None or role_name(node) == role
            if not self.find_all(match):
                return
            time.sleep(0.3)
        raise JourneyFailure("still showing after %ss: %s %r" % (timeout, role or "control", name))

    def press(self, name, role=None, timeout=20, prefix=False, scrolled_away=False):
        if scrolled_away:
            self.reveal(name, role)
        node = self.control(name, role, timeout, prefix)
        return self.press_node(node)

    def reveal(self, name, role=None):
        """Scrolls the page down with the mouse wheel until the control shows (a long page keeps the
        rows below its fold out of the accessibility tree's view)."""
        for _ in range(12):
            if self.find_all(lambda n: name_of(n) == name and (role is None or role_name(n) == role)):
                return
            self.focus_window()
            subprocess.run(["xdotool", "mousemove", "640", "400", "click", "--repeat", "3", "5"], check=True, timeout=10)
            time.sleep(0.4)

    def press_node(self, node):
        # What a dialog keeps out of reach tells no action, and a press on it would do nothing.
        if not node.getState().contains(pyatspi.STATE_SENSITIVE):
            raise JourneyFailure("%s %r is out of reach; showing: %s" % (role_name(node), name_of(node), self.names()))
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("press", "Press", "click", "toggle", "Toggle"):
                action.doAction(i)
                return node
        action.doAction(0)
        return node

    def type_into(self, name, text, clear=False, index=0, password=False):
        """Types into the field of that name (None: the password field, which tells no name; index
        picks one of several such fields). With clear, what the field held is selected and replaced."""
        if password and isinstance(name, str):
            # A password field is found as one (role "password text") under its label; while one page
            # gives way to the next, the newest such field is the one that takes the keyboard.
            def password_named(n):
                return name_of(n) == name and role_name(n) == "password text"
            field = self.wait_for_all("password field %r" % name, password_named)[-1]
        elif name is None:
            # A password field reads back masked, whichever way it was found.
            password = True

            def is_password(n):
                return role_name(n) == "password text"
            fields = self.wait_for_all("password field", is_password)
            if index >= len(fields):
                raise JourneyFailure("no password field number %d; showing: %s" % (index + 1, self.names()))
            field = fields[index]
        elif isinstance(name, str):
            # While one page gives way to the next, both may name a field alike: the newest one is
            # the one that takes the keyboard.
            def field_named(n):
                return name_of(n) == name and editable(n)
            field = self.wait_for_all("field %r" % name, field_named)[-1]
        else:
            field = name
        # The field takes the focus, the window the keyboard; then the keys, as typed on a keyboard.
        field.queryComponent().grabFocus()
        self.focus_window()
        if clear:
            subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True, timeout=10)
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True, timeout=30)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                shown = field.queryText().getText(0, -1)
            except Exception:
                shown = ""
            if password and shown == text:
                raise JourneyFailure("the password field %r gives the typed password in clear" % name)
            masked = bool(shown) and set(shown) == {"•"} and len(shown) == len(text)
            if masked if password else shown == text:
                return
            time.sleep(0.2)
        raise JourneyFailure("the field %r did not take the typed text" % name)

    def click(self, node, at=None):
        """Clicks the control with the mouse, as a person would (not through the tree): in its middle, or
        at a point (x, y) of the screen."""
        if at is None:
            x, y, width, height = extents(node)
            at = (x + width // 2, y + height // 2)
        self.focus_window()
        subprocess.run(["xdotool", "mousemove", "--sync", str(at[0]), str(at[1]), "click", "1"],
                       check=True, timeout=10)
        return node

    def focus_window(self):
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                 capture_output=True, text=True, timeout=10).stdout.split()
        if not windows:
            raise JourneyFailure("the client has no visible window")
        subprocess.run(["xdotool", "windowfocus", "--sync", windows[-1]], check=True, timeout=10)
        time.sleep(0.2)

    def close_notice_over(self, match):
        """Closes the notice dialog, or goes through the first-run tour, when it shows and is not
        itself what is looked for."""
        for node in self.find_all(lambda n: notice_button(n) or tour_step(n)):
            if not match(node):
                self.press_node(node)
                time.sleep(0.3)
                return

    def close_notice(self):
        """Closes the notice dialog the home page opens by itself when it shows (a back press goes to
        the dialog before the page)."""
        for _ in range(10):
            found = self.find_all(notice_button)
            if not found:
                return
            self.press_node(found[-1])
            time.sleep(0.5)
        raise JourneyFailure("the notice dialog did not close")

    def back(self):
        # Escape is the frame's back request.
        self.focus_window()
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)

    def leave(self):
        """Leaves from the main page as a user does: a back request, and a second one while the
        "press again" toast still shows; the client must then end by itself."""
        self.close_notice()
        self.back()
        self.control("再按一次退出应用", timeout=10)
        self.back()
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            raise JourneyFailure("the client did not end after the second back press")

    def snapshot(self, name):
        """With JOURNEY_SNAPSHOTS set, a picture of the screen at this step."""
        if os.environ.get("JOURNEY_SNAPSHOTS"):
            time.sleep(1.0)
            self.screenshot(name)

    def screenshot(self, name="screenshot"):
        target = os.path.join(self.out, name + ".xwd")
        try:
            with open(target, "wb") as f:
                subprocess.run(["xwd", "-root", "-silent"], stdout=f, timeout=20, check=True)
            png = os.path.join(self.out, name + ".png")
            if subprocess.run(["convert", target, png], timeout=30).returncode == 0:
                os.remove(target)
        except Exception as error:
            print("screenshot failed:", error)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.log.close()


def ours(home):
    """Processes (other than this one) started with our private home folder."""
    found = []
    needle = ("HOME=" + home).encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if needle in f.read().split(b"\0"):
                    with open("/proc/%s/cmdline" % pid, "rb") as c:
                        found.append((int(pid), c.read().replace(b"\0", b" ").decode(errors="replace")))
        except OSError:
            continue
    return [p for p in found if "dbus-daemon" not in p[1] and "at-spi" not in p[1] and "Xvfb" not in p[1]
            and "xvfb-run" not in p[1] and "journey.py" not in p[1] and "dbus-run-session" not in p[1]]


def system_proxy_left_on(home):
    for root, _, files in os.walk(home):
        if "system_proxy.json" in files:
            with open(os.path.join(root, "system_proxy.json")) as f:
                try:
                    value = json.load(f)
                except ValueError:
                    return True
            if value.get("enabled") or value.get("ProxyEnable"):
                return True
    return False


class Marker(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"journey-marker"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def through_mixed_port(url, port=MIXED_PORT):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        host = url.split("/")[2]
        s.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % (url, host)).encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return data


def request_goes_through(port=MIXED_PORT):
    """A request through the proxy port reaches a loopback server."""
    server = http.server.HTTPServer(("127.0.0.1", 0), Marker)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        reply = through_mixed_port("http://127.0.0.1:%d/marker" % server.server_port, port)
    except OSError as error:
        raise JourneyFailure("the request through port %d failed: %s" % (port, error))
    finally:
        server.shutdown()
    if b"journey-marker" not in reply:
        raise JourneyFailure("the request through port %d did not arrive: %r" % (port, reply[:200]))


def sign_in(client, email, password):
    client.application()
    client.control("登录", "push button", timeout=40)
    client.type_into("邮箱", email)
    client.type_into("密码", password, password=True)
    client.press("登录", "push button")


def main_road(client, args):
    sign_in(client, args.email, args.password)
    client.control("未连接", timeout=30)
    client.control("当前节点 自动选择 -> ", prefix=True, timeout=40)
    client.snapshot("home-disconnected")

    # A click on a notice of the bell's drop-down opens that notice and reaches nothing beneath the
    # drop-down: the node card of the home page, which lies under the lower notices, stays shut.
    client.close_notice()
    card = extents(client.control("当前节点 ", "push button", prefix=True))
    client.click(client.control("系统公告", "push button", prefix=True))
    client.wait_for("a notice of the drop-down", lambda n: "公告：" in name_of(n) and role_name(n) == "push button")
    time.sleep(0.5)  # the drop-down comes in
    notices = client.find_all(lambda n: "公告：" in name_of(n) and role_name(n) == "push button")
    over_card = [(n, overlap(extents(n), card)) for n in notices if overlap(extents(n), card)]
    if not over_card:
        raise JourneyFailure("no notice of the drop-down lies over the node card; notices at %s, card at %s"
                             % ([extents(n) for n in notices], card))
    client.snapshot("notice-dropdown")
    client.click(over_card[0][0], at=over_card[0][1])
    client.control("我知道了", "push button", timeout=10)
    client.snapshot("notice-opened")
    time.sleep(1.0)
    if client.find_all(lambda n: name_of(n) == "节点列表"):
        raise JourneyFailure("a click on the drop-down's notice also opened the node list beneath it")
    client.close_notice()

    client.press("连接", "push button")
    client.control("已连接", timeout=40)
    client.snapshot("home-connected")

    server = http.server.HTTPServer(("127.0.0.1", 0), Marker)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    reply = through_mixed_port("http://127.0.0.1:%d/marker" % server.server_port)
    server.shutdown()
    if b"journey-marker" not in reply:
        raise JourneyFailure("the request through the mixed port did not arrive: %r" % reply[:200])

    # The node list: pick another node.
    client.press("当前节点 ", prefix=True)
    client.control("节点列表", timeout=20)
    client.press("日本 01", prefix=True)
    client.control("当前节点 🇯🇵 日本 01", timeout=20)

    # Again: test the delays, then the modes.
    client.press("当前节点 ", prefix=True)
    client.press("测试延迟", "push button")
    client.wait_for("delay results", lambda n: name_of(n).startswith("香港 01 ") and
                    (name_of(n).endswith("ms") or name_of(n).endswith("超时")), timeout=40)
    client.snapshot("node-list")
    client.press("全局", "radio button")
    client.control("所有流量走代理", timeout=20)
    client.snapshot("node-list-global")
    client.press("智能", "radio button")
    client.control("国内直连，国外走代理", timeout=20)
    client.press("关闭", "push button")

    client.press("断开连接", "push button", timeout=20)
    client.control("未连接", timeout=30)

    client.leave()


def refusal(client, args):
    sign_in(client, args.email, args.password)
    client.control("未连接", timeout=30)
    client.control("当前节点 请购买套餐", timeout=40)
    client.press("连接", "push button")
    client.control("您还没有订阅套餐，请先购买套餐", timeout=10)
    # The refusal offers the shop: its tab is shown; the home page is still not connected.
    client.control("轻量套餐 ", "push button", timeout=20, prefix=True)
    client.press("首页", "page tab")
    client.control("未连接", timeout=10)
    client.leave()


def shop_road(client, args):
    """From the home page's refusal into the shop, a plan bought with the balance, then connected."""
    sign_in(client, args.email, args.password)
    client.control("未连接", timeout=30)
    client.control("当前节点 请购买套餐", timeout=40)
    client.press("连接", "push button")
    # The refusal leads to the shop tab.
    card = client.control("轻量套餐 ", "push button", timeout=30, prefix=True)
    client.snapshot("shop")
    client.press(name_of(card), "push button")
    client.control("月付 ¥15.00", timeout=20)
    client.snapshot("purchase-sheet")
    client.press("立即购买 ¥15.00", "push button")
    client.control("订单支付", timeout=30)
    # The balance (¥20.50) covered the plan when the order was made: the page says what it took and
    # that nothing is left to pay.
    client.control("套餐价格 ¥15.00", timeout=30)
    client.control("余额抵扣 -¥15.00", timeout=10)
    client.control("实付金额 ¥0.00", timeout=10)
    pay = client.control("确认支付", "push button", timeout=30)
    client.snapshot("payment")
    client.press(name_of(pay), "push button")
    client.control("购买成功！", timeout=40)
    client.snapshot("purchase-success")
    client.press("去连接", "push button")
    client.control("当前节点 自动选择 -> ", prefix=True, timeout=60)
    client.press("连接", "push button")
    client.control("已连接", timeout=40)
    client.press("断开连接", "push button", timeout=20)
    client.control("未连接", timeout=30)
    client.leave()


def forms(client, args):
    """The sign-in pages as assistive technology reads them: every password field is a password text
    named by its label that reads back masked; the send-code buttons are named push buttons."""
    client.application()
    client.control("登录", "push button", timeout=40)
    client.press("还没有账号？注册", "link")
    client.control("发送验证码", "push button", timeout=20)
    client.type_into("密码", "Secret-42", password=True)
    client.type_into("确认密码", "Secret-42", password=True)
    client.snapshot("register")
    client.press("已有账号？登录", "link")
    client.press("忘记密码", timeout=20)
    client.control("发送验证码", "push button", timeout=20)
    client.type_into("新密码", "Secret-42", password=True)
    client.press("返回登录", "link")
    # The page that is leaving still holds an "邮箱" field of its own until it has gone.
    client.gone("新密码")
    sign_in(client, args.email, args.password)
    client.control("未连接", timeout=30)
    client.leave()


class LogFollower:
    """Stamps each new line of the client's log with the time it was first seen."""

    def __init__(self, path):
        self.file = open(path, encoding="utf-8", errors="replace")
        self.file.seek(0, os.SEEK_END)
        self.lines = []
        self.partial = ""

    def poll(self):
        now = time.time()
        chunk = self.file.read()
        if not chunk:
            return
        text = self.partial + chunk
        parts = text.split("\n")
        self.partial = parts.pop()
        self.lines.extend((now, line) for line in parts)


def bench(client, args):
    """Tap connect to core running, five times, with the steps that took the time."""
    sign_in(client, args.email, args.password)
    client.control("当前节点 自动选择 -> ", prefix=True, timeout=40)
    runs = []
    for n in range(5):
        button = client.control("连接", "push button")
        follower = LogFollower(client.log_path)
        start = time.time()
        action = button.queryAction()
        action.doAction(0)
        running = None
        deadline = start + 30
        while time.time() < deadline and running is None:
            follower.poll()
            for stamp, line in follower.lines:
                if "代理连接成功" in line:
                    running = stamp
                    break
            time.sleep(0.01)
        if running is None:
            raise JourneyFailure("the connection did not come up")
        runs.append(running - start)
        gaps = []
        previous = start
        for stamp, line in follower.lines:
            if stamp > running:
                break
            gaps.append((stamp - previous, line.strip()[:110]))
            previous = stamp
        gaps.sort(reverse=True)
        print("run %d: tap connect to core running %.0f ms; longest waits before:" % (n + 1, (running - start) * 1000))
        for gap, line in gaps[:4]:
            print("   %6.0f ms  %s" % (gap * 1000, line))
        client.control("已连接", timeout=20)
        client.press("断开连接", "push button", timeout=20)
        client.control("未连接", timeout=30)
        time.sleep(0.5)
    runs.sort()
    print("tap connect to core running: median %.0f ms (target 1500 ms), runs %s"
          % (runs[len(runs) // 2] * 1000, ", ".join("%.0f" % (r * 1000) for r in runs)))
    client.leave()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--journey", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--email", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--panel", default="")
    parser.add_argument("--config", default="")
    args = parser.parse_args()

    roads = {"main-road": main_road, "refusal": refusal, "shop": shop_road, "forms": forms, "bench": bench}
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import roads_account
    import roads_bench
    import roads_shop
    import roads_support
    for module in (roads_account, roads_bench, roads_shop, roads_support):
        roads.update(module.ROADS)
    road = roads[args.journey]
    # A road may start its client with more in its environment, or start further clients itself.
    env = getattr(road, "client_env", lambda _args: {})(args)

    client = Client(args.client, args.out, args.home, env)
    args.clients = [client]
    ok = False
    try:
        road(client, args)
        time.sleep(1)
        left = ours(args.home)
        if left:
            raise JourneyFailure("processes left running: %s" % left)
        if system_proxy_left_on(args.home):
            raise JourneyFailure("the system proxy was left on")
        ok = True
    except Exception:
        traceback.print_exc()
        client.screenshot()
    finally:
        for started in args.clients:
            started.stop()
        for pid, _ in ours(args.home):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    # A client built with the sanitizers that reported a fault (and ended) fails the journey, even when
    # the report came only as it was being closed.
    report = []
    for started in args.clients:
        with open(started.log_path, errors="replace") as log:
            report += [line for line in log if "ERROR: AddressSanitizer" in line or ": runtime error: " in line]
    if report:
        print("the client reported a fault:", report[0].strip())
        ok = False
    print("journey %s: %s (output in %s)" % (args.journey, "passed" if ok else "FAILED", args.out))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
