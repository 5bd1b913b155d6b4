# SPDX-License-Identifier: MIT
"""The readers of tests/fixtures: each malformed line fails with the file's
name and the line's number and what is wrong there, and the escapes of the
argument tables read as their header says.  A fixture that a reader took
wrongly would hand every test the same wrong expectation, which no run of
the program could show."""

import shutil
import tempfile
import unittest
from pathlib import Path

import harness

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures"

# The readers, by the fixture they read.
READERS = {
    "screen_texts.txt": harness.screen_text_rows,
    "interface.txt": harness.interface,
    "arguments.txt": harness.argument_cases,
    "windows_arguments.txt": lambda path: harness.argument_cases(path, utf16=True),
}

# (fixture, the first line starting with these bytes, its replacement, or
# None to take it out, or APPEND to add the replacement as a last line;
# a word of the fault; whether the fault is in that line rather than in
# the whole file).
APPEND = b""
MALFORMED = [
    ("screen_texts.txt", b"clear_screen ", b'clear_screen 0 "\\e[2J" 1 6', "6 written", True),
    ("screen_texts.txt", b"clear_screen ", b'clear_screen 0 "\\e[2J 1 5', "not a row", True),
    ("screen_texts.txt", b"clear_screen ", b'clear_screen 0 "\\x[2J" 1 5', "not a row", True),
    ("screen_texts.txt", b"clear_screen ", b"clear_screen 0 '\\e[2J' 1 5", "not a row", True),
    ("screen_texts.txt", b"clear_screen ", b'clear screen 0 "\\e[2J" 1 5', "not a row", True),
    ("screen_texts.txt", b"clear_screen ", b'clear_screen 0 "\\e[2J" 1 5 x', "not a row", True),
    ("screen_texts.txt", b"clear_screen ", b'clear_screen 0 "\\e[2J\xc3\xa9" 1 7', "ASCII", True),
    ("screen_texts.txt", b"clear_screen ", b'clear_screen 0 "\te" 1 3', "not a row", True),
    ("screen_texts.txt", b"clear_screen ", b'clear_screen 0 " x" 1 3', "blanks column", True),
    ("screen_texts.txt", b"credits_6 ", b'spacer_line 0 "" 1 1', "differs", True),
    ("screen_texts.txt", b"credits_6 ", None, "fourteen", False),
    ("screen_texts.txt", APPEND, b'spacer_line 1 "" 1 2', "fourteen", False),
    ("screen_texts.txt", b"wait_prompt ", b'wait_promp 0 "" 0 0', "wait_prompt", False),
    ("interface.txt", b"read_size ", b"read_size 512 bytes", "a name and its value", True),
    ("interface.txt", b"read_size ", b"read_size", "a name and its value", True),
    ("interface.txt", b"read_size ", b"read_size 0x200", "not a value", True),
    ("interface.txt", b"read_size ", b"read_size -1", "not a value", True),
    ("interface.txt", b"read_size ", b"read_size \xd9\xa5", "ASCII", True),
    ("interface.txt", b"line_end ", b"line_end CR", "not a value", True),
    ("interface.txt", b"status_run ", b"status_runs 0", "no promise", True),
    ("interface.txt", b"status_run ", b"switch -e", "again", True),
    ("interface.txt", b"status_run ", None, "status_run", False),
    ("arguments.txt", APPEND, b'wait "-e"', "waits or skips", True),
    ("arguments.txt", APPEND, b'Waits "x"', "waits or skips", True),
    ("arguments.txt", APPEND, b' waits "x"', "waits or skips", True),
    ("arguments.txt", APPEND, b'waits\t"x"', "waits or skips", True),
    ("arguments.txt", APPEND, b'waits "x', "never closed", True),
    ("arguments.txt", APPEND, b'waits "x" "y', "never closed", True),
    ("arguments.txt", APPEND, b'waits "x" y "z"', "column 11", True),
    ("arguments.txt", APPEND, b'waits "x""y"', "column 10", True),
    ("arguments.txt", APPEND, b'waits "x",', "column 10", True),
    ("arguments.txt", APPEND, b"waits x", "column 7", True),
    ("arguments.txt", APPEND, b'waits "x"\r', "column 10", True),
    ("arguments.txt", APPEND, b'waits "\\u12"', "four hex digits", True),
    ("arguments.txt", APPEND, b'waits "\\u12g4"', "four hex digits", True),
    ("arguments.txt", APPEND, b'waits "\\u"', "four hex digits", True),
    ("arguments.txt", APPEND, b'waits "x" "\\u002"', "four hex digits", True),
    ("arguments.txt", APPEND, b'waits "\\u0000"', "no argument can hold", True),
    ("arguments.txt", APPEND, b'waits "\\ud800"', "surrogate", True),
    ("arguments.txt", APPEND, b'waits "\\uDFFF"', "surrogate", True),
    ("arguments.txt", APPEND, b'waits "\t"', "control character", True),
    ("arguments.txt", APPEND, b'waits "\xef\xbc\x8de"', "ASCII", True),
    ("arguments.txt", APPEND, b'waits "-e"', "switch", True),
    ("arguments.txt", APPEND, b'waits "-e" "x"', "switch", True),
    ("arguments.txt", APPEND, b'skips "-E"', "switch", True),
    ("arguments.txt", APPEND, b'skips "x" "-e"', "switch", True),
    ("arguments.txt", APPEND, b"skips", "switch", True),
    ("windows_arguments.txt", APPEND, b'waits "\\ud800', "never closed", True),
    ("windows_arguments.txt", APPEND, b'waits "\\ud8"', "four hex digits", True),
    ("windows_arguments.txt", APPEND, b'skips "\\ud800"', "switch", True),
    ("windows_arguments.txt", APPEND, b'waits "x"y', "column 10", True),
]


def edited(lines, start, replacement):
    """The lines with the first that starts with start replaced, taken out
    or (start APPEND) followed by the replacement; and the replaced line's
    number."""
    if start == APPEND:
        return [*lines, replacement], len(lines) + 1
    index = next(number for number, line in enumerate(lines) if line.startswith(start))
    middle = [] if replacement is None else [replacement]
    return [*lines[:index], *middle, *lines[index + 1 :]], index + 1


class FixtureReaders(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="ghtitle-test-"))
        self.addCleanup(shutil.rmtree, self.folder)

    def read(self, name, content):
        """What the fixture's reader makes of this content, in a file of the
        fixture's own name."""
        path = self.folder / name
        path.write_bytes(content)
        return READERS[name](path)

    def test_each_fixture_as_committed_reads(self):
        for name in READERS:
            with self.subTest(name):
                self.read(name, (FIXTURES / name).read_bytes())

    def test_a_malformed_line_names_its_file_line_and_fault(self):
        for name, start, replacement, fault, in_line in MALFORMED:
            lines = (FIXTURES / name).read_bytes().splitlines()
            with self.subTest(name, line=start if replacement is None else replacement):
                changed, number = edited(lines, start, replacement)
                with self.assertRaises(ValueError) as raised:
                    self.read(name, b"\n".join(changed) + b"\n")
                message = str(raised.exception)
                where = f"{name}:{number}: " if in_line else f"{name}: "
                self.assertTrue(message.startswith(where), f"{message!r} is not at {where!r}")
                self.assertIn(fault, message)

    def test_an_empty_argument_table_is_refused(self):
        for name in ("arguments.txt", "windows_arguments.txt"):
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, f"^{name}: no case"):
                    self.read(name, b"# nothing but a comment\n\n")

    def test_escapes_read_as_the_header_says(self):
        # A hex digit's case is no part of the character, and a backslash
        # before anything but u stands for itself.
        cases = [
            (b'waits "\\uFF0De"', False, ("\uff0de",)),
            (b'waits "\\uff0de"', False, ("\uff0de",)),
            (b'waits "\\uFf0D\\u0065"', False, ("\uff0de",)),
            (b'waits "\\u00e9" "\\u00E9"', False, ("\u00e9", "\u00e9")),
            (b'waits "\\\\" "\\e" "\\U0065" "a\\"', False, ("\\\\", "\\e", "\\U0065", "a\\")),
            (b'waits "\\u005cu0065"', False, ("\\u0065",)),
            (b'waits  ""   "x"  ', False, ("", "x")),
            (b"waits", False, ()),
            (b'skips "\\u002de" "\\u002D\\u0065"', False, ("-e", "-e")),
            (b'waits "\\ud800\\uDC00" "\\udfff"', True, ("\ud800\udc00", "\udfff")),
        ]
        for line, utf16, arguments in cases:
            with self.subTest(line=line, utf16=utf16):
                name = "windows_arguments.txt" if utf16 else "arguments.txt"
                self.assertEqual(
                    self.read(name, b"# a case\n" + line + b"\n"),
                    [(arguments, line.startswith(b"waits"))],
                )


if __name__ == "__main__":
    harness.main()
