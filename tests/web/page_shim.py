# SPDX-License-Identifier: MIT
"""The page's WASI shim and its Asyncify driver under Node.js, without a
browser: the table of WASI cases in wasi_cases on a stand-in for the page's
console; through the page's Console on a stand-in for xterm.js, a terminal
that refuses a write and the break key; and the licences the assembled
page carries."""

import re
import unittest
from pathlib import Path

import harness
import wasi_cases


def setUpModule():
    harness.require("node")
    harness.require_program()


class PageShim(wasi_cases.Cases, unittest.TestCase):
    HOST = "shim"
    # The page has nothing to read until a line is typed.
    UNWINDS_EVERY_READ = True


class PageConsole(unittest.TestCase):
    # What reaches xterm.js through the page's Console: the program's texts
    # with the echo of the typed line among them.
    LINE = b"ok\r"
    ECHO = [b"o", b"k", b"\n"]

    def test_a_console_that_throws_gives_status_1_and_the_rest_is_written(self):
        # A lost echo is the console's own loss, not a failed write of the
        # program's.
        for waits, arguments in [(True, ()), (False, ("-e",))]:
            texts = harness.texts(prompt=waits)
            shown = (
                texts[: harness.BEFORE_WAIT] + self.ECHO + texts[harness.BEFORE_WAIT :]
                if waits
                else texts
            )
            echoes = (
                range(harness.BEFORE_WAIT, harness.BEFORE_WAIT + len(self.ECHO)) if waits else ()
            )
            programs = [index for index in range(len(shown)) if index not in echoes]
            # The last case fails nothing.
            failings = range(len(shown) + 1)
            started = wasi_cases.runs(
                "console",
                [
                    (arguments, self.LINE, ("--fail-write", str(failing + 1)))
                    for failing in failings
                ],
            )
            for failing, run in zip(failings, started):
                with self.subTest(waits=waits, failing=failing + 1):
                    run = run.result()
                    self.assertEqual(run.output, b"".join(shown[:failing] + shown[failing + 1 :]))
                    self.assertEqual(run.status, 1 if failing in programs else 0)
                    # Every text was tried once, whichever write failed.
                    self.assertEqual(run.written(), texts)

    def test_break_key_ends_the_run_in_the_read(self):
        run = wasi_cases.Run("console", stdin=b"\x03")
        self.assertEqual(run.output, harness.until_wait() + b"^C")
        self.assertIsNone(run.status)
        # The read never returned to the program: it was the last call.
        self.assertEqual(run.calls[-1]["name"], "fd_read")
        self.assertNotIn("errno", run.calls[-1])


class AssembledPage(unittest.TestCase):
    def test_carries_the_licences_of_ghtitle_and_xterm_js(self):
        page = Path(harness.build_path("GHTITLE_PAGE"))
        for shipped, source in [
            ("LICENSE", "LICENSE"),
            ("xterm-LICENSE", "web/node_modules/@xterm/xterm/LICENSE"),
        ]:
            with self.subTest(shipped):
                self.assertEqual(
                    (page / shipped).read_bytes(), (harness.SOURCE / source).read_bytes()
                )

    def test_every_file_that_a_shipped_file_names_is_shipped(self):
        # What a browser or its developer tools would ask the host for: the
        # page's scripts and style sheets, the modules' imports and source
        # maps.  A name missing from the page's folder is a 404 for every
        # visitor, or a console error for every developer.
        page = Path(harness.build_path("GHTITLE_PAGE"))
        references = {
            ".html": r'(?:src|href)="(?!data:|[a-z]+://)([^"#?]+)"',
            ".mjs": r'(?:from|import)\s*\(?\s*"\./([^"]+)"|sourceMappingURL=(\S+)',
            ".js": r"sourceMappingURL=(\S+)",
            ".css": r"url\((?!data:)['\"]?([^'\")]+)|sourceMappingURL=([^\s*]+)",
        }
        for shipped in sorted(page.iterdir()):
            pattern = references.get(shipped.suffix)
            if pattern is None:
                continue
            with self.subTest(shipped.name):
                named = {
                    name
                    for found in re.findall(pattern, shipped.read_text("utf-8"))
                    for name in (found if isinstance(found, tuple) else (found,))
                    if name
                }
                self.assertEqual({name for name in named if not (page / name).is_file()}, set())


if __name__ == "__main__":
    harness.main()
