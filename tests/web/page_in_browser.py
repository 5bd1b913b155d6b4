# SPDX-License-Identifier: MIT
"""The page in a browser, named by the one argument (chromium, firefox or
webkit), served from 127.0.0.1 with no special headers: the screen cell by
cell against the fixture, the wait and the line typed into it, the break
key and the end of input, the arguments from the query string and the
drawn blink; the screen drawn into index.html and its HTML, the sentence
each failure leaves on it (strict hosts and missing files among them), a
slow network, what screen readers get as each state begins, the keyboard,
the focus ring, touch, the fit to the window, zoom, text spacing, forced
colours, copying a selection, the blink's control, running again, full
screen and hostile query strings."""

import subprocess
import sys
import tempfile
import unittest
import urllib.parse
from pathlib import Path

import browser
import harness
import png
import terminal

KIND = sys.argv.pop(1) if len(sys.argv) > 1 else "chromium"
# What an engine's driver cannot do, and why: the cases that need it skip
# there, saying so.
CANNOT = {
    "firefox": {
        "scripts off": "Firefox's WebDriver BiDi cannot turn a page's scripts off",
        "accessibility tree": "Firefox's WebDriver BiDi gives no accessibility tree",
        "touch": "Firefox's WebDriver BiDi cannot emulate a touch screen",
    },
    "webkit": {
        "scripts off": "WebDriver classic cannot turn a page's scripts off, and MiniBrowser"
        " takes no settings under automation",
        "accessibility tree": "WebDriver classic gives no accessibility tree",
        "touch": "WebDriver classic cannot emulate a touch screen",
        "back out of the first": "MiniBrowser under automation keeps the focus on the page's"
        " first focusable element at Shift+Tab, having no toolbar to"
        " give it to",
        "zoom": "WebDriver classic can neither zoom nor scale the device",
        "forced colours": "WebKitGTK has no forced colours",
        "focus ring": "MiniBrowser in an Xvfb without a window manager draws no focus ring, its"
        " window never having the system's focus",
        "full screen": "MiniBrowser in an Xvfb without a window manager stays full screen after"
        " the page leaves it, and the next window size is refused",
        "a held module": "WebKitWebDriver holds every command until the page's modules have"
        " loaded",
    },
}.get(KIND, {})


def least_share(width):
    """How much of the window's width or height the grid must use at the
    least.  WebKitGTK sets this font's glyphs on whole pixels, so its cells
    are too: at 390 pixels a cell of 5 leaves no room, and one of 4 is the
    widest that fits, 320 pixels."""
    if KIND == "webkit":
        return min(0.85, 0.99 * (width // harness.COLUMNS) * harness.COLUMNS / width)
    return 0.85


# The one read's size, as the sources declare it; the page learns it from the module.
READ_SIZE = harness.READ_SIZE


def query(arguments):
    return "?" + urllib.parse.urlencode([("arg", a) for a in arguments]) if arguments else ""


# A module that compiles and instantiates, with the memory and _start the
# page looks for, whose _start traps: an exception in the run.
TRAPPING_MODULE = bytes.fromhex(
    "0061736d01000000"  # the magic number and version
    "010401600000"  # one type: no parameters, no results
    "03020100"  # one function of that type
    "0503010001"  # one memory of one page
    "071302066d656d6f72790200065f73746172740000"  # exports "memory" and "_start"
    "0a05010300000b"  # its body: unreachable, end
)

# WCAG 1.4.12's text spacing, as a visitor's style sheet sets it.
TEXT_SPACING = """* { line-height: 1.5 !important; letter-spacing: 0.12em !important;
      word-spacing: 0.16em !important; }
    p { margin-bottom: 2em !important; }"""

# Longer than a layer that fills in after a write takes: xterm.js's screen
# reader rows and live region came 0.5 to 1.5 s late in Chromium.
SETTLED_MS = 2500

# The validator's rules of the HTML standard, without its advice on style.
HTML_RULES = '{"extends": ["html-validate:standard"]}'


def words(text):
    return " ".join(text.split())


def row_texts(cells):
    """The stripped text of each row of the cells that is not blank."""
    return [text for text in ("".join(c for c, _ in row).strip() for row in cells) if text]


# The Content-Security-Policy that a strict host may send and the page runs
# under, as the docs give it, and the same without the one source that
# lets it compile WebAssembly.
STRICT_POLICY = (
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:"
)
NO_WASM_POLICY = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:"

# How long the blink's bar takes to show and hide once, in the page's
# clock (page.css's animation).
BLINK_PERIOD_MS = 1000
# How far two pictures of the same row may differ in a channel: WebKit
# draws a text's edges a level apart when the row's layer is composited
# apart, as while an animation runs; the blink's bar differs by 170.
SAME_PICTURE_LEVELS = 8


def alike(picture, other):
    return png.alike(picture, other, SAME_PICTURE_LEVELS)


def eventually(fetch, condition, what):
    """Asks fetch() again until condition holds for its answer, which it
    returns; fails after browser.TIMEOUT seconds."""
    answers = []

    def holds():
        answers.append(fetch())
        return condition(answers[-1])

    harness.wait_until(holds, what, lambda: f": last {answers[-1]!r}", timeout=browser.TIMEOUT)
    return answers[-1]


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = browser.Server(browser.page_directory())
        cls.addClassCleanup(cls.server.close)
        cls.browser = browser.Browser(KIND, cls.server.url)
        cls.addClassCleanup(cls.browser.close)

    def tearDown(self):
        self.assertEqual(self.browser.problems(), [], "errors in the page's console")

    def needs(self, what):
        if what in CANNOT:
            self.skipTest(CANNOT[what])

    def start(self, arguments=(), **options):
        self.browser.open(query=query(arguments), **options)
        return self.browser.until(states=["waiting", "ended", "failed"])

    def assertScreen(self, expected, cursor=None):
        """The screen against expected cells, and the cursor if given."""
        shown = self.browser.screen()
        self.assertEqual(terminal.described(browser.cells(shown)), terminal.described(expected))
        if cursor is not None:
            self.assertEqual(tuple(shown["cursor"]), cursor)
        return shown

    def test_wait_holds_until_enter_with_echo_and_backspace(self):
        self.assertEqual(self.start()["state"], "waiting")
        shown = self.assertScreen(terminal.expected_cells()[:-1])
        self.assertEqual(shown["reads"], [{"size": READ_SIZE, "bytes": None}])
        self.browser.type(text="okx")
        self.browser.press(key="Backspace")
        shown = self.assertScreen(terminal.expected_cells(typed="ok")[:-1])
        self.assertEqual(shown["state"]["state"], "waiting")
        self.browser.press(key="Enter")
        self.assertEqual(self.browser.until(states=["ended"])["status"], "0")
        shown = self.assertScreen(
            terminal.expected_cells(typed="ok"), terminal.expected_cursor(typed="ok")
        )
        self.assertEqual(shown["reads"], [{"size": READ_SIZE, "bytes": list(b"ok\n")}])

    def test_a_long_line_fits_the_one_read(self):
        self.start()
        self.browser.type(text="x" * (READ_SIZE + 20))
        self.browser.press(key="Enter")
        self.browser.until(states=["ended"])
        reads = self.browser.screen()["reads"]
        self.assertEqual(len(reads), 1)
        self.assertEqual(bytes(reads[0]["bytes"]), b"x" * (READ_SIZE - 1) + b"\n")

    def test_break_key_ends_the_run_before_the_notice(self):
        self.start()
        self.browser.press(key="c", control=True)
        self.assertEqual(self.browser.until(states=["ended"])["ending"], "break")
        shown = self.assertScreen(terminal.expected_cells(typed="^C")[:-1])
        self.assertNotIn("status", shown["state"])

    def test_end_of_input_only_on_an_empty_line(self):
        self.start()
        self.browser.type(text="a")
        self.browser.press(key="d", control=True)
        self.assertEqual(self.browser.screen()["state"]["state"], "waiting")
        self.browser.press(key="Backspace")
        self.browser.press(key="d", control=True)
        self.assertEqual(self.browser.until(states=["ended"])["status"], "0")
        shown = self.assertScreen(terminal.expected_cells(), terminal.expected_cursor())
        self.assertEqual(shown["reads"], [{"size": READ_SIZE, "bytes": []}])

    def test_arguments_from_the_query_string(self):
        for arguments, waits in harness.ARGUMENT_CASES:
            with self.subTest(arguments=arguments):
                state = self.start(arguments)
                self.assertEqual(state["state"], "waiting" if waits else "ended")
                if not waits:
                    self.assertEqual(state["status"], "0")
                    shown = self.assertScreen(
                        terminal.expected_cells(prompt=False),
                        terminal.expected_cursor(prompt=False),
                    )
                    self.assertEqual(shown["reads"], [])

    def pictures_for_a_period(self, row):
        """Pictures of the row, taken until the page's clock has gone on by
        a whole blink, so that a blink would show in them."""
        start = self.browser.clock()
        pictures = {self.browser.picture(row=row)}
        eventually(
            lambda: pictures.add(self.browser.picture(row=row)) or self.browser.clock(),
            lambda now: now - start > BLINK_PERIOD_MS,
            "a blink's time passed",
        )
        pictures.add(self.browser.picture(row=row))
        return pictures

    def pictures_until_blinking(self, row, letters):
        """Pictures of the row until they hold the letters and another."""
        pictures = set()

        def blinking(seen):
            shown = [alike(picture, letters) for picture in seen]
            return any(shown) and not all(shown)

        eventually(
            lambda: pictures.add(self.browser.picture(row=row)) or pictures,
            blinking,
            "the notice blinking",
        )
        return pictures

    def assertAllLetters(self, pictures, letters, message):
        # assertTrue, since a difference of pictures would print their bytes.
        self.assertTrue(all(alike(picture, letters) for picture in pictures), message)

    def test_notice_blinks_unless_motion_is_reduced(self):
        row = terminal.expected_cursor(prompt=False)[0]
        for reduced in (False, True):
            with self.subTest(reduced_motion=reduced):
                self.start(["-e"], reduced_motion=reduced)
                # The notice's letters, as they show with no blink bar over them.
                letters = self.browser.picture(row=row, uncovered=True)
                if reduced:
                    self.assertAllLetters(
                        self.pictures_for_a_period(row),
                        letters,
                        "the notice is not shown still under reduced motion",
                    )
                else:
                    self.pictures_until_blinking(row, letters)

    def test_blink_control_stops_and_restarts_the_blink(self):
        row = terminal.expected_cursor(prompt=False)[0]
        self.start(["-e"])
        letters = self.browser.picture(row=row, uncovered=True)
        self.pictures_until_blinking(row, letters)
        # Reached from the console by the keyboard, and pressed by it.
        self.browser.tab_to(id="blink")
        self.browser.press(key=" ")
        self.assertAllLetters(
            self.pictures_for_a_period(row), letters, "the stopped notice still blinks"
        )
        self.browser.press(key=" ")
        self.pictures_until_blinking(row, letters)

    def test_drawn_screen_is_the_waiting_screen_and_names_the_page(self):
        self.start()
        shown = self.browser.shown()
        # Both are a text screen's grid, which the comparisons below cannot
        # tell, as they drop the blanks that end a row.
        for name, rows in (("drawn", shown["drawn"]), ("live", self.browser.screen()["rows"])):
            with self.subTest(name):
                self.assertEqual(
                    [len(row) for row in rows], [harness.COLUMNS] * harness.ROWS, f"{name} grid"
                )
        drawn = terminal.described(browser.cells({"rows": shown["drawn"]}))
        self.assertEqual(drawn, terminal.described(terminal.expected_cells()[:-1]))
        self.assertEqual(drawn, terminal.described(browser.cells(self.browser.screen())))
        # The live console has taken its place: only one of the two shows.
        self.assertFalse(shown["drawnVisible"])
        self.assertEqual((shown["title"], shown["heading"]), (harness.TITLE.strip(),) * 2)
        # The words of the rows between the title and the prompt, made
        # sentences.
        rows = ["".join(character for character, _ in row).strip() for row in shown["drawn"]]
        rows = [row for row in rows if row]
        self.assertEqual((rows[0], rows[-1]), (harness.TITLE.strip(), harness.PROMPT))

        def undotted(text):
            return [word.rstrip(".") for word in text.split()]

        self.assertEqual(undotted(shown["description"]), undotted(" ".join(rows[1:-1])))

    def test_each_failure_leaves_the_drawn_screen_and_a_sentence(self):
        page = Path(browser.page_directory())
        cases = [
            # name, what the server does, the query, what the sentence names
            # (None: the page runs; Firefox runs modules from a file: URL)
            ("a file: URL", None, "", None if KIND == "firefox" else "python3 -m http.server"),
            (
                "modules sent as text/plain",
                {"types": {".mjs": "text/plain"}},
                "",
                "text/javascript",
            ),
            ("no ghtitle.wasm", {"replaced": {"ghtitle.wasm": None}}, "", "404"),
            (
                "a broken ghtitle.wasm",
                {"replaced": {"ghtitle.wasm": b"\0asm broken"}},
                "",
                "not a module this browser can run",
            ),
            (
                "an exception in the run",
                {"replaced": {"ghtitle.wasm": TRAPPING_MODULE}},
                "",
                "The run stopped with an error",
            ),
            ("an argument holding U+0000", {}, "?arg=-e%00", "U+0000"),
            ("no main.mjs", {"replaced": {"main.mjs": None}}, "", "main.mjs is missing"),
            ("no xterm.mjs", {"replaced": {"xterm.mjs": None}}, "", "xterm.mjs is missing"),
            ("no wasi.mjs", {"replaced": {"wasi.mjs": None}}, "", "wasi.mjs is missing"),
            ("no console.mjs", {"replaced": {"console.mjs": None}}, "", "console.mjs is missing"),
            ("no screen.mjs", {"replaced": {"screen.mjs": None}}, "", "screen.mjs is missing"),
            (
                "no terminal_options.mjs",
                {"replaced": {"terminal_options.mjs": None}},
                "",
                "terminal_options.mjs is missing",
            ),
            # What says why the page cannot run, and which it can run without.
            ("no failure.js", {"replaced": {"failure.js": None}}, "", None),
            ("no xterm.css", {"replaced": {"xterm.css": None}}, "", "xterm.css is missing"),
            ("no page.css", {"replaced": {"page.css": None}}, "", "page.css is missing"),
            ("style sheets sent as text/plain", {"types": {".css": "text/plain"}}, "", "text/css"),
            (
                "a damaged xterm.mjs",
                {"replaced": {"xterm.mjs": b"export {"}},
                "",
                "xterm.mjs did not run",
            ),
            (
                "a strict Content-Security-Policy",
                {"headers": {"Content-Security-Policy": STRICT_POLICY}},
                "",
                None,
            ),
            (
                "a strict Content-Security-Policy and no wasi.mjs",
                {
                    "headers": {"Content-Security-Policy": STRICT_POLICY},
                    "replaced": {"wasi.mjs": None},
                },
                "",
                "wasi.mjs is missing",
            ),
            (
                "a Content-Security-Policy that forbids compiling WebAssembly",
                {"headers": {"Content-Security-Policy": NO_WASM_POLICY}},
                "",
                "'wasm-unsafe-eval'",
            ),
        ]
        for name, serving, query_string, named in cases:
            with self.subTest(name):
                if serving is None:
                    url = page.joinpath("index.html").as_uri()
                else:
                    server = browser.Server(page, **serving)
                    self.addCleanup(server.close)
                    url = server.url + "index.html" + query_string
                self.browser.open(url=url)
                state = self.browser.until(states=["waiting", "ended", "failed"])["state"]
                # What went wrong is in the browser's console as well.
                self.browser.problems()
                if named is None:
                    self.assertEqual(state, "waiting")
                    self.assertScreen(terminal.expected_cells()[:-1])
                    continue
                self.assertEqual(state, "failed")
                # The sentence may come after the state, once the host is
                # asked why a file did not load.
                shown = eventually(
                    self.browser.shown, lambda shown: shown["messages"], "a sentence on the page"
                )
                self.assertEqual(len(shown["messages"]), 1, shown["messages"])
                self.assertIn(named, shown["messages"][0])
                # Announced at once by screen readers.
                self.assertEqual(shown["messageRoles"], ["alert"])
                self.assertTrue(shown["drawnVisible"], "the drawn screen is gone")
                self.assertEqual(
                    terminal.described(browser.cells({"rows": shown["drawn"]})),
                    terminal.described(terminal.expected_cells()[:-1]),
                )
                # The screen without its prompt, which would ask for an
                # Enter that nothing reads.
                self.assertIn(harness.TITLE.strip(), shown["drawnShown"])
                self.assertNotIn(harness.PROMPT, shown["drawnShown"])
                self.assertEqual(shown["status"]["text"], "", "a failed page still says it loads")

    def held_page(self, held):
        """The page opened from a host that holds back the file named held
        until the server is released."""
        server = browser.Server(browser.page_directory(), held={held})
        self.addCleanup(server.close)
        self.browser.open(url=server.url + "index.html", loaded=False)
        return server

    def test_keys_typed_before_the_console_is_live_reach_the_read(self):
        typing = [("type", "okx"), ("press", "Backspace"), ("press", "Enter")]
        breaking = [("type", "ok"), ("control", "c")]
        # Held back: the module the run needs, and the console's own code,
        # without which the page cannot even start; the keys a line is
        # edited with, and the break key.
        for held, keys, ending, typed in [
            ("ghtitle.wasm", typing, "exit", "ok"),
            ("xterm.mjs", typing, "exit", "ok"),
            ("ghtitle.wasm", breaking, "break", "ok^C"),
        ]:
            with self.subTest(held=held, ending=ending):
                if held.endswith(".mjs"):
                    self.needs("a held module")
                server = self.held_page(held)
                # Not live yet, and the page says so, seen and to screen readers.
                shown = eventually(
                    self.browser.shown,
                    lambda shown: shown["status"]["visible"],
                    "the page saying it is not live yet",
                )
                self.assertNotEqual(shown["status"]["text"], "")
                self.assertEqual(shown["status"].get("role"), "status")
                self.assertEqual(shown["state"], "loading")
                for how, key in keys:
                    if how == "type":
                        self.browser.type(text=key)
                    else:
                        self.browser.press(key=key, control=how == "control")
                self.assertEqual(self.browser.shown()["state"], "loading")
                server.release()
                self.assertEqual(self.browser.until(states=["ended", "failed"])["ending"], ending)
                if ending == "exit":
                    shown = self.assertScreen(
                        terminal.expected_cells(typed=typed), terminal.expected_cursor(typed=typed)
                    )
                    self.assertEqual(
                        shown["reads"], [{"size": READ_SIZE, "bytes": list(typed.encode() + b"\n")}]
                    )
                else:
                    shown = self.assertScreen(terminal.expected_cells(typed=typed)[:-1])
                    self.assertEqual(shown["reads"], [{"size": READ_SIZE, "bytes": None}])
                self.assertFalse(
                    self.browser.shown()["status"]["visible"], "a live page still says it is not"
                )

    def test_a_load_that_does_not_start_says_why_until_it_does(self):
        # Long enough for the slowest network, which the page must not call
        # stalled.
        generous_ms = 10_000
        server = self.held_page("ghtitle.wasm")
        opened = self.browser.clock()
        shown = eventually(
            self.browser.shown,
            lambda shown: shown["messages"],
            "a sentence on a page that does not start",
        )
        self.assertGreaterEqual(self.browser.clock() - opened, generous_ms)
        self.assertEqual(shown["state"], "loading")
        self.assertEqual(shown["messageRoles"], ["alert"])
        # It names the file that has not come, and only that.
        self.assertIn("ghtitle.wasm", shown["messages"][0])
        self.assertNotIn("xterm.mjs", shown["messages"][0])
        # Once the file comes, the page runs and the sentence goes.
        server.release()
        self.assertEqual(
            self.browser.until(states=["waiting", "ended", "failed"])["state"], "waiting"
        )
        self.assertEqual(self.browser.shown()["messages"], [])

    def test_scripts_off_leave_the_drawn_screen_and_a_sentence(self):
        self.needs("scripts off")
        self.browser.open(javascript=False)
        texts = self.browser.accessible_texts()
        self.assertTrue(any("Turn on JavaScript" in text for text in texts), texts)
        self.assertIn(harness.PROMPT, " ".join(texts))

    def test_accessibility_tree_holds_the_rows_waiting_and_ended(self):
        self.needs("accessibility tree")
        self.start()
        eventually(
            self.browser.accessible_texts,
            lambda texts: any(harness.PROMPT in text for text in texts),
            "the prompt in the accessibility tree",
        )
        self.browser.type(text="ok")
        self.browser.press(key="Enter")
        self.browser.until(states=["ended"])
        eventually(
            self.browser.accessible_texts,
            lambda texts: any(harness.NOTICE.strip() in text for text in texts),
            "the notice in the accessibility tree",
        )

    def test_axe_finds_no_violation(self):
        for name, arguments, typed in [
            ("waiting", (), None),
            ("ended by Enter", (), "ok"),
            ("ended at once", ("-e",), None),
        ]:
            with self.subTest(name):
                self.start(arguments)
                if typed is not None:
                    self.browser.type(text=typed)
                    self.browser.press(key="Enter")
                    self.browser.until(states=["ended"])
                self.assertEqual(self.browser.axe(), [])

    def test_accessibility_tree_holds_each_text_once_as_each_state_begins(self):
        self.needs("accessibility tree")
        no_module = browser.Server(browser.page_directory(), replaced={"ghtitle.wasm": None})
        self.addCleanup(no_module.close)
        # A script that never finishes loading: the page as it is before its module runs.
        never = browser.Server(
            browser.page_directory(), replaced={"main.mjs": b"await new Promise(() => {});\n"}
        )
        self.addCleanup(never.close)
        waiting = terminal.expected_cells()[:-1]
        # A failed page hides its prompt, so as not to look like one that waits.
        unprompted = [
            row for row in waiting if "".join(c for c, _ in row).strip() != harness.PROMPT.strip()
        ]
        for name, url, typed, state, cells, said in [
            ("before the module runs", never.url + "index.html", None, "loading", waiting, None),
            (
                "failed before the run",
                no_module.url + "index.html",
                None,
                "failed",
                unprompted,
                None,
            ),
            ("waiting", None, None, "waiting", waiting, harness.PROMPT),
            ("ended", None, "ok", "ended", terminal.expected_cells(typed="ok"), harness.NOTICE),
        ]:
            with self.subTest(name):
                self.browser.open(url=url)
                self.browser.until(states=[state] if state == "loading" else ["waiting", "failed"])
                if typed is not None:
                    self.browser.type(text=typed)
                    self.browser.press(key="Enter")
                # At once, not eventually: the text is current as the state
                # begins; and still once when layers that fill in late would
                # have.
                self.assertEqual(self.browser.until(states=[state])["state"], state)
                self.browser.problems()
                self.assertTextOnce(cells, said)
                self.until_the_clock_passes(SETTLED_MS)
                self.assertTextOnce(cells, said)

    def until_the_clock_passes(self, milliseconds):
        start = self.browser.clock()
        eventually(
            self.browser.clock,
            lambda now: now - start > milliseconds,
            f"{milliseconds} ms of the page's clock",
        )

    def assertTextOnce(self, cells, said):
        """Each row of text of the cells once in the accessibility tree, no
        blank one, the title a heading, and said the text of the status
        region (None: nothing)."""
        # The text, and the heading, whose text Chromium gives as its name.
        texts = [
            node
            for node in self.browser.accessible_nodes()
            if node["role"] in ("StaticText", "heading")
        ]
        named = [words(node["name"]) for node in texts]
        self.assertNotIn("", named, "a blank row in the accessibility tree")
        for row in row_texts(cells):
            self.assertEqual(named.count(words(row)), 1, (row, named))
        self.assertIn(
            {"role": "heading", "name": harness.TITLE.strip()},
            [{"role": node["role"], "name": words(node["name"])} for node in texts],
        )
        # The line that says the page is still loading is a status region
        # too, which the slow network's cases hold to its own promise.
        status = [
            words(node["name"])
            for node in texts
            if "status" in node["within"] and not node["name"].startswith("Loading")
        ]
        self.assertEqual(status, [] if said is None else [words(said)])

    def test_html_of_the_drawn_and_the_live_screen_is_valid(self):
        harness.require("node")
        validator = harness.SOURCE / "node_modules" / ".bin" / "html-validate"
        scratch = tempfile.TemporaryDirectory(prefix="ghtitle-html-")
        self.addCleanup(scratch.cleanup)
        folder = Path(scratch.name)
        (folder / "rules.json").write_text(HTML_RULES)
        # The page as built, and the drawn screen in a document of its own as
        # the page rewrites it, waiting and ended.
        documents = {"as built": (Path(browser.page_directory()) / "index.html").read_text()}
        self.start()
        documents["waiting"] = self.browser.html("drawn")
        self.browser.type(text="<&>")
        self.browser.press(key="Enter")
        self.browser.until(states=["ended"])
        documents["ended"] = self.browser.html("drawn")
        for name, html in documents.items():
            if name != "as built":
                html = (
                    '<!doctype html><html lang="en"><head><title>screen</title></head>'
                    f"<body><main>{html}</main></body></html>"
                )
            with self.subTest(name):
                path = folder / (name.replace(" ", "-") + ".html")
                path.write_text(html)
                checked = subprocess.run(
                    [str(validator), "--config", str(folder / "rules.json"), str(path)],
                    capture_output=True,
                    text=True,
                    cwd=harness.SOURCE,
                )
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_zoom_enlarges_the_text_and_the_grid_scrolls(self):
        self.needs("zoom")
        width, height = 1280, 720
        self.browser.open(viewport={"width": width, "height": height})
        self.browser.until(states=["waiting"])
        unzoomed = self.browser.layout()["fontSize"]
        for zoom in (2, 4):
            with self.subTest(zoom=zoom):
                self.browser.resize(
                    {"width": width // zoom, "height": height // zoom, "deviceScaleFactor": zoom}
                )
                # In device pixels, at least nine tenths of the zoom.
                layout = eventually(
                    self.browser.layout,
                    lambda layout: layout["fontSize"] * zoom >= 0.9 * zoom * unzoomed,
                    "the text enlarged",
                )
                self.assertGreater(
                    layout["scrollWidth"], layout["width"], "the grid does not scroll"
                )
                self.assertGreaterEqual(layout["text"]["left"], 0)
                self.assertGreaterEqual(layout["text"]["top"], 0)

    def test_text_spacing_leaves_every_cell_reachable(self):
        for width, height in [(1280, 720), (390, 844)]:
            with self.subTest(f"{width}x{height}"):
                self.browser.open(viewport={"width": width, "height": height})
                self.browser.until(states=["waiting"])
                self.browser.restyle(TEXT_SPACING)
                layout = self.browser.layout()
                text = layout["text"]
                self.assertGreaterEqual(text["left"], 0, layout)
                self.assertGreaterEqual(text["top"], 0, layout)
                self.assertLessEqual(text["right"], layout["scrollWidth"] + 1, layout)
                self.assertLessEqual(text["bottom"], layout["scrollHeight"] + 1, layout)
                self.assertEqual(layout["clipped"], [], "rows cut off")

    def test_console_shows_where_the_focus_is(self):
        self.needs("focus ring")
        self.start()
        self.assertTrue(self.browser.focus()["inConsole"])
        focused = self.browser.picture(margin=6)
        self.browser.press(key="Tab")
        self.assertFalse(self.browser.focus()["inConsole"])
        self.assertFalse(
            alike(focused, self.browser.picture(margin=6)),
            "the console looks the same with and without the focus",
        )

    def test_forced_colours_show_the_screen_once_and_readable(self):
        self.needs("forced colours")

        self.browser.open(forced_colors=True)
        self.browser.until(states=["waiting"])
        self.until_the_clock_passes(SETTLED_MS)
        for row, cells in enumerate(terminal.expected_cells()[:-1]):
            with self.subTest(row=row):
                blank = all(character == " " for character, _ in cells)
                # A blank row in one colour, where stray text would show; a row of text in two at
                # least.
                shown = png.colours(self.browser.picture(row=row))
                self.assertEqual(len(shown) == 1, blank, f"{len(shown)} colours")
        with self.subTest("the notice, through a blink's time"):
            self.start(["-e"], forced_colors=True)
            row = terminal.expected_cursor(prompt=False)[0]
            letters = self.browser.picture(row=row, uncovered=True)
            self.assertGreater(len(png.colours(letters)), 1)
            self.assertAllLetters(
                self.pictures_for_a_period(row),
                letters,
                "the notice is covered at times under forced colours",
            )

    def test_ctrl_c_copies_a_selection_and_the_wait_goes_on(self):
        self.start()
        cells = terminal.expected_cells()
        title = harness.TITLE.strip()
        for row, line in enumerate(cells):
            text = "".join(character for character, _ in line)
            if title in text:
                break
        first = text.index(title)
        self.browser.select(row, first, first + len(title) - 1)
        self.browser.press(key="c", control=True)
        self.assertEqual(self.browser.pasted(), title)
        shown = self.assertScreen(cells[:-1])
        self.assertEqual(shown["state"]["state"], "waiting")
        self.assertEqual(shown["reads"], [{"size": READ_SIZE, "bytes": None}])

    def test_blink_control_only_while_something_blinks_and_says_what_it_will_do(self):
        self.start()
        self.assertFalse(
            self.browser.control("blink")["displayed"], "a blink control while nothing blinks"
        )
        self.start(["-e"], reduced_motion=True)
        self.assertFalse(
            self.browser.control("blink")["displayed"], "a blink control under reduced motion"
        )
        self.start(["-e"])
        before = self.browser.control("blink")
        self.assertTrue(before["displayed"])
        self.assertIn("stop", before["label"].lower())
        self.browser.tab_to(id="blink")
        self.browser.press(key=" ")
        after = self.browser.control("blink")["label"].lower()
        self.assertIn("start", after)
        self.assertNotIn("stop", after)

    def test_run_again_after_the_end_by_keyboard_touch_and_name(self):
        hows = ["keyboard"] + ([] if "touch" in CANNOT else ["tap"])
        for how in hows:
            with self.subTest(how):
                self.start()
                self.assertFalse(
                    self.browser.control("again")["displayed"], "run again during the wait"
                )
                self.browser.type(text="ok")
                self.browser.press(key="Enter")
                self.browser.until(states=["ended"])
                self.assertTrue(self.browser.control("again")["displayed"])
                if "accessibility tree" not in CANNOT:
                    self.assertIn(
                        {"role": "button", "name": self.browser.control("again")["label"]},
                        [
                            {"role": n["role"], "name": n["name"]}
                            for n in self.browser.accessible_nodes()
                        ],
                    )
                if how == "tap":
                    self.browser.tap(id="again")
                else:
                    self.browser.tab_to(id="again")
                    self.browser.press(key="Enter")
                shown = self.browser.until(states=["waiting"])
                self.assertNotIn("status", shown)
                shown = self.assertScreen(terminal.expected_cells()[:-1])
                self.assertEqual(shown["reads"], [{"size": READ_SIZE, "bytes": None}])
                if how == "keyboard":
                    # The keyboard goes on in the console.
                    self.browser.press(key="Enter")
                    self.assertEqual(self.browser.until(states=["ended"])["status"], "0")
                else:
                    # A tap leaves nothing focused that opens a phone's keyboard.
                    self.assertNotIn(self.browser.focus()["tag"], ("TEXTAREA", "INPUT"))

    def test_full_screen_control_enters_and_leaves(self):
        self.needs("full screen")
        phone = {"width": 390, "height": 844, "hasTouch": True, "isMobile": True}
        for how in ["keyboard"] + ([] if "touch" in CANNOT else ["tap"]):
            with self.subTest(how):
                self.start(["-e"], viewport=phone if how == "tap" else None)
                control = self.browser.control("full")
                self.assertTrue(control["displayed"])
                if "accessibility tree" not in CANNOT:
                    self.assertIn(
                        {"role": "button", "name": control["label"]},
                        [
                            {"role": n["role"], "name": n["name"]}
                            for n in self.browser.accessible_nodes()
                        ],
                    )
                press = (
                    (lambda: self.browser.tap(id="full"))
                    if how == "tap"
                    else (lambda: self.browser.press(key="Enter"))
                )
                if how == "keyboard":
                    self.browser.tab_to(id="full")
                press()
                # The label follows the full screen's event, which comes after.
                eventually(
                    lambda: self.browser.control("full"),
                    lambda c: c["fullscreen"] == "HTML" and c["label"] != control["label"],
                    "full screen, and the label saying how to leave it",
                )
                press()
                eventually(
                    lambda: self.browser.control("full"),
                    lambda c: c["fullscreen"] is None and c["label"] == control["label"],
                    "full screen left, and the label as before",
                )

    def test_axe_finds_no_violation_where_the_page_cannot_run(self):
        for name in ("failed", "scripts off"):
            with self.subTest(name):
                if name == "scripts off":
                    self.needs("scripts off")
                    self.browser.open(javascript=False)
                else:
                    server = browser.Server(
                        browser.page_directory(), replaced={"ghtitle.wasm": None}
                    )
                    self.addCleanup(server.close)
                    self.browser.open(url=server.url + "index.html")
                    self.browser.until(states=["failed"])
                    self.browser.problems()
                self.assertEqual(self.browser.axe(), [])
                self.assertEqual(
                    self.browser.shown()["state"], "loading" if name == "scripts off" else "failed"
                )

    def test_tab_and_shift_tab_leave_the_console(self):
        for shift in (False, True):
            with self.subTest(shift=shift):
                if shift:
                    self.needs("back out of the first")
                self.start()
                self.assertTrue(
                    self.browser.focus()["inConsole"], "the focus does not start in the console"
                )
                self.browser.press(key="Tab", shift=shift)
                self.assertFalse(self.browser.focus()["inConsole"])
                self.assertEqual(self.browser.screen()["state"]["state"], "waiting")

    def test_enter_button_on_a_touch_screen_ends_the_wait(self):
        self.needs("touch")
        phone = {"width": 390, "height": 844, "hasTouch": True, "isMobile": True}
        for how in ("tap", "keyboard"):
            with self.subTest(how):
                self.browser.open(viewport=phone)
                self.assertEqual(
                    self.browser.until(states=["waiting", "ended", "failed"])["state"], "waiting"
                )
                self.assertTrue(self.browser.displayed(id="enter"))
                if how == "tap":
                    self.browser.tap(id="enter")
                else:
                    self.browser.tab_to(id="enter")
                    self.browser.press(key="Enter")
                self.assertEqual(self.browser.until(states=["ended"])["status"], "0")
                # Nothing that would open a phone's keyboard.
                self.assertNotIn(self.browser.focus()["tag"], ("TEXTAREA", "INPUT"))
                self.assertFalse(self.browser.displayed(id="enter"))
                self.assertScreen(
                    terminal.expected_cells(typed=""), terminal.expected_cursor(typed="")
                )
        self.start()
        self.assertFalse(
            self.browser.displayed(id="enter"), "an Enter button without a touch screen"
        )

    def test_grid_fits_the_window_without_scrolling(self):
        for width, height, touch in [
            (844, 390, True),
            (390, 844, True),
            (320, 480, False),
            (3840, 2160, False),
            (800, 600, False),
        ]:
            with self.subTest(f"{width}x{height}"):
                # Firefox's and WebKit's drivers size the window but cannot
                # make it a touch screen, which only adds the Enter button.
                touch = touch and "touch" not in CANNOT
                self.browser.open(
                    viewport={
                        "width": width,
                        "height": height,
                        "hasTouch": touch,
                        "isMobile": touch,
                    }
                )
                self.browser.until(states=["waiting"])
                layout = self.browser.layout()
                self.assertLessEqual(layout["scrollWidth"], width)
                self.assertLessEqual(layout["scrollHeight"], height)
                box, live = layout["console"], layout["live"]
                self.assertGreaterEqual(
                    max(box["width"] / width, box["height"] / height), least_share(width), layout
                )
                # The console over the drawn screen, of its size but for the
                # rounding of the cells (Firefox's differ by 0.2 %).
                for side in ("x", "y", "width", "height"):
                    self.assertAlmostEqual(
                        live[side], box[side], delta=max(1.5, box[side] * 0.01), msg=side
                    )
                self.assertLessEqual(box["x"] + box["width"], width)
                self.assertLessEqual(box["y"] + box["height"], height)

    def test_hostile_query_strings_run_or_refuse_visibly(self):
        # The longest that the test's server takes in a request line (64 KiB);
        # a longer address gets the server's own refusal, not the page.
        long_argument = "y" * 60_000
        for name, query_string, state in [
            ("five thousand arguments", "?" + "&".join(["arg=x"] * 5000), "waiting"),
            ("an argument of 60,000 bytes", "?arg=" + long_argument, "waiting"),
            ("invalid percent-escapes", "?arg=%zz&arg=%&arg=%ff%fe", "waiting"),
            ("an escaped switch", "?arg=%2De", "ended"),
            ("a NUL in a later argument", "?arg=x&arg=%00", "failed"),
            ("a NUL after the switch", "?arg=-e%00", "failed"),
        ]:
            with self.subTest(name):
                self.browser.open(query=query_string)
                self.assertEqual(
                    self.browser.until(states=["waiting", "ended", "failed"])["state"], state
                )
                if state == "failed":
                    self.browser.problems()
                    shown = self.browser.shown()
                    self.assertIn("U+0000", shown["messages"][0])
                else:
                    shown = self.browser.screen()
                    self.assertEqual(
                        terminal.described(browser.cells(shown)),
                        terminal.described(
                            terminal.expected_cells(prompt=state == "waiting")[:-1]
                            if state == "waiting"
                            else terminal.expected_cells(prompt=False)
                        ),
                    )


if __name__ == "__main__":
    harness.main()
