# SPDX-License-Identifier: MIT
"""The Windows zip: what it holds, Windows text files, and ghtitle.exe run
from the unpacked zip under Wine."""

import subprocess
import sys
import unittest
import zipfile
from pathlib import Path

# The Windows tests' own Wine driver, which finds the shared helpers.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "windows"))

from under_wine import WineTestCase, harness  # noqa: E402

FILES = {"ghtitle.exe", "README.txt", "LICENSE.txt", "example.cmd"}


class ZipContents(unittest.TestCase):
    def setUp(self):
        self.zip = zipfile.ZipFile(harness.program("GHTITLE_WINDOWS_ZIP"))
        self.addCleanup(self.zip.close)

    def test_files_and_the_program_of_the_windows_build(self):
        self.assertEqual(set(self.zip.namelist()), FILES)
        self.assertIsNone(self.zip.testzip())
        built = Path(harness.program("GHTITLE_WINDOWS_EXE")).read_bytes()
        self.assertEqual(self.zip.read("ghtitle.exe"), built)

    def test_text_files_are_windows_text(self):
        for name in ("README.txt", "LICENSE.txt", "example.cmd"):
            with self.subTest(name):
                harness.crlf_lines(self, self.zip.read(name), name)
        self.assertIn("ghtitle.exe -e", self.zip.read("README.txt").decode("ascii"))
        licence = harness.text_mode((harness.SOURCE / "LICENSE").read_bytes().replace(b"\r\n", b"\n"))
        self.assertEqual(self.zip.read("LICENSE.txt"), licence)


class RunsFromTheZip(WineTestCase):
    def setUp(self):
        # Here GHTITLE names the zip: the program run is the one unpacked
        # from it, as a user would.
        harness.require("unzip")
        super().setUp()
        subprocess.run(["unzip", "-q", self.program, "-d", self.scratch / "zip"], check=True, timeout=60)
        self.program = str(self.scratch / "zip" / "ghtitle.exe")

    def test_output_and_status_with_and_without_the_wait(self):
        for arguments, prompt in ((["-e"], False), ([], True)):
            with self.subTest(arguments=arguments):
                status, output = self.run_program(arguments)
                self.assertEqual(output, harness.expected(prompt=prompt, crlf=True), self.last_errors)
                self.assertEqual(status, 0)


if __name__ == "__main__":
    harness.main()
