#!/usr/bin/python3
"""The page of tarvo-cli serve in headless Chromium, against the sample service.

Starts the sample service and `tarvo-cli serve` on loopback, drives Debian's Chromium through
chromedriver, and checks what a person does on a phone: paste a share text, press 解析, read
the card, save the clean copy; open /?url=…; read an error; use the page 360 px wide.

    serve_page_test.py --sample-service PATH --tarvo-cli PATH [--chromium PATH]
                       [--chromedriver PATH] [--screenshots DIR]

With --screenshots, it writes DIR/serve-desktop.png and DIR/serve-phone.png of the card
instead of testing.
"""
import argparse
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# Each wait covers Chromium's work on a machine whose cores are busy with other builds.
WAIT_S = 30
PHONE_WIDTH = 360

TODAY_TITLE = "海边的日落🌅 今天也要开心鸭 #治愈系"
TODAY_ITEM_ID = "7680000000000000001"
IMAGE_TITLE = "周末的猫咪🐱合集"
IMAGE_ITEM_ID = "7680000000000000003"

ARGS = None
COVER_LOADED = ("const cover = document.getElementById('cover');"
                "return cover.complete && cover.naturalWidth > 0;")


def without_expiry(address):
    """A video address without its expiry, which moves on between two resolves."""
    return re.sub(r"/[0-9a-f]{8}/video/", "/video/", address)


def read_fields(stream, names):
    """Reads `name value` lines from a starting program until every name has its value."""
    fields = {}
    while not set(names) <= fields.keys():
        line = stream.readline()
        if not line:
            raise RuntimeError(f"the program ended before printing {names}")
        name, _, value = line.strip().partition(" ")
        fields[name] = value
    return fields


class Servers:
    """The sample service and tarvo-cli serve in front of it, on loopback."""

    def __init__(self, sample_service, tarvo_cli, folder):
        self.tarvo_cli = tarvo_cli
        self.serves = []
        self.log = open(os.path.join(folder, "serve.log"), "w+", encoding="utf-8")
        self.sample = subprocess.Popen([sample_service], stdout=subprocess.PIPE, text=True)
        try:
            fields = read_fields(self.sample.stdout, ["host", "today", "images", "cacert"])
            self.host, self.today, self.images = fields["host"], fields["today"], fields["images"]
            self.cacert = fields["cacert"]
            self.nowhere = self.today.replace("OI2PNF-T0Mc", "Nowhere-01")
            self.origin = self.start_serve()
        except Exception:
            self.close()
            raise

    def start_serve(self, *options):
        """Starts one more tarvo-cli serve with `options`; returns its origin."""
        serve = subprocess.Popen(
            [self.tarvo_cli, "serve", "--listen", "127.0.0.1:0", "--host", self.host,
             "--cacert", self.cacert, *options],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.serves.append(serve)
        first = serve.stdout.readline().strip()
        prefix = "listening on "
        if not first.startswith(prefix):
            raise RuntimeError(f"tarvo-cli serve said {first!r}; its log: {self.read_log()}")
        return first[len(prefix):].rstrip("/")

    def api(self, text):
        """The server's answer about `text`, as the page receives it."""
        query = urllib.parse.urlencode({"url": text})
        with urllib.request.urlopen(f"{self.origin}/api/v1/resolve?{query}", timeout=WAIT_S) as r:
            return json.load(r)

    def fetch(self, address):
        """An address of the sample service, trusting its own certificate."""
        context = ssl.create_default_context(cafile=self.cacert)
        with urllib.request.urlopen(address, context=context, timeout=WAIT_S) as response:
            return response.read()

    def read_log(self):
        self.log.seek(0)
        return self.log.read()

    def close(self):
        for process in self.serves + [self.sample]:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.log.close()


def start_browser(folder):
    downloads = os.path.join(folder, "downloads")
    os.makedirs(downloads)
    options = webdriver.ChromeOptions()
    options.binary_location = ARGS.chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--ignore-certificate-errors", "--lang=zh-CN",
                     f"--user-data-dir={os.path.join(folder, 'profile')}",
                     "--window-size=1280,900"):
        options.add_argument(argument)
    # The console tells of script errors and of anything the Content-Security-Policy refused.
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
        # 全部保存 starts one download a picture.
        "profile.default_content_setting_values.automatic_downloads": 1,
    })
    service = Service(ARGS.chromedriver)
    driver = webdriver.Chrome(service=service, options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver, downloads


class ServePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tarvo-serve-page-")
        cls.servers = Servers(ARGS.sample_service, ARGS.tarvo_cli, cls.folder)
        try:
            cls.driver, cls.downloads = start_browser(cls.folder)
        except Exception:
            cls.servers.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.servers.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    def tearDown(self):
        refused = [entry["message"] for entry in self.driver.get_log("browser")
                   if "Content Security Policy" in entry["message"]
                   or "Uncaught" in entry["message"]]
        self.assertEqual(refused, [], "the page ran without script errors or refusals")

    def wait(self, condition, what):
        try:
            return WebDriverWait(self.driver, WAIT_S, poll_frequency=0.1).until(condition)
        except TimeoutException:
            self.fail(f"no {what} within {WAIT_S} s; the page says "
                      f"{self.find('#status').text!r}; the server's log:\n"
                      f"{self.servers.read_log()[-4000:]}")

    def find(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def open_page(self, query=""):
        self.driver.get(f"{self.servers.origin}/{query}")

    def paste_and_press(self, text):
        box = self.find("#share")
        box.clear()
        # chromedriver types only characters of the Basic Multilingual Plane: the share text
        # is set as a paste would set it, then announced as input.
        self.driver.execute_script(
            "arguments[0].value = arguments[1];"
            "arguments[0].dispatchEvent(new Event('input', {bubbles: true}));", box, text)
        self.find("#go").click()

    def wait_for_card(self, title):
        self.wait(lambda d: d.find_element(By.ID, "card").is_displayed()
                  and d.find_element(By.ID, "title").text == title, f"the card of {title}")
        self.assertTrue(self.find("#go").is_enabled())

    def wait_for_file(self, name):
        path = os.path.join(self.downloads, name)

        def arrived(_):
            present = os.listdir(self.downloads)
            return os.path.exists(path) and not any(n.endswith(".crdownload") for n in present)
        self.wait(arrived, f"{name} in the download folder")
        with open(path, "rb") as file:
            return file.read()

    def wait_for_error(self, sentence):
        """Waits for an error on the page; returns it once it begins with `sentence`."""
        def said(driver):
            status = driver.find_element(By.ID, "status")
            return "error" in status.get_attribute("class") and status.text.startswith(sentence)
        self.wait(said, f"the error {sentence}")
        shown = self.find("#status").text
        self.assertNotRegex(shown, r"[A-Z]{2,}", "no error code is shown")
        self.assertFalse(self.find("#card").is_displayed())
        return shown

    def copies(self):
        """Each copy's label and its save link's file name, in the card's order."""
        return [(row.find_element(By.CSS_SELECTOR, ".badge").text,
                 row.find_element(By.CSS_SELECTOR, "a.save").get_attribute("download"))
                for row in self.driver.find_elements(By.CSS_SELECTOR, "#copies .copy")]

    def test_paste_press_and_save_the_clean_copy(self):
        self.open_page()
        # What the button goes through while the page waits for the answer.
        self.driver.execute_script(
            "const go = document.getElementById('go');"
            "window.goStates = [];"
            "new MutationObserver(() => goStates.push(go.disabled))"
            "    .observe(go, {attributes: true, attributeFilter: ['disabled']});")
        self.paste_and_press(f"分享一个视频 {self.servers.today} 快来看！复制这段话打开皮皮虾")
        self.wait_for_card(TODAY_TITLE)
        self.assertEqual(self.driver.execute_script("return goStates;"), [True, False])
        self.assertIn("日落收藏家", self.find("#author").text)
        self.wait(lambda d: d.execute_script(COVER_LOADED), "the cover loaded")

        name = f"{TODAY_TITLE} [{TODAY_ITEM_ID}].mp4"
        copies = self.copies()
        self.assertEqual(copies[0], ("无水印", name))
        labels = [label for label, _ in copies]
        self.assertIn("有水印", labels)
        self.assertEqual(labels, sorted(labels, key=lambda l: l != "无水印"),
                         "every clean copy comes before the others")
        self.assertEqual(self.find("#status").text, "解析完成。")

        save = self.find("#copies .copy a.save")
        self.assertEqual(save.accessible_name, "保存无水印视频，线路 1")
        save.click()
        clean = self.servers.api(self.servers.today)["videos"][0]
        self.assertFalse(clean["watermarked"])
        self.assertEqual(self.wait_for_file(name), self.servers.fetch(clean["url"]))

    def test_copy_address_with_and_without_the_clipboard_api(self):
        # A phone opens the page over plain http at a LAN address, which is no secure
        # context and has no navigator.clipboard; loopback is one and has it. The page must
        # reach the clipboard either way.
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.servers.origin,
            "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        clean = self.servers.api(self.servers.today)["videos"][0]["url"]
        for name, hide_api in (("secure context", False), ("plain http on a LAN", True)):
            with self.subTest(name):
                self.open_page("?" + urllib.parse.urlencode({"url": self.servers.today}))
                self.wait_for_card(TODAY_TITLE)
                self.driver.execute_script("return navigator.clipboard.writeText('before');")
                if hide_api:
                    self.driver.execute_script(
                        "Object.defineProperty(navigator, 'clipboard', {value: undefined});"
                        "Object.defineProperty(window, 'isSecureContext', {value: false});")
                button = self.find("#copies .copy .copy-address")
                button.click()
                self.wait(lambda d: button.text == "已复制", "已复制 on the button")
                self.open_page()  # a fresh page has navigator.clipboard again, to read it
                copied = self.driver.execute_async_script(
                    "navigator.clipboard.readText().then(arguments[0], "
                    "e => arguments[0]('refused: ' + e));")
                self.assertEqual(without_expiry(copied), without_expiry(clean))

    def test_token_and_rate_limit(self):
        token = "page-test-token"
        origin = self.servers.start_serve("--token", token, "--rate-limit", "1")
        share = f"分享一个视频 {self.servers.today}"
        self.driver.get(f"{origin}/")
        self.paste_and_press(share)
        self.wait_for_error("需要口令：请用启动服务时终端打印的地址或二维码打开本页")

        # The address that the terminal prints: the server keeps the token in a cookie and
        # sends the page on without it.
        query = urllib.parse.urlencode({"token": token, "url": share})
        self.driver.get(f"{origin}/?{query}")
        self.wait_for_card(TODAY_TITLE)
        self.assertNotIn(token, self.driver.current_url)

        self.paste_and_press(share)
        shown = self.wait_for_error("请求太频繁了，请 ")
        self.assertRegex(shown, r"^请求太频繁了，请 [0-9]+ 秒后再试。$")

    def test_url_parameter_resolves_on_load(self):
        self.open_page("?" + urllib.parse.urlencode({"url": self.servers.today}))
        self.wait_for_card(TODAY_TITLE)
        self.assertEqual(self.find("#share").get_attribute("value"), self.servers.today)

    def test_image_post_shows_its_pictures_and_saves_them_all(self):
        self.open_page()
        self.paste_and_press(self.servers.images)
        self.wait_for_card(IMAGE_TITLE)
        self.assertFalse(self.find("#videos").is_displayed())
        pictures = self.driver.find_elements(By.CSS_SELECTOR, "#gallery img")
        self.assertEqual(len(pictures), 3)
        self.find("#save-all").click()
        work = self.servers.api(self.servers.images)
        names = [file["name"] for file in work["files"]]
        self.assertEqual(len(set(names)), 3)
        for name, address in zip(names, work["images"]):
            with self.subTest(name):
                self.assertTrue(name.startswith(f"{IMAGE_TITLE} [{IMAGE_ITEM_ID}]"), name)
                self.assertEqual(self.wait_for_file(name), self.servers.fetch(address))

    def test_errors_are_sentences_in_chinese(self):
        rows = [
            ("no link", "这段话里没有链接", "没有找到皮皮虾的分享链接"),
            ("a link of another site", "看看这个 https://example.com/watch?v=1", "这不是皮皮虾的链接"),
            ("a link of the service that is no share link", "看看 https://h5.pipix.com/help/",
             "这是皮皮虾的链接，但不是作品的分享链接"),
            ("a work no route has", self.servers.nowhere, "没有找到这个作品的视频"),
        ]
        self.open_page()
        for name, text, sentence in rows:
            with self.subTest(name):
                self.paste_and_press(text)
                self.wait_for_error(sentence)

    def test_narrow_layout_does_not_overflow(self):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": PHONE_WIDTH, "height": 780, "deviceScaleFactor": 1, "mobile": True})
        self.open_page("?" + urllib.parse.urlencode({"url": self.servers.today}))
        self.wait_for_card(TODAY_TITLE)
        self.assertLessEqual(
            self.driver.execute_script("return document.documentElement.scrollWidth"),
            PHONE_WIDTH)
        for selector in ("#go", "#copies .copy a.save", "#copies .copy .copy-address"):
            with self.subTest(selector):
                box = self.driver.execute_script(
                    "const r = arguments[0].getBoundingClientRect();"
                    "return [r.left, r.right, r.width, r.height];", self.find(selector))
                self.assertGreaterEqual(box[0], 0)
                self.assertLessEqual(box[1], PHONE_WIDTH)
                self.assertGreater(min(box[2], box[3]), 30, "large enough for a finger")


def take_screenshots(folder):
    """The card of today's sample work, on a desktop and on a phone."""
    with tempfile.TemporaryDirectory(prefix="tarvo-serve-shots-") as work:
        servers = Servers(ARGS.sample_service, ARGS.tarvo_cli, work)
        driver = None
        try:
            driver, _ = start_browser(work)
            query = "?" + urllib.parse.urlencode(
                {"url": f"分享一个视频 {servers.today} 快来看！"})
            for name, width, height, mobile in (("serve-desktop.png", 1280, 800, False),
                                                ("serve-phone.png", PHONE_WIDTH, 780, True)):
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
                driver.get(f"{servers.origin}/{query}")
                WebDriverWait(driver, WAIT_S).until(
                    lambda d: d.find_element(By.ID, "title").text == TODAY_TITLE
                    and d.execute_script(COVER_LOADED))
                # The whole page, down to the last copy.
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "deviceScaleFactor": 1, "mobile": mobile,
                    "height": driver.execute_script(
                        "return document.documentElement.scrollHeight")})
                driver.save_screenshot(os.path.join(folder, name))
                print(os.path.join(folder, name))
        finally:
            if driver is not None:
                driver.quit()
            servers.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sample-service", required=True)
    parser.add_argument("--tarvo-cli", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium"))
    parser.add_argument("--chromedriver", default=shutil.which("chromedriver"))
    parser.add_argument("--screenshots", metavar="DIR")
    ARGS, rest = parser.parse_known_args()
    if ARGS.screenshots:
        take_screenshots(ARGS.screenshots)
        return 0
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
