# SPDX-License-Identifier: MIT
"""The page in a headless browser: a static server on 127.0.0.1 with no
special headers, and tests/web/browser.mjs, which drives Debian's Chromium
or Firefox ESR through puppeteer-core, or WebKitGTK's MiniBrowser over
WebDriver, one JSON command at a time."""

import base64
import functools
import glob
import http.server
import json
import shutil
import subprocess
import threading

import harness

DRIVER = harness.SOURCE / "tests" / "web" / "browser.mjs"
EXECUTABLES = {"chromium": "chromium", "firefox": "firefox-esr"}
# Debian keeps MiniBrowser off PATH, among WebKitGTK's helper programs.
MINIBROWSER = "/usr/lib/*/webkit2gtk-4.*/MiniBrowser"

# A browser's first start on a cold machine is slow; a hung page still fails.
TIMEOUT = 120


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


class Server:
    """Serves a folder on 127.0.0.1 from a thread, as any static host does."""

    def __init__(self, directory):
        handler = functools.partial(_QuietHandler, directory=str(directory))
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def _executable(kind):
    """The browser's program, as unavailable() says when it is missing."""
    if kind != "webkit":
        harness.require("node", EXECUTABLES[kind])
        # The browser the check above found, wherever PATH has it.
        return shutil.which(EXECUTABLES[kind])
    harness.require("node")
    found = sorted(glob.glob(MINIBROWSER))
    missing = [package for package, there in (("webkit2gtk-driver", shutil.which("WebKitWebDriver")),
                                              ("libwebkit2gtk-4.1-0", found), ("xvfb", shutil.which("Xvfb")))
               if not there]
    if missing:
        harness.unavailable("missing WebKitWebDriver, MiniBrowser or Xvfb: install " + " ".join(missing))
    return found[-1]


class Browser:
    """One browser, kind "chromium", "firefox" or "webkit", on the pages of url."""

    def __init__(self, kind, url):
        executable = _executable(kind)
        self.process = subprocess.Popen(
            ["node", str(DRIVER), kind, url, executable, str(TIMEOUT)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=harness.SOURCE)
        self.timer = None

    def __getattr__(self, command):
        return lambda **options: self.send(command, **options)

    def send(self, command, **options):
        # A driver that never answers is killed, which ends the readline.
        timer = threading.Timer(TIMEOUT, self.process.kill)
        timer.start()
        try:
            self.process.stdin.write(json.dumps({"command": command, **options}) + "\n")
            self.process.stdin.flush()
            line = self.process.stdout.readline()
        finally:
            timer.cancel()
        if not line:
            raise AssertionError(f"the browser driver ended during {command}")
        answer = json.loads(line)
        if "error" in answer:
            raise AssertionError(f"{command}: {answer['error']}")
        return answer["result"]

    def picture(self, **options):
        return base64.b64decode(self.shot(**options)["picture"])

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def cells(shown):
    """The rows of what the driver's screen command answers, as the terminal
    tests' cells: (character, frozenset of attributes) each."""
    return [[(character, frozenset(attributes)) for character, attributes in row] for row in shown["rows"]]


def page_directory():
    """The page the build assembled, which ctest names in GHTITLE_PAGE."""
    return harness.build_path("GHTITLE_PAGE")
