"""The roads of the account and its settings, walked as a person would (see journey.py for the helpers).

settings: while connected, the proxy port changes in the advanced settings; the client reconnects and a
request goes through the new port and no longer through the old one. A custom rule is saved and shows
in the configuration the core loaded. The theme mode switches and is kept after a restart. The password
changes: the client lands signed out on the login page, and the new password signs in.

account: a new account registers with the panel's e-mail code and lands on the main page signed in;
signs out; the forgotten password is reset with its code and signs in; a second start of pendrix while
one runs shows the first and ends with 0.

quit: connected, SIGTERM leaves no system proxy and no core behind; again with the second back press;
and SIGTERM while the GUI thread is held (it never comes back to its event loop): the client still ends,
by its signal watcher, with the user's own system proxy back and no core left."""

import json
import os
import signal
import subprocess
import sys
import time

from journey import (MIXED_PORT, Client, JourneyFailure, name_of, ours, request_goes_through, sign_in,
                     system_proxy_left_on)

NEW_PORT = 16789
RULE = "DOMAIN-SUFFIX,journey.example,DIRECT"


def kept_config(args):
    return os.path.join(args.out, "core-config.yaml")


def open_profile(client):
    client.press("我的", "page tab")
    client.control("切换主题", "push button", timeout=20)


def open_more(client):
    open_profile(client)
    client.press("更多", "push button", scrolled_away=True)
    client.control("清除缓存", timeout=20)


def sign_out(client):
    open_profile(client)
    client.press("退出登录", "push button", scrolled_away=True)
    client.control("登录", "push button", timeout=30)


def connected(client):
    client.control("未连接", timeout=30)
    client.control("当前节点 自动选择 -> ", prefix=True, timeout=40)
    client.press("连接", "push button")
    client.control("已连接", timeout=40)


def port_refused(port):
    try:
        request_goes_through(port)
    except JourneyFailure:
        return True
    return False


def theme_subtitle(client):
    row = client.control("切换主题", timeout=20)
    return row.description or ""


def settings(client, args):
    sign_in(client, args.email, args.password)
    connected(client)
    request_goes_through(MIXED_PORT)

    # The proxy port, changed while connected: the client reconnects on the new port.
    open_more(client)
    client.press("高阶功能", "push button")
    client.press("代理端口", "push button")
    # A port out of range is refused with a toast over the dialog, which stays open.
    client.type_into("代理端口", "80", clear=True)
    subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
    client.control("端口无效", timeout=10)
    client.snapshot("port-invalid")
    client.type_into("代理端口", str(NEW_PORT), clear=True)
    # Enter in the field saves, as its "保存" button does.
    subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
    client.control("已生效", timeout=40)
    client.snapshot("port-changed")
    request_goes_through(NEW_PORT)
    if not port_refused(MIXED_PORT):
        raise JourneyFailure("the old port %d still takes requests after the change" % MIXED_PORT)

    # A custom rule reaches the configuration that the core loaded.
    client.press("自定义分流规则", "push button")
    client.type_into("本地规则", RULE)
    client.press("保存本地规则", "push button")
    client.control("本地规则已保存", timeout=20)
    deadline = time.time() + 40
    loaded = ""
    while time.time() < deadline:
        if os.path.exists(kept_config(args)):
            with open(kept_config(args), encoding="utf-8", errors="replace") as f:
                loaded = f.read()
            if RULE in loaded:
                break
        time.sleep(0.3)
    else:
        raise JourneyFailure("the custom rule %r is not in the configuration the core loaded" % RULE)
    client.press("关闭", "push button")
    client.press("返回", "push button")
    client.press("返回", "push button")

    # The theme mode switches.
    open_profile(client)
    before = theme_subtitle(client)
    client.press("切换主题", "push button")
    deadline = time.time() + 10
    while time.time() < deadline and theme_subtitle(client) == before:
        time.sleep(0.2)
    chosen = theme_subtitle(client)
    if chosen == before:
        raise JourneyFailure("the theme mode did not change (still %r)" % before)
    client.snapshot("theme-switched")

    # The password changes; the client signs out and the new password signs in.
    new_password = args.password + "-new"
    client.press("更多", "push button", scrolled_away=True)
    client.press("修改密码", "push button", scrolled_away=True)
    # The three password fields: current, new, and the new one again.
    client.type_into("当前密码", args.password, password=True)
    client.type_into("新密码", new_password, password=True)
    client.type_into("确认新密码", new_password, password=True)
    client.press("确认修改", "push button")
    # The client says the password changed, then signs out.
    client.press("确定", "push button", timeout=30)
    client.control("登录", "push button", timeout=30)
    client.control("邮箱", timeout=10)
    sign_in(client, args.email, new_password)
    client.control("未连接", timeout=30)

    # The theme mode is kept after a restart.
    client.stop()
    again = Client(client.process.args[0], args.out, args.home, road_env(args), "client-2.log")
    args.clients.append(again)
    again.application()
    open_profile(again)
    if theme_subtitle(again) != chosen:
        raise JourneyFailure("the theme mode was not kept after a restart: %r, was %r" % (theme_subtitle(again), chosen))
    again.leave()


def road_env(args):
    return {"FAKE_CORE_KEEP_CONFIG": kept_config(args)}


settings.client_env = road_env


def account(client, args):
    email = "newcomer@example.com"
    password = "newcomer-2026"
    client.application()
    client.control("登录", "push button", timeout=40)
    client.press("还没有账号？注册", "link")
    client.control("注册", "push button", timeout=20)
    client.type_into("邮箱", email)
    client.press("发送验证码", "push button")
    client.type_into("邮箱验证码", "123456")
    client.type_into("密码", password, password=True)
    client.type_into("确认密码", password, password=True)
    client.snapshot("register")
    client.press("注册", "push button")
    client.control("首页", "page tab", timeout=40)
    client.control("未连接", timeout=30)

    # Sign out.
    sign_out(client)

    # The forgotten password, reset with the e-mail code.
    reset = "reset-2026"
    client.press("忘记密码", "link")
    client.control("重置密码", "push button", timeout=20)
    client.type_into("邮箱", email)
    client.press("发送验证码", "push button")
    client.type_into("邮箱验证码", "123456")
    client.type_into("新密码", reset, password=True)
    client.press("重置密码", "push button")
    client.control("登录", "push button", timeout=30)
    # The reset page that is leaving still holds an "邮箱" field of its own until it has gone.
    client.gone("新密码")
    sign_in(client, email, reset)
    client.control("未连接", timeout=30)

    # A second start shows the first and ends with 0; the first keeps running.
    second = subprocess.run([client.process.args[0]], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    with open(os.path.join(args.out, "second-start.log"), "wb") as f:
        f.write(second.stdout)
    if second.returncode != 0:
        raise JourneyFailure("the second start ended with %d" % second.returncode)
    if client.process.poll() is not None:
        raise JourneyFailure("the first client ended when the second started")
    client.control("未连接", timeout=10)
    client.leave()


def no_process_left(args, what):
    # The core may still be on its way out when the client has ended; give it a bounded while.
    deadline = time.time() + 5
    left = ours(args.home)
    while left and time.time() < deadline:
        time.sleep(0.1)
        left = ours(args.home)
    if left:
        raise JourneyFailure("%s: processes left running: %s" % (what, left))


def nothing_left(args, what):
    no_process_left(args, what)
    if system_proxy_left_on(args.home):
        raise JourneyFailure("%s: the system proxy was left on" % what)


def quit_road(client, args):
    sign_in(client, args.email, args.password)
    connected(client)
    request_goes_through(MIXED_PORT)
    client.process.send_signal(signal.SIGTERM)
    try:
        client.process.wait(15)
    except subprocess.TimeoutExpired:
        raise JourneyFailure("the client did not end on SIGTERM")
    nothing_left(args, "after SIGTERM")

    # Again, signed in from the start, and left with the second back press.
    again = Client(client.process.args[0], args.out, args.home, {}, "client-2.log")
    args.clients.append(again)
    again.application()
    connected(again)
    again.leave()
    nothing_left(args, "after the second back press")

    # Again, with a proxy of the user's own, and the GUI thread held when SIGTERM comes.
    values = stand_in_values(args.home)
    user = {"ProxyEnable": 0, "ProxyServer": "proxy.corp:8080"}
    with open(values, "w") as f:
        json.dump(user, f)
    held = Client(client.process.args[0], args.out, args.home, {}, "client-3.log")
    args.clients.append(held)
    held.application()
    connected(held)
    holder = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "hold_gui_thread.py"),
                               str(held.process.pid)], stdout=subprocess.PIPE, text=True)
    try:
        line = holder.stdout.readline().strip()
        if line != "held":
            raise JourneyFailure("the GUI thread could not be held: %s" % line)
        held.process.send_signal(signal.SIGTERM)
        try:
            held.process.wait(15)
        except subprocess.TimeoutExpired:
            raise JourneyFailure("the client did not end on SIGTERM while its GUI thread was held")
    finally:
        if holder.poll() is None:
            holder.kill()
        holder.wait(10)
    # Its watcher ended it (the GUI thread never ran again), with the signal's code.
    if held.process.returncode != 128 + signal.SIGTERM:
        raise JourneyFailure("the client ended with %s, not by its signal watcher" % held.process.returncode)
    with open(values) as f:
        after = json.load(f)
    if after != user:
        raise JourneyFailure("the user's system proxy was not given back: %s" % after)
    no_process_left(args, "after SIGTERM with the GUI thread held")


def stand_in_values(home):
    """The system proxy values of the stand-in (the registry's place on this system)."""
    for root, _, files in os.walk(home):
        if "system_proxy.json" in files:
            return os.path.join(root, "system_proxy.json")
    raise JourneyFailure("no system proxy values under %s" % home)


ROADS = {"settings": settings, "account": account, "quit": quit_road}
