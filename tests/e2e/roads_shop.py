"""The roads through the shop and the money of the account (see journey.py for the helpers).

sspanel: on an SSPanel Metron panel, sign in; the home page loads the subscription; connect and a
request goes through the mixed port; the shop shows the panel's plans and one is bought with the
balance; the order records list it; the daily check-in; disconnect; logout returns to the login page.

money (quorrel): a coupon on the purchase sheet gives the discounted price; a gift card is redeemed; an
invitation code is generated and listed; the card shop (账号商城) opens and an order is queried with
the captcha, and its card secret is shown."""

import time

from journey import JourneyFailure, name_of, request_goes_through, sign_in
from roads_account import connected, open_more, open_profile, sign_out

CARD_SHOP_CAPTCHA = "A7K2"


def sspanel(client, args):
    sign_in(client, args.email, args.password)
    connected(client)
    request_goes_through()
    client.snapshot("sspanel-connected")

    # The shop: the panel's plans; the monthly standard plan bought with the balance.
    client.press("商店", "page tab")
    card = client.control("标准版 ", "push button", timeout=30, prefix=True)
    client.snapshot("sspanel-shop")
    client.press_node(card)
    client.control("月付 ¥15.00", prefix=True, timeout=20)
    client.press("余额支付", timeout=20, prefix=True)
    buy = client.control("购买 ¥15.00", "push button", timeout=20)
    client.press_node(buy)
    client.wait_for("the purchase done", lambda n: "购买成功" in name_of(n), timeout=40)
    client.snapshot("sspanel-bought")
    client.press("返回首页", "push button")

    # The order records list the purchase.
    open_profile(client)
    client.press("订单记录", "push button")
    client.control("订单记录", timeout=20)
    client.control("标准版月付", prefix=True, timeout=30)
    client.snapshot("sspanel-records")
    client.press("返回", "push button")

    # The daily check-in (SSPanel answers it at "/user/checkin").
    open_profile(client)
    client.press("签到", "push button")
    client.press("立即签到", "push button")
    client.control("今日已签到", "push button", timeout=30)
    client.press("返回", "push button")

    client.press("首页", "page tab")
    client.press("断开连接", "push button", timeout=20)
    client.control("未连接", timeout=30)

    sign_out(client)
    client.control("邮箱", timeout=10)
    # The login page has no back-press exit (that is the main page's); the client ends on SIGTERM.
    client.stop()
    if client.process.returncode != 0:
        raise JourneyFailure("the client ended with %s on SIGTERM" % client.process.returncode)


def money(client, args):
    sign_in(client, args.email, args.password)
    client.control("未连接", timeout=30)

    # A gift card.
    open_more(client)
    client.press("礼品卡", "push button")
    client.type_into("礼品卡码", "GIFT-BALANCE")
    client.press("兑换礼品卡", "push button")
    client.control("兑换成功", timeout=20)
    client.snapshot("giftcard")
    client.press("确定", "push button")
    client.gone("兑换成功", timeout=10)
    client.press("返回", "push button")

    # An invitation code, generated and listed beside the one the account had.
    open_profile(client)
    client.press("邀请返利", "push button")
    client.press("生成邀请码", "push button", timeout=30)
    client.reveal("邀请码 DEMO2026")
    client.control("邀请码 DEMO2026", timeout=10)
    client.wait_for("a new invitation code", lambda n: name_of(n).startswith("邀请码 ")
                    and name_of(n) != "邀请码 DEMO2026", timeout=20, scrolled_away=True)
    client.snapshot("invite")
    client.press("返回", "push button")

    # The card shop: the order of the demo account, found with the captcha, and its card secret.
    client.press("商店", "page tab")
    client.press("账号商城", "push button")
    client.control("月卡激活码 ", prefix=True, timeout=30)
    client.snapshot("card-shop")
    client.press("查订单", "push button")
    client.control("订单查询", timeout=20)
    client.type_into("验证码", CARD_SHOP_CAPTCHA)
    client.press("查询", "push button")
    client.control("订单号: 2026099001", timeout=30)
    client.press("查看卡密", "push button")
    # The order has no query password: the asked one stays empty.
    client.control("输入密码", "dialog", timeout=20)
    client.press("确定", "push button")
    # The secret is the text of the field named "卡密".
    secret = client.control("卡密", timeout=20)
    deadline = time.time() + 20
    while "月卡激活码-" not in secret.queryText().getText(0, -1):
        if time.time() > deadline:
            raise JourneyFailure("the card secret is not shown: %r" % secret.queryText().getText(0, -1))
        time.sleep(0.2)
    client.snapshot("card-secret")
    client.press("关闭", "push button")
    client.press("返回", "push button")
    client.press("返回", "push button")

    # A coupon on the purchase sheet: the discounted price.
    client.press("商店", "page tab")
    card = client.control("轻量套餐 ", "push button", timeout=30, prefix=True)
    client.press_node(card)
    client.control("月付 ¥15.00", timeout=20)
    client.type_into("优惠码", "WELCOME10")
    client.press("验证", "push button")
    client.control("已应用: ", prefix=True, timeout=20)
    client.control("立即购买 ¥15.00 → ¥5.00", "push button", timeout=20)
    client.snapshot("coupon-applied")
    # The sheet closes with the back request.
    client.back()
    client.gone("立即购买 ¥15.00 → ¥5.00", "push button", timeout=10)
    client.press("首页", "page tab")
    client.leave()


ROADS = {"sspanel": sspanel, "money": money}
