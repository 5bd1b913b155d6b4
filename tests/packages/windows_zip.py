# SPDX-License-Identifier: MIT
"""The Windows zip: what it holds, Windows text files, and ghtitle.exe run
from the unpacked zip under Wine."""

import unittest
import zipfile
from pathlib import Path

import harness  # noqa: E402
from wine import WineTestCase  # noqa: E402

FILES = {"ghtitle.exe", "README.txt", "LICENSE.txt", "example.cmd"}


class ZipContents(unittest.TestCase):
    def setUp(self):
        self.zip = zipfile.ZipFile(harness.build_path("GHTITLE_WINDOWS_ZIP"))
        self.addCleanup(self.zip.close)

    def test_files_and_the_program_of_the_windows_build(self):
        self.assertEqual(set(self.zip.namelist()), FILES)
        self.assertIsNone(self.zip.testzip())
        built = Path(harness.build_path("GHTITLE_WINDOWS_EXE")).read_bytes()
        self.assertEqual(self.zip.read("ghtitle.exe"), built)

    def test_text_files_are_windows_text_of_the_sources(self):
        sources = {"README.txt": "packaging/windows/README.txt", "LICENSE.txt": "LICENSE",
                   "example.cmd": "packaging/windows/example.cmd"}
        for name, source in sources.items():
            with self.subTest(name):
                harness.crlf_lines(self, self.zip.read(name), name)
                text = (harness.SOURCE / source).read_bytes().replace(b"\r\n", b"\n")
                self.assertEqual(self.zip.read(name), harness.text_mode(text))


class RunsFromTheZip(WineTestCase):
    def program_to_run(self):
        return self.program_from_zip()

    def test_output_and_status_with_and_without_the_wait(self):
        for arguments, prompt in ((["-e"], False), ([], True)):
            with self.subTest(arguments=arguments):
                status, output = self.run_program(arguments)
                self.assertEqual(output, harness.expected(prompt=prompt, crlf=True), self.last_errors)
                self.assertEqual(status, 0)


if __name__ == "__main__":
    harness.main()
