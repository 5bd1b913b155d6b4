# SPDX-License-Identifier: MIT
"""The page in a headless browser: a static server on 127.0.0.1 with no
special headers, and tests/web/browser.mjs, which drives Debian's Chromium
or Firefox ESR through puppeteer-core, or WebKitGTK's MiniBrowser over
WebDriver, one JSON command at a time."""

import base64
import functools
import glob
import gzip
import http.server
import json
import os
import shutil
import signal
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


class _CompressingHandler(_QuietHandler):
    """Sends each file gzip-compressed to a client that asks for it, as a
    host in production does; a folder without its slash and a missing file
    go as they do uncompressed."""

    def do_GET(self):
        path = self.translate_path(self.path)
        if self.path.split("?")[0].endswith("/"):
            path = os.path.join(path, "index.html")
        if "gzip" not in self.headers.get("Accept-Encoding", "") or not os.path.isfile(path):
            return super().do_GET()
        with open(path, "rb") as source:
            body = gzip.compress(source.read(), 9)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server:
    """Serves a folder on 127.0.0.1 from a thread, as any static host does;
    compressed, as gzip to the clients that accept it."""

    def __init__(self, directory, compressed=False):
        handler = functools.partial(_CompressingHandler if compressed else _QuietHandler,
                                    directory=str(directory))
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
    # Named by their Debian packages, since two of them are not on PATH as such.
    parts = {"webkit2gtk-driver": shutil.which("WebKitWebDriver"), "libwebkit2gtk-4.1-0": found,
             "xvfb": shutil.which("Xvfb")}
    missing = [package for package, there in parts.items() if not there]
    if missing:
        harness.unavailable("WebKitGTK's tests need the Debian packages " + " ".join(missing))
    return found[-1]


class Browser:
    """One browser, kind "chromium", "firefox" or "webkit", on the pages of url."""

    def __init__(self, kind, url):
        executable = _executable(kind)
        self.process = subprocess.Popen(
            ["node", str(DRIVER), kind, url, executable, str(TIMEOUT)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=harness.SOURCE,
            # A group of its own, so that a kill takes the browser and its
            # helpers (WebKit's Xvfb and WebDriver) with the driver.
            start_new_session=True)
        self.timer = None

    def __getattr__(self, command):
        return lambda **options: self.send(command, **options)

    def send(self, command, **options):
        # A driver that never answers is killed, which ends the readline.
        timer = threading.Timer(TIMEOUT, self.kill)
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

    def kill(self):
        os.killpg(self.process.pid, signal.SIGKILL)

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill()
            self.process.wait()
        self.process.stdout.close()


def cells(shown):
    """The rows of what the driver's screen command answers, as the terminal
    tests' cells: (character, frozenset of attributes) each."""
    return [[(character, frozenset(attributes)) for character, attributes in row] for row in shown["rows"]]


def page_directory():
    """The page the build assembled, which ctest names in GHTITLE_PAGE."""
    return harness.build_path("GHTITLE_PAGE")
