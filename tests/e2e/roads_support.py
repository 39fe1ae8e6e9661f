"""The support road (see journey.py for the helpers).

support: "我的工单" from more options; a ticket created (subject, level, message), listed, opened,
answered and closed with its confirmation. Then customer service on the native chat against the fake
chat server: a message sent; one from the server arrives while the home page shows, as the banner at
its top, and the profile page shows the unread dot; a second one's banner lies over the notice bell,
and a click there with the mouse opens the chat page alone."""

import time
import urllib.request

from journey import JourneyFailure, extents, name_of
from journey import sign_in
from roads_account import open_more, open_profile

SUBJECT = "Journey ticket: no connection"


def agent_says(args, text):
    """The demo agent answers in the newest conversation of the fake chat server."""
    import json
    with open(args.config, encoding="utf-8") as f:
        chat = json.load(f)["customerService"]["chatwoot"]["baseUrl"]
    request = urllib.request.Request(chat + "/demo/agent-message", data=text.encode("utf-8"), method="POST")
    with urllib.request.urlopen(request, timeout=10) as reply:
        if reply.status != 204:
            raise JourneyFailure("the chat server did not take the agent's message (%d)" % reply.status)


def support(client, args):
    sign_in(client, args.email, args.password)
    client.control("未连接", timeout=30)

    # Customer service: the native chat on the fake chat server.
    open_profile(client)
    client.press("联系客服", "push button")
    client.control("在线客服", timeout=30)
    client.type_into("输入消息", "Hello, about renewal")
    client.press("发送", "push button")
    client.control("我: Hello, about renewal", timeout=30)
    client.snapshot("chat")
    client.press("返回", "push button")

    # An answer arrives while the home page shows: the banner, then the unread dot on the profile page.
    client.press("首页", "page tab")
    client.control("未连接", timeout=20)
    client.close_notice()
    agent_says(args, "您好，续费请在商店购买套餐")
    client.control("客服消息：", prefix=True, timeout=30)
    client.snapshot("chat-banner")
    open_profile(client)
    client.control("未读消息", timeout=20)

    # A second answer: its banner slides over the notice bell, and a click there with the mouse opens
    # the chat page, and not the notice drop-down as well.
    client.press("首页", "page tab")
    client.control("未连接", timeout=20)
    agent_says(args, "续费后请重新连接")
    banner = client.control("客服消息：", prefix=True, timeout=30)
    bell = client.control("系统公告", "push button", prefix=True)
    bx, by, bw, bh = extents(bell)
    spot = (bx + bw // 2, by + bh // 2)
    deadline = time.time() + 5
    while True:  # until it has slid into place over the bell
        x, y, w, h = extents(banner)
        if x <= spot[0] < x + w and y <= spot[1] < y + h:
            break
        if time.time() > deadline:
            raise JourneyFailure("the chat banner never lay over the notice bell")
        time.sleep(0.05)
    client.click(banner, at=spot)
    client.control("在线客服", timeout=20)
    if client.find_all(lambda n: name_of(n) == "关闭公告列表"):
        raise JourneyFailure("the click on the chat banner opened the notice drop-down as well")
    client.snapshot("chat-from-banner")
    client.press("返回", "push button")

    # A ticket: created, listed, opened, answered, closed.
    open_more(client)
    client.press("我的工单", "push button")
    client.control("我的工单", timeout=20)
    client.press("创建工单", "push button")
    client.type_into("工单主题", SUBJECT)
    client.press("高", "radio button")
    client.type_into("问题描述", "HK node: pages do not open")
    client.snapshot("ticket-new")
    client.press("提交工单", "push button")
    ticket = client.control(SUBJECT + " ", prefix=True, timeout=30)
    client.snapshot("ticket-list")
    client.press_node(ticket)
    client.control("工单详情", timeout=20)
    client.control("我: HK node: pages do not open", timeout=30)
    client.type_into("回复内容", "Still broken on other nodes")
    client.press("发送", "push button")
    client.control("我: Still broken on other nodes", timeout=30)
    client.press("关闭", "push button")
    # The confirmation asks before the ticket closes.
    client.control("取消", "push button", timeout=20)
    client.press("确定", "push button")
    client.control("工单已关闭", timeout=20)
    client.press("返回", "push button")
    client.press("返回", "push button")
    client.press("首页", "page tab")
    client.leave()


ROADS = {"support": support}
