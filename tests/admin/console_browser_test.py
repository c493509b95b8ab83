#!/usr/bin/env python3
"""The owner's console in a real headless Chromium (Selenium) against a real kovora-server.

Usage: console_browser_test.py KOVORA_SERVER [SCREENSHOT_DIR]

Starts the server on a free loopback port with the demo shop, works through the console as the
owner would and checks each change where the till sees it (its requests over HTTP, with a session
signed in through the phone sign-in page); then the refusals. With SCREENSHOT_DIR, every page is
saved at 1366x768 and at a phone's size. Exits 77 (skipped) when Chromium or its driver is absent.
"""

import csv
import io
import json
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request
from decimal import Decimal

BOSS = ("13800000000", "kovora-boss")
OTHER_BOSS = ("13700000001", "other-pass")
NEW_CASHIER = "13800000077"


def find_browser():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        if shutil.which(name):
            return shutil.which(name)
    return None


class Failures:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print("FAILED: " + what, flush=True)


class Shop:
    """The server process and the till's side of it."""

    def __init__(self, server, folder):
        self.server = server
        self.db = os.path.join(folder, "shop.db")
        # Port 0: the server binds a free port itself (no other test can take it in between) and says
        # which once its socket is bound.
        self.process = subprocess.Popen(
            [server, "serve", "--db", self.db, "--listen", "127.0.0.1:0", "--demo", "--quiet"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for line in self.process.stdout:
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", line)
            if found:
                self.port = int(found.group(1))
                break
        else:
            raise RuntimeError("kovora-server did not start")
        self.base = "http://127.0.0.1:%d" % self.port

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)

    def cli(self, *args):
        return subprocess.run([self.server, args[0], "--db", self.db] + list(args[1:]),
                              capture_output=True, text=True, timeout=60)

    def till(self, endpoint, params, session=None, phone=None):
        query = dict(params)
        if phone:
            query["phone"] = phone
        request = urllib.request.Request(self.base + "/" + endpoint + "?" + urllib.parse.urlencode(query))
        if session:
            request.add_header("Authorization", "Bearer " + session)
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.loads(reply.read().decode("utf-8"))

    def till_sign_in(self, browser, phone, password):
        """Signs a till in as the phone does it: the till shows a code, the phone opens its page."""
        token = secrets.token_hex(16)
        secret = secrets.token_hex(16)

        def poll():
            request = urllib.request.Request(self.base + "/pcIsLogin?token=" + token)
            request.add_header("X-Till-Secret", secret)
            with urllib.request.urlopen(request, timeout=30) as reply:
                return json.loads(reply.read().decode("utf-8"))

        poll()
        browser.open("/pcLogin?token=" + token)
        browser.fill({"phone": phone, "password": password})
        browser.submit_and_wait("form")
        reply = poll()
        return reply.get("data", {}).get("session")


class Browser:
    def __init__(self, base, shots):
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service

        options = Options()
        options.binary_location = find_browser()
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                         "--window-size=1366,768", "--lang=zh-CN", "--no-first-run"):
            options.add_argument(argument)
        service = Service(shutil.which("chromedriver"))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(60)
        self.base = base
        self.shots = shots

    def quit(self):
        self.driver.quit()

    def open(self, path):
        self.driver.get(self.base + path)

    def by_css(self, selector):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def all_css(self, selector):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def fill(self, fields, form="form"):
        for name, value in fields.items():
            element = self.by_css('%s [name="%s"]' % (form, name))
            element.clear()
            element.send_keys(value)

    def submit_and_wait(self, form):
        """Submits the form and waits until the next page has replaced this one."""
        from selenium.webdriver.support import expected_conditions
        from selenium.webdriver.support.ui import WebDriverWait
        page = self.by_css("html")
        self.by_css(form).submit()
        WebDriverWait(self.driver, 30).until(expected_conditions.staleness_of(page))

    def text(self):
        return self.by_css("body").text

    def shot(self, name):
        if not self.shots:
            return
        for width, height, size in ((1366, 768, "1366"), (390, 844, "phone")):
            self.driver.set_window_size(width, height)
            self.driver.save_screenshot(os.path.join(self.shots, "%s-%s.png" % (name, size)))
            # The whole page too, when it is longer than the window.
            full = self.driver.execute_script("return document.documentElement.scrollHeight")
            if full > height:
                self.driver.set_window_size(width, min(full + 100, 6000))
                self.driver.save_screenshot(os.path.join(self.shots, "%s-%s-full.png" % (name, size)))
        self.driver.set_window_size(1366, 768)

    def console_cookie(self):
        cookie = self.driver.get_cookie("kovora_console")
        return cookie["value"] if cookie else None


def sign_in_console(browser, phone, password):
    browser.open("/admin/")
    browser.fill({"phone": phone, "password": password})
    browser.submit_and_wait("form.login")


def sign_out_console(browser):
    browser.submit_and_wait('form[action="/admin/logout"]')


def amount(text):
    return Decimal(text)


def run(server, shots):
    result = Failures()
    check = result.check
    folder = tempfile.mkdtemp(prefix="kovora-console-")
    shop = Shop(server, folder)
    browser = Browser(shop.base, shots)
    try:
        # ---------------------------------------------------------------- sign-in
        browser.open("/admin/")
        check("/admin/login" in browser.driver.current_url, "the console asks to sign in first")
        browser.shot("login")
        sign_in_console(browser, *BOSS)
        check("今日概况" in browser.text(), "the owner signs in to today's page")
        boss_session = shop.till_sign_in(browser, *BOSS)
        check(bool(boss_session), "the owner signs a till in through the phone page")

        # ---------------------------------------------------------------- staff
        browser.open("/admin/staff")
        browser.fill({"phone": NEW_CASHIER}, 'form[action="/admin/staff/add"]')
        browser.submit_and_wait('form[action="/admin/staff/add"]')
        password = browser.by_css("#new-password").text.strip()
        check(len(password) >= 8, "a new cashier's password is shown once")
        browser.shot("staff-password")
        cashier = shop.till_sign_in(browser, NEW_CASHIER, password)
        check(bool(cashier), "the new cashier signs a till in with the password shown")
        access = shop.till("pcGetAccess", {}, cashier, NEW_CASHIER)
        check(access.get("data", {}).get("sell") == 1 and access["data"].get("admin") == 0,
              "the new cashier may sell and is no admin: %s" % access)

        # ---------------------------------------------------------------- price
        browser.open("/admin/goods")
        browser.shot("goods")
        code = browser.all_css("table tr td")[0].text.strip()
        # On a phone every value of a row, its edit link too, is within the screen's width.
        browser.driver.set_window_size(390, 844)
        width = browser.driver.execute_script("return document.documentElement.clientWidth")
        edit = browser.by_css('td a[href^="/admin/goods/edit"]')
        right = browser.driver.execute_script("return arguments[0].getBoundingClientRect().right", edit)
        check(edit.is_displayed() and right <= width, "a goods row fits a phone's width (%s of %s)" % (right, width))
        browser.driver.set_window_size(1366, 768)
        browser.open("/admin/goods/edit?code=" + code)
        browser.fill({"price": "8.8", "vip_price": ""}, 'form[action="/admin/goods/save"]')
        browser.submit_and_wait('form[action="/admin/goods/save"]')
        check("已保存" in browser.text(), "the price change is saved")
        found = shop.till("pcBarSearch", {"bar_code": code}, cashier, NEW_CASHIER)
        check(found.get("data", {}).get("price") == "8.8", "the till scans the new price: %s" % found)

        # ---------------------------------------------------------------- stock correction
        browser.fill({"stock": "5"}, 'form[action="/admin/stock/correct"]')
        from selenium.webdriver.support.ui import Select
        Select(browser.by_css('form[action="/admin/stock/correct"] select')).select_by_visible_text("报损")
        browser.submit_and_wait('form[action="/admin/stock/correct"]')
        browser.shot("goods-edit")
        moves = [row.text for row in browser.all_css("table tr")]
        check(any("报损" in row and "5" in row for row in moves), "the correction is listed as a movement")
        found = shop.till("pcBarSearch", {"bar_code": code}, cashier, NEW_CASHIER)
        check(found.get("data", {}).get("stock") == 5, "the till sees the corrected stock: %s" % found)
        browser.open("/admin/stock")
        check("报损" in browser.text(), "the stock movements page lists the correction")
        browser.shot("stock")

        # ---------------------------------------------------------------- coupon
        browser.open("/admin/coupons")
        browser.fill({"code": "7788", "threshold": "50", "amount": "5", "uses": "1"},
                     'form[action="/admin/coupons/add"]')
        browser.submit_and_wait('form[action="/admin/coupons/add"]')
        info = shop.till("CouponInfo", {"couponcode": "7788", "viphone": "13900000001"}, cashier, NEW_CASHIER)
        check(info.get("status") == "200" and info["data"]["price"] == "5", "the till knows the coupon: %s" % info)
        used = shop.till("UseCoupon", {"couponcode": "7788", "viphone": "13900000001", "order_no": "T1"},
                         cashier, NEW_CASHIER)
        check(used.get("status") == "200", "the till uses the coupon: %s" % used)
        again = shop.till("UseCoupon", {"couponcode": "7788", "viphone": "13900000001", "order_no": "T2"},
                          cashier, NEW_CASHIER)
        check(again.get("status") == "401", "a coupon of one use is used once: %s" % again)
        browser.open("/admin/coupons")
        check("T1" in browser.text(), "the coupon's use is listed")
        browser.fill({"code": "VIP20", "threshold": "100", "amount": "20"}, 'form[action="/admin/coupons/add"]')
        browser.driver.execute_script("document.querySelector('[name=code]').removeAttribute('pattern')")
        browser.submit_and_wait('form[action="/admin/coupons/add"]')
        check("只能是" in browser.text(), "a coupon code the till cannot type is refused")
        browser.open("/admin/coupons")
        browser.shot("coupons")

        # ---------------------------------------------------------------- notice
        browser.open("/admin/notice")
        browser.fill({"text": "本周六全场九折"}, 'form[action="/admin/notice"]')
        browser.submit_and_wait('form[action="/admin/notice"]')
        notice = shop.till("pcNotice", {}, cashier)
        check((notice.get("data") or [{}])[0].get("text") == "本周六全场九折", "the till reads the notice: %s" % notice)
        browser.shot("notice")

        # ---------------------------------------------------------------- sales and export
        sold = shop.till("pcPayOutStock", {"orderdesc": code + "x2", "allprice": "17.6", "order_no": "B1"},
                         cashier, NEW_CASHIER)
        check(sold.get("status") == "200", "a sale at the new price is taken: %s" % sold)
        other = browser_goods_code(browser, 1)
        price = shop.till("pcBarSearch", {"bar_code": other}, cashier, NEW_CASHIER)["data"]["price"]
        sold = shop.till("pcPayOutStock", {"orderdesc": other + "x1", "allprice": price, "order_no": "B2"},
                         cashier, NEW_CASHIER)
        check(sold.get("status") == "200", "a second sale is taken: %s" % sold)
        returned = shop.till("pcReturn", {"order_no": "B1", "return_no": "RB1", "lines": code + "x1",
                                          "amount": "8.8", "refund": "cash"}, boss_session, BOSS[0])
        check(returned.get("status") == "200", "a return is taken: %s" % returned)
        statistics = shop.till("pcDsale", {}, boss_session, BOSS[0])
        browser.open("/admin/sales")
        shown = browser.by_css("#sales-total").text.strip()
        check(amount(shown) == amount(statistics["dsale"]),
              "the sales page's total %s equals the till's statistics %s" % (shown, statistics))
        browser.shot("sales")
        request = urllib.request.Request(browser.by_css("#sales-csv").get_attribute("href"))
        request.add_header("Cookie", "kovora_console=" + browser.console_cookie())
        with urllib.request.urlopen(request, timeout=30) as reply:
            data = reply.read()
        check(data.startswith(b"\xef\xbb\xbf"), "the export starts with a byte order mark")
        rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig"))))
        total = sum(amount(row[6]) for row in rows[1:])
        check(total == amount(statistics["dsale"]) and len(rows) == 4,
              "the export's rows add up to the statistics: %s rows, %s" % (len(rows), total))

        # ---------------------------------------------------------------- other pages, looked at
        for path, name in (("/admin/", "today"), ("/admin/categories", "categories"), ("/admin/count", "count"),
                           ("/admin/members", "members"), ("/admin/attendance", "attendance"),
                           ("/admin/backup", "backup"), ("/admin/audit", "audit"), ("/admin/staff", "staff")):
            browser.open(path)
            check("服务器内部错误" not in browser.text(), "page %s opens" % path)
            browser.shot(name)
        # Points redeemed at a till are in the member's history, with who and how many.
        redeemed = shop.till("pcSetIntegral", {"shop_id": "1", "viphone": "13900000001", "integral": "30"},
                             cashier, NEW_CASHIER)
        check(redeemed.get("status") == "200", "the till redeems a member's points: %s" % redeemed)
        browser.open("/admin/members?member=13900000001")
        history = browser.text()
        check("设置积分为 30" in history and "-7" in history and NEW_CASHIER in history,
              "the points set at the till are in the member's history with who set them")
        browser.shot("members-history")
        browser.open("/admin/count")
        browser.all_css('input[name^="n_"]')[0].send_keys("1")
        browser.submit_and_wait('form[action="/admin/count/check"]')
        check("确认并更正库存" in browser.text(), "a count shows its differences before changing anything")
        browser.shot("count-check")
        browser.open("/admin/audit")
        for action in ("新增员工", "修改商品", "库存更正", "新增优惠券", "发布公告"):
            check(action in browser.text(), "the audit log names " + action)

        # ---------------------------------------------------------------- refusals
        # A script in a goods name is shown as text and never runs.
        hostile = '<script>window.pwned=1</script><img src=x onerror="window.pwned=2">'
        browser.open("/admin/goods/edit")
        browser.fill({"code": "2000000000015", "name": hostile, "in_price": "1", "price": "2", "unit": "个"},
                     'form[action="/admin/goods/save"]')
        browser.submit_and_wait('form[action="/admin/goods/save"]')
        browser.open("/admin/goods?q=2000000000015")
        check(browser.driver.execute_script("return window.pwned === undefined"), "the goods name ran as a script")
        check(hostile in browser.text(), "the goods name is shown as it was typed")
        browser.shot("goods-hostile")

        # A change without the form token is refused and changes nothing.
        browser.open("/admin/notice")
        browser.driver.execute_script("document.querySelector('form[action=\"/admin/notice\"] [name=csrf]').remove()")
        browser.fill({"text": "没有令牌的公告"}, 'form[action="/admin/notice"]')
        browser.submit_and_wait('form[action="/admin/notice"]')
        check("表单已过期" in browser.text(), "a form without its token is refused")
        notice = shop.till("pcNotice", {}, cashier)
        check((notice.get("data") or [{}])[0].get("text") == "本周六全场九折", "the refused form changed nothing")

        # A cashier's account does not open the console.
        sign_out_console(browser)
        sign_in_console(browser, NEW_CASHIER, password)
        check("只有店主" in browser.text() and browser.console_cookie() is None, "a cashier is refused")
        browser.open("/admin/goods")
        check("/admin/login" in browser.driver.current_url, "without a session the console asks to sign in")

        # Another shop's owner sees nothing of this shop and cannot touch its goods.
        made = shop.cli("add-account", "--phone", OTHER_BOSS[0], "--password", OTHER_BOSS[1], "--admin",
                        "--shop", "2")
        check(made.returncode == 0, "a second shop's owner is added: " + made.stderr)
        sign_in_console(browser, *OTHER_BOSS)
        browser.open("/admin/goods?q=" + code)
        check("没有找到商品" in browser.text(), "another shop's goods are not listed")
        browser.open("/admin/goods/edit?code=" + code)
        check("本店没有这个商品" in browser.text(), "another shop's goods do not open")
        browser.open("/admin/categories")
        check("零食" in browser.text(), "a new shop starts with default categories")
        browser.open("/admin/sales")
        check("B1" not in browser.text(), "another shop's sales are not listed")
        browser.open("/admin/staff")
        check(NEW_CASHIER not in browser.text(), "another shop's staff are not listed")
        found = shop.till("pcBarSearch", {"bar_code": code}, cashier, NEW_CASHIER)
        check(found["data"]["price"] == "8.8" and found["data"]["stock"] == 4, "this shop's goods are unchanged")
    finally:
        browser.quit()
        shop.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return result


def browser_goods_code(browser, index):
    browser.open("/admin/goods")
    cells = [row.find_elements("css selector", "td") for row in browser.all_css("table tr")]
    return [c for c in cells if c][index][0].text.strip()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    if not find_browser() or not shutil.which("chromedriver"):
        print("SKIPPED: Chromium or chromedriver is not installed (Debian: chromium chromium-driver)")
        return 77
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("SKIPPED: Selenium for Python is not installed (Debian: python3-selenium)")
        return 77
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    if shots:
        os.makedirs(shots, exist_ok=True)
    result = run(sys.argv[1], shots)
    print("%d passed, %d failed" % (result.passed, result.failed))
    return 1 if result.failed else 0


if __name__ == "__main__":
    sys.exit(main())
