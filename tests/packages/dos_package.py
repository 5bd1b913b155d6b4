# SPDX-License-Identifier: MIT
"""The FreeDOS package: its layout and 8.3 names, the LSM file, DOS text
files, and GHTITLE.COM run from the unpacked package in DOSBox."""

import os
import re
import subprocess
import unittest
import zipfile
from pathlib import Path

import dosbox
import harness

VERSION = os.environ.get("GHTITLE_VERSION", "")
DESCRIPTION = os.environ.get("GHTITLE_DESCRIPTION", "")

FILES = {
    "APPINFO/GHTITLE.LSM",
    "BIN/GHTITLE.COM",
    "DOC/GHTITLE/README.TXT",
    "DOC/GHTITLE/LICENSE.TXT",
    "DOC/GHTITLE/EXAMPLE.BAT",
    "SOURCE/GHTITLE/SOURCES.ZIP",
}
TEXT_FILES = FILES - {"BIN/GHTITLE.COM", "SOURCE/GHTITLE/SOURCES.ZIP"}

# Upper case, at most eight characters and an extension of at most three.
SHORT_NAME = re.compile(r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?")


class PackageLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(harness.build_path("GHTITLE_DOS_ZIP"))

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()

    def test_layout_and_short_names(self):
        names = self.zip.namelist()
        self.assertEqual({name for name in names if not name.endswith("/")}, FILES)
        for name in names:
            for part in name.rstrip("/").split("/"):
                with self.subTest(name=name, part=part):
                    self.assertRegex(part, rf"^{SHORT_NAME.pattern}$")
        self.assertIsNone(self.zip.testzip())

    def test_the_program_is_the_dos_build(self):
        built = Path(harness.build_path("GHTITLE_DOS_COM")).read_bytes()
        self.assertEqual(self.zip.read("BIN/GHTITLE.COM"), built)

    def test_named_as_freedos_names_packages_with_the_source_archive(self):
        self.assertEqual(Path(self.zip.filename).name, "GHTITLE.ZIP")
        archive = Path(harness.build_path("GHTITLE_SOURCE_ZIP")).read_bytes()
        self.assertEqual(self.zip.read("SOURCE/GHTITLE/SOURCES.ZIP"), archive)

    def test_text_files_are_dos_text(self):
        for name in sorted(TEXT_FILES):
            with self.subTest(name):
                lines = harness.crlf_lines(self, self.zip.read(name), name)
                self.assertTrue(lines and lines[0].strip())
        licence = harness.text_mode(
            (harness.SOURCE / "LICENSE").read_bytes().replace(b"\r\n", b"\n")
        )
        self.assertEqual(self.zip.read("DOC/GHTITLE/LICENSE.TXT"), licence)

    def test_lsm_fields(self):
        lines = harness.crlf_lines(self, self.zip.read("APPINFO/GHTITLE.LSM"), "GHTITLE.LSM")
        self.assertEqual((lines[0], lines[-1]), ("Begin3", "End"))
        fields = {}
        for line in lines[1:-1]:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
        self.assertEqual(fields.get("Title"), "ghtitle")
        self.assertEqual(fields.get("Version"), VERSION)
        self.assertRegex(fields.get("Entered-date", ""), r"^\d{4}-\d\d-\d\d$")
        self.assertEqual(fields.get("Description"), DESCRIPTION)
        self.assertEqual(fields.get("Author"), "The ghtitle developers")
        self.assertEqual(fields.get("Copying-policy"), "MIT")


class RunsFromThePackage(unittest.TestCase):
    """The unpacked package as DOS sees it: its program run by its path."""

    @classmethod
    def setUpClass(cls):
        harness.require("unzip")
        cls.drive = dosbox.Drive({"EMPTY.TXT": b""})
        subprocess.run(
            ["unzip", "-q", harness.build_path("GHTITLE_DOS_ZIP"), "-d", cls.drive.path],
            check=True,
            timeout=60,
        )
        lines = [
            "BIN\\GHTITLE.COM -e > NOWAIT.TXT",
            *dosbox.status_lines("NOWAITST.TXT"),
            "BIN\\GHTITLE.COM < EMPTY.TXT > WAIT.TXT",
            *dosbox.status_lines("WAITST.TXT"),
        ]
        cls.drive.run(lines)

    @classmethod
    def tearDownClass(cls):
        cls.drive.cleanup()

    def test_output_and_status_with_and_without_the_wait(self):
        for name, prompt in (("NOWAIT", False), ("WAIT", True)):
            with self.subTest(name, prompt=prompt):
                self.assertEqual(
                    self.drive.read(f"{name}.TXT"), harness.expected(prompt=prompt, crlf=True)
                )
                self.assertEqual(dosbox.read_status(self.drive.path, f"{name}ST.TXT"), 0)


if __name__ == "__main__":
    harness.main()
