# SPDX-License-Identifier: MIT
"""That the manual page is well formed for both formatters a system may
read it with, quotes the screen's texts as the program writes them at any
width, and carries the date of the commit it was built from."""

import os
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import commit
import harness

# The notice's closing sequence, as the page names it: ESC and what follows.
CLOSING = "ESC" + harness.LOADING_NOTICE.decode("ascii").rsplit("\x1b", 1)[1]


def render(page, *options):
    return subprocess.run(
        ["groff", "-man", "-Tutf8", *options, page],
        capture_output=True,
        text=True,
        check=True,
        timeout=30,
    )


class ManualPage(unittest.TestCase):
    def setUp(self):
        self.page = harness.build_path("GHTITLE_MANUAL")
        harness.require("groff", "mandoc")

    def test_no_warnings(self):
        self.assertEqual(render(self.page, "-ww").stderr, "")
        lint = subprocess.run(
            ["mandoc", "-Tlint", self.page], capture_output=True, text=True, timeout=30
        )
        self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))

    def test_texts_whole_at_any_width(self):
        # Plain text: no SGR, bold or underline, so each text is one string;
        # the blanks of the notice show between the quotation marks.
        quoted = [harness.PROMPT, f"\u201c{harness.NOTICE}\u201d", CLOSING]
        broken = {text: [] for text in quoted}
        for width in range(40, 121, 4):
            lines = render(self.page, "-P-cbou", f"-rLL={width}n").stdout.splitlines()
            for text in quoted:
                if not any(text in line for line in lines):
                    broken[text].append(width)
        self.assertEqual(
            {text: widths for text, widths in broken.items() if widths},
            {},
            "the widths at which a text is not whole on one line",
        )

    def test_switch_and_read_size_as_promised(self):
        # The page is written by hand around what the build fills in: a
        # changed switch must not leave the old one in the synopsis or in
        # its entry, and the page promises the fixture's read size in each
        # place it speaks of the read.
        text = " ".join(render(self.page, "-P-cbou", "-rLL=200n").stdout.split())
        for phrase in (
            f"SYNOPSIS ghtitle [{harness.SWITCH}] ",
            f"OPTIONS {harness.SWITCH} Show the screen without the prompt",
            f"it must be exactly {harness.SWITCH}:",
            f"a single read of up to {harness.READ_SIZE} bytes",
            f"up to {harness.READ_SIZE} bytes: it returns at once",
            f"starts at byte {harness.READ_SIZE},",
        ):
            with self.subTest(phrase):
                self.assertTrue(phrase in text, f"the page says otherwise: {text[:2000]}")

    def test_dated_by_the_last_commit(self):
        # The time the build dates the sources by, SOURCE_DATE_EPOCH first;
        # the readers' own test holds it to each kind of tree.
        stamp = commit.commit_time(harness.SOURCE)
        self.assertIsNotNone(stamp, "sources with no commit to date them by")
        header = next(
            line
            for line in Path(self.page).read_text(encoding="ascii").splitlines()
            if line.startswith(".TH ")
        )
        self.assertEqual(header.split()[3], time.strftime("%Y-%m-%d", time.gmtime(int(stamp))))

    def test_build_dates_the_page_by_source_date_epoch_in_utc(self):
        # The build's own date of the page, from a project of the test's own
        # that takes it as this build did, in a zone a day ahead of UTC.
        harness.require("cmake")
        for epoch, date in (
            ("0", "1970-01-01"),
            ("951782400", "2000-02-29"),
            ("951868799", "2000-02-29"),
            ("1798761600", "2027-01-01"),
        ):
            with self.subTest(SOURCE_DATE_EPOCH=epoch), tempfile.TemporaryDirectory(
                prefix="ghtitle-date-"
            ) as folder:
                Path(folder, "CMakeLists.txt").write_text(
                    "cmake_minimum_required(VERSION 3.25)\n"
                    "project(date NONE)\n"
                    f'include("{harness.SOURCE}/cmake/ghtitle_commit_date.cmake")\n'
                    "ghtitle_commit_date(date)\n"
                    'message(STATUS "date: ${date}")\n',
                    encoding="utf-8",
                )
                result = subprocess.run(
                    ["cmake", "-S", folder, "-B", Path(folder, "build")],
                    capture_output=True,
                    text=True,
                    env={**os.environ, "SOURCE_DATE_EPOCH": epoch, "TZ": "Pacific/Kiritimati"},
                    timeout=120,
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"-- date: {date}\n", result.stdout)


if __name__ == "__main__":
    harness.main()
