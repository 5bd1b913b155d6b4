# SPDX-License-Identifier: MIT
"""The Windows zip: what it holds, Windows text files, the notices of the
MinGW-w64 runtime's parts linked into ghtitle.exe and of no others, and
ghtitle.exe run from the unpacked zip under Wine."""

import unittest
import zipfile
from pathlib import Path

import harness
import licence
import packages
from wine import WineTestCase

FILES = {"ghtitle.exe", "README.txt", "LICENSE.txt", "example.cmd"}

MINGW_COPYRIGHT = Path("/usr/share/doc/mingw-w64-x86-64-dev/copyright")
# Sources of the MinGW-w64 runtime, each with what the link map names when
# the program links it, and whether it does, which the map must confirm:
# so whether its paragraph's notice belongs in LICENSE.txt.  acrt_iob_func
# falls under the ZPL of the runtime's own paragraph, the start-up under
# the crt folder's; the others have paragraphs of their own.
RUNTIME_SOURCES = [
    ("mingw-w64-crt/stdio/acrt_iob_func.c", "_a-acrt_iob_func.o)", True),
    ("mingw-w64-crt/crt/crtexe.c", "/lib/crt2u.o", True),
    ("mingw-w64-crt/gdtoa/gdtoa.c", "_a-gdtoa.o)", False),
    ("mingw-w64-crt/misc/getopt.c", "_a-getopt.o)", False),
    ("mingw-w64-crt/profile/gcrt0.c", "gcrt0.o", False),
    ("mingw-w64-crt/math/s_erf.c", "_a-s_erf.o)", False),
]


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
        sources = {
            "README.txt": "packaging/windows/README.txt",
            "example.cmd": "packaging/windows/example.cmd",
        }
        for name, source in sources.items():
            with self.subTest(name):
                harness.crlf_lines(self, self.zip.read(name), name)
                text = (harness.SOURCE / source).read_bytes().replace(b"\r\n", b"\n")
                self.assertEqual(self.zip.read(name), harness.text_mode(text))

    def test_licence_holds_the_notices_of_the_runtime_parts_linked_in_and_no_others(self):
        harness.crlf_lines(self, self.zip.read("LICENSE.txt"), "LICENSE.txt")
        text = self.zip.read("LICENSE.txt").decode("utf-8").replace("\r\n", "\n")
        self.assertTrue(text.startswith(licence.text()), "ghtitle's LICENSE comes first")
        linked = packages.link_map("windows").read_text(encoding="utf-8")
        for source, member, links in RUNTIME_SOURCES:
            with self.subTest(source):
                self.assertEqual(
                    member in linked, links, "the map links it, or not, as the case says"
                )
                paragraph = packages.copyright_paragraph(MINGW_COPYRIGHT, source)
                name = paragraph["License"].split("\n")[0]
                self.assertEqual(
                    f"Files: {paragraph['Files'].split()[0]}" in text, links, paragraph["Files"]
                )
                self.assertEqual(f"License: {name}\n" in text, links, name)


class RunsFromTheZip(WineTestCase):
    def program_to_run(self):
        return self.program_from_zip()

    def test_output_and_status_with_and_without_the_wait(self):
        for arguments, prompt in ((["-e"], False), ([], True)):
            with self.subTest(arguments=arguments):
                status, output = self.run_program(arguments)
                self.assertEqual(
                    output, harness.expected(prompt=prompt, crlf=True), self.last_errors
                )
                self.assertEqual(status, 0)


if __name__ == "__main__":
    harness.main()
