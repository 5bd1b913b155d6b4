# SPDX-License-Identifier: MIT
"""The page in a browser, named by the one argument (chromium, firefox or
webkit), served from 127.0.0.1 with no special headers: the screen cell by
cell against the fixture, the wait and the line typed into it, the break
key and the end of input, the arguments from the query string and the
drawn blink."""

import sys
import time
import unittest
import urllib.parse

import browser  # noqa: E402
import harness  # noqa: E402
import terminal  # noqa: E402

KIND = sys.argv.pop(1) if len(sys.argv) > 1 else "chromium"
# The one read's size, as the sources declare it; the page learns it from the module.
READ_SIZE = harness.READ_SIZE


def query(arguments):
    return "?" + urllib.parse.urlencode([("arg", a) for a in arguments]) if arguments else ""


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = browser.Server(browser.page_directory())
        cls.addClassCleanup(cls.server.close)
        cls.browser = browser.Browser(KIND, cls.server.url)
        cls.addClassCleanup(cls.browser.close)

    def tearDown(self):
        self.assertEqual(self.browser.problems(), [], "errors in the page's console")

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
        self.assertScreen(terminal.expected_cells()[:-1])
        time.sleep(0.5)
        self.browser.type(text="okx")
        self.browser.press(key="Backspace")
        shown = self.assertScreen(terminal.expected_cells(typed="ok")[:-1])
        self.assertEqual(shown["state"]["state"], "waiting")
        self.browser.press(key="Enter")
        self.assertEqual(self.browser.until(states=["ended"])["status"], "0")
        shown = self.assertScreen(terminal.expected_cells(typed="ok"),
                                  terminal.expected_cursor(typed="ok"))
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
                    shown = self.assertScreen(terminal.expected_cells(prompt=False),
                                              terminal.expected_cursor(prompt=False))
                    self.assertEqual(shown["reads"], [])

    def test_notice_blinks_unless_motion_is_reduced(self):
        row = terminal.expected_cursor(prompt=False)[0]
        for reduced in (False, True):
            with self.subTest(reduced_motion=reduced):
                self.start(["-e"], reducedMotion=reduced)
                # The notice's letters, as they show with no blink bar over them.
                letters = self.browser.picture(row=row, uncovered=True)
                pictures = set()
                for _ in range(3):
                    pictures.add(self.browser.picture(row=row))
                    time.sleep(0.5)
                # assertTrue, since a difference of pictures would print their bytes.
                if reduced:
                    self.assertTrue(pictures == {letters}, "the notice is not shown still under reduced motion")
                else:
                    self.assertGreater(len(pictures), 1, "the notice does not blink")
                    self.assertTrue(letters in pictures, "the notice's letters never show")


if __name__ == "__main__":
    harness.main()
