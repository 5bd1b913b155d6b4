# SPDX-License-Identifier: MIT
"""What ghtitle.exe asks of the system that loads it: a 64-bit console
program that needs no DLL beyond those every Windows system has; and what
it tells of itself: the project's version, with no symbols or debugging
information left in it."""

import os
import re
import subprocess
import unittest

import harness
import licence

# The system's own: Win32 itself and the C runtime that ships with Windows.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}


def project_version():
    """The version that project() in CMakeLists.txt gives, its only place."""
    text = (harness.SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(\w+ VERSION ([0-9.]+)\b", text, re.MULTILINE)
    if match is None:
        raise ValueError("CMakeLists.txt: no project() with a VERSION")
    return match[1]


class Executable(unittest.TestCase):
    def setUp(self):
        objdump = os.environ.get("OBJDUMP") or "objdump"
        harness.require(objdump)
        self.headers = subprocess.run(
            [objdump, "-p", harness.program()],
            capture_output=True,
            text=True,
            check=True,
            timeout=60,
        ).stdout

    def test_imports_only_system_dlls(self):
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", self.headers)}
        self.assertIn("kernel32.dll", imported)
        self.assertLessEqual(imported, SYSTEM_DLLS)

    def test_is_a_64_bit_console_program(self):
        self.assertRegex(self.headers, r"file format pei-x86-64")
        self.assertRegex(self.headers, r"Subsystem\s+00000003\s+\(Windows CUI\)")

    def test_is_stripped(self):
        for flag in ("symbols stripped", "debugging information removed"):
            with self.subTest(flag):
                self.assertIn(flag, self.headers)

    def test_image_version_and_version_resource_are_the_projects(self):
        version = project_version()
        major, minor, *_ = [*version.split("."), "0"]
        self.assertRegex(self.headers, rf"MajorImageVersion\s+{major}\n")
        self.assertRegex(self.headers, rf"MinorImageVersion\s+{minor}\n")
        # windres reads the resource back out of the program as a script.
        windres = os.environ.get("WINDRES") or "windres"
        harness.require(windres)
        script = subprocess.run(
            [windres, "-i", harness.program(), "-O", "rc"],
            capture_output=True,
            text=True,
            check=True,
            timeout=60,
        ).stdout
        # The four numbers of each, as windres writes them back.
        numbers = ", ".join((version.split(".") + ["0"] * 4)[:4])
        fixed = dict(re.findall(r"^ *(FILEVERSION|PRODUCTVERSION) (.*)$", script, re.MULTILINE))
        values = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', script))
        for name, found, expected in (
            ("FILEVERSION", fixed, numbers),
            ("PRODUCTVERSION", fixed, numbers),
            ("FileVersion", values, version),
            ("ProductVersion", values, version),
            # The holder and years of LICENSE, their one home.
            ("CompanyName", values, licence.copyright().holder),
            ("LegalCopyright", values, f"Copyright {licence.copyright()}"),
        ):
            with self.subTest(name):
                self.assertEqual(found.get(name), expected)
        self.assertEqual(values.get("OriginalFilename"), "ghtitle.exe")
        self.assertTrue(values.get("FileDescription"), "a blank description in the file's details")


if __name__ == "__main__":
    harness.main()
