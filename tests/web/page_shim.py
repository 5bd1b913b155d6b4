# SPDX-License-Identifier: MIT
"""The page's WASI shim and its Asyncify driver under Node.js, with a
console that answers at once: the texts, the one read, a failed write and
the break key, without a browser; and the licences the assembled page
carries."""

import json
import subprocess
import unittest
from pathlib import Path

import harness  # noqa: E402

RUNNER = Path(__file__).with_name("page_shim.mjs")
READ_SIZE = harness.READ_SIZE


def setUpModule():
    harness.require("node")


def run(*arguments, fail_write=0, line="ok\n", through_console=False):
    result = subprocess.run(
        ["node", RUNNER, *(["--console"] if through_console else []),
         harness.program(), str(fail_write), line, *arguments],
        capture_output=True, text=True, timeout=60, check=True)
    record = json.loads(result.stdout)
    record["writes"] = [bytes.fromhex(write) for write in record["writes"]]
    return record


class Shim(unittest.TestCase):
    def test_texts_and_the_one_read(self):
        for arguments, waits in [((), True), (("-e",), False), (("x", "-e"), True)]:
            with self.subTest(arguments=arguments):
                record = run(*arguments)
                self.assertEqual(record["writes"], harness.texts(prompt=waits))
                self.assertEqual(record["reads"], [READ_SIZE] if waits else [])
                self.assertEqual(record["status"], 0)

    def test_a_failed_write_gives_status_1_and_the_rest_is_written(self):
        for waits, arguments in [(True, ()), (False, ("-e",))]:
            texts = harness.texts(prompt=waits)
            for failing in range(1, len(texts) + 1):
                with self.subTest(waits=waits, failing=failing):
                    record = run(*arguments, fail_write=failing)
                    self.assertEqual(record["writes"], texts[:failing - 1] + texts[failing:])
                    self.assertEqual(record["status"], 1)

    def test_a_console_that_throws_gives_status_1_and_the_rest_is_written(self):
        # What reaches xterm.js through the page's Console: the program's
        # texts with the echo of the typed line among them.  A lost echo is
        # the console's own loss, not a failed write of the program's.
        echo = [b"o", b"k", b"\n"]
        for waits, arguments in [(True, ()), (False, ("-e",))]:
            texts = harness.texts(prompt=waits)
            shown = texts[:harness.BEFORE_WAIT] + echo + texts[harness.BEFORE_WAIT:] if waits else texts
            echoes = range(harness.BEFORE_WAIT, harness.BEFORE_WAIT + len(echo)) if waits else ()
            programs = [index for index in range(len(shown)) if index not in echoes]
            # The last case fails nothing.
            for failing in range(len(shown) + 1):
                with self.subTest(waits=waits, failing=failing + 1):
                    record = run(*arguments, fail_write=failing + 1, line="ok\r", through_console=True)
                    self.assertEqual(record["writes"], shown[:failing] + shown[failing + 1:])
                    self.assertEqual(record["status"], 1 if failing in programs else 0)

    def test_break_key_ends_the_run_in_the_read(self):
        record = run(line="break")
        self.assertEqual(record["writes"], harness.texts()[:harness.BEFORE_WAIT])
        self.assertIsNone(record["status"])


class AssembledPage(unittest.TestCase):
    def test_carries_the_licences_of_ghtitle_and_xterm_js(self):
        page = Path(harness.build_path("GHTITLE_PAGE"))
        for shipped, source in [("LICENSE", "LICENSE"),
                                ("xterm-LICENSE", "web/node_modules/@xterm/xterm/LICENSE")]:
            with self.subTest(shipped):
                self.assertEqual((page / shipped).read_bytes(), (harness.SOURCE / source).read_bytes())


if __name__ == "__main__":
    harness.main()
