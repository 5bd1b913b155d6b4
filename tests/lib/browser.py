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
import tempfile
import threading
import urllib.parse
from pathlib import Path

import harness
import png

DRIVER = harness.SOURCE / "tests" / "web" / "browser.mjs"
EXECUTABLES = {"chromium": "chromium", "firefox": "firefox-esr"}
# Debian keeps MiniBrowser off PATH, among WebKitGTK's helper programs.
MINIBROWSER = "/usr/lib/*/webkit2gtk-4.*/MiniBrowser"

# A browser's first start on a cold machine is slow; a hung page still fails.
TIMEOUT = 120


class _Handler(http.server.SimpleHTTPRequestHandler):
    """A static host's answers, but for the files that the server's
    replaced maps: their bytes, or a 404 where they map to None, and the
    types that the server's types map to extensions; compressed, each file
    goes gzip-compressed to a client that asks for it, as a host in
    production sends it.  Every answer carries the headers, and a file
    named in held is answered only once released is set, as over a network
    that stalls."""

    replaced = {}
    types = {}
    compressed = False
    headers_sent = {}
    held = frozenset()
    released = None

    def log_message(self, *arguments):
        pass

    def end_headers(self):
        for name, value in self.headers_sent.items():
            self.send_header(name, value)
        super().end_headers()

    def guess_type(self, path):
        return self.types.get(Path(path).suffix) or super().guess_type(path)

    def do_GET(self):
        name = urllib.parse.urlsplit(self.path).path.lstrip("/")
        if name in self.held:
            self.released.wait(TIMEOUT)
        if name in self.replaced:
            body = self.replaced[name]
            if body is None:
                return self.send_error(404)
        else:
            # A folder without its slash and a missing file go as a static
            # host sends them.
            path = Path(self.translate_path(self.path))
            if name == "" or name.endswith("/"):
                path /= "index.html"
            if not (self.compressed and path.is_file()):
                return super().do_GET()
            body, name = path.read_bytes(), path.name
        gzipped = self.compressed and "gzip" in self.headers.get("Accept-Encoding", "")
        if gzipped:
            body = gzip.compress(body, 9)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(name))
        if gzipped:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server:
    """Serves a folder on 127.0.0.1 from a thread, as any static host does;
    replaced ({name: bytes or None}) and types ({".ext": type}) make a host
    that serves it wrong, compressed one that sends gzip, headers ({name:
    value}) one that adds them to each answer, and held ({name}) one that
    answers those files only after release()."""

    def __init__(
        self, directory, replaced=None, types=None, compressed=False, headers=None, held=()
    ):
        self.released = threading.Event()
        handler = type(
            "Handler",
            (_Handler,),
            {
                "replaced": replaced or {},
                "types": types or {},
                "compressed": compressed,
                "headers_sent": headers or {},
                "held": frozenset(held),
                "released": self.released,
            },
        )
        handler = functools.partial(handler, directory=str(directory))
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def release(self):
        """Answers the held files, and from now on at once."""
        self.released.set()

    def close(self):
        self.released.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def _executable(kind):
    """The browser's program, as unavailable() says when it or Pillow, which
    picture() needs, is missing."""
    png.require()
    if kind != "webkit":
        harness.require("node", EXECUTABLES[kind])
        # The browser the check above found, wherever PATH has it.
        return shutil.which(EXECUTABLES[kind])
    harness.require("node")
    found = sorted(glob.glob(MINIBROWSER))
    # Named by their Debian packages, since two of them are not on PATH as such.
    parts = {
        "webkit2gtk-driver": shutil.which("WebKitWebDriver"),
        "libwebkit2gtk-4.1-0": found,
        "xvfb": shutil.which("Xvfb"),
    }
    missing = [package for package, there in parts.items() if not there]
    if missing:
        harness.unavailable("WebKitGTK's tests need the Debian packages " + " ".join(missing))
    return found[-1]


class Browser:
    """One browser, kind "chromium", "firefox" or "webkit", on the pages of url."""

    def __init__(self, kind, url):
        executable = _executable(kind)
        # The browsers' profiles and WebKit's settings go in here, which
        # close() removes even after a kill.
        self.scratch = tempfile.TemporaryDirectory(prefix="ghtitle-browser-")
        self.process = subprocess.Popen(
            ["node", str(DRIVER), kind, url, executable, str(TIMEOUT)],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
            cwd=harness.SOURCE,
            env={**os.environ, "TMPDIR": self.scratch.name},
            # A group of its own, so that a kill takes the browser and its
            # helpers (WebKit's Xvfb and WebDriver) with the driver.
            start_new_session=True,
        )
        self.timer = None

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

    # One method for each of tests/web/browser.mjs's commands.

    def open(
        self,
        query="",
        path="index.html",
        reduced_motion=False,
        timing=False,
        url=None,
        viewport=None,
        javascript=True,
        forced_colors=False,
        loaded=True,
    ):
        """A new tab on the served path and query, or on url; viewport as
        puppeteer's setViewport takes it.  Not loaded: returns once the
        page's document is there, without waiting for its files."""
        return self.send(
            "open",
            query=query,
            path=path,
            reducedMotion=reduced_motion,
            timing=timing,
            url=url,
            viewport=viewport,
            javaScript=javascript,
            forcedColors=forced_colors,
            loaded=loaded,
        )

    def until(self, states):
        """Waits for data-state to be one of states; the root's data set."""
        return self.send("until", states=states)

    def type(self, text):
        return self.send("type", text=text)

    def press(self, key, control=False, shift=False):
        return self.send("press", key=key, control=control, shift=shift)

    def screen(self):
        """The console's cells and cursor, once all typed is echoed, with
        the reads and the state."""
        return self.send("screen")

    def picture(self, row=None, path=None, uncovered=False, margin=0):
        """A PNG of one row of the console, or of all of it, or written to
        path; uncovered, without the blink bars; margin CSS pixels wider on
        every side."""
        options = {"uncovered": uncovered, "margin": margin} | ({} if row is None else {"row": row})
        shot = self.send("shot", **options)
        picture = base64.b64decode(shot["picture"])
        if "clip" in shot:
            picture = png.cropped(picture, shot["clip"], shot["scale"])
        if path is not None:
            Path(path).write_bytes(picture)
        return picture

    def timing(self):
        return self.send("timing")

    def problems(self):
        """The errors in the page's console since the last call."""
        return self.send("problems")

    def shown(self):
        """The state, the messages on screen, the drawn screen's cells and
        whether they show."""
        return self.send("shown")

    def accessible_texts(self):
        """The names in the accessibility tree, in order."""
        return [node["name"] for node in self.accessible_nodes()]

    def axe(self):
        """axe-core's violations on the page as it is."""
        return self.send("axe")

    def focus(self):
        return self.send("focus")

    def tab_to(self, id):
        """Presses Tab until the element with the id has the focus."""
        return self.send("tabTo", id=id)

    def tap(self, id):
        return self.send("tap", id=id)

    def displayed(self, id):
        return self.send("displayed", id=id)

    def layout(self):
        return self.send("layout")

    def clock(self):
        return self.send("clock")

    def html(self, id):
        return self.send("html", id=id)

    def accessible_nodes(self):
        """The named nodes of the accessibility tree: {role, name} each."""
        return self.send("accessibleNodes")

    def resize(self, viewport):
        return self.send("resize", viewport=viewport)

    def restyle(self, css):
        return self.send("restyle", css=css)

    def select(self, row, first, last):
        """Drags the mouse over the console's row from column first to last."""
        return self.send(
            "select",
            row=row,
            columns=harness.COLUMNS,
            rows=harness.ROWS,
            **{"from": first, "to": last},
        )

    def pasted(self):
        """What Ctrl+V pastes from the clipboard."""
        return self.send("pasted")

    def control(self, id):
        return self.send("control", id=id)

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
        self.scratch.cleanup()


def cells(shown):
    """The rows of what the driver's screen command answers, as the terminal
    tests' cells: (character, frozenset of attributes) each."""
    return [
        [(character, frozenset(attributes)) for character, attributes in row]
        for row in shown["rows"]
    ]


def page_directory():
    """The page the build assembled, which ctest names in GHTITLE_PAGE."""
    return harness.build_path("GHTITLE_PAGE")
