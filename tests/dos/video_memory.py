# SPDX-License-Identifier: MIT
"""The title screen as DOS shows it: DOSBox's text page read back from video
memory after a run, character and attribute of every cell."""

import re
import unittest

import dosbox
import harness
from harness import COLUMNS, ROWS
from terminal import ATTRIBUTES

SEQUENCE = re.compile(rb"\x1b\[([0-9]*)([A-Za-z])")
NORMAL = dosbox.attribute_byte(())
NOTICE = dosbox.attribute_byte({"blink", "reverse"})


def expected_screen(output):
    """The cells that the output makes on a cleared 80 x 25 colour screen, and
    the cursor after it, by the rules of DOSBox's console: ESC [2J clears and
    homes the cursor, and each display attribute holds until ESC [0m."""
    characters = [[" "] * COLUMNS for _ in range(ROWS)]
    attributes = [[NORMAL] * COLUMNS for _ in range(ROWS)]
    row = column = 0
    shown = set()
    position = 0
    while position < len(output):
        sequence = SEQUENCE.match(output, position)
        if sequence:
            parameter, function = int(sequence[1] or 0), sequence[2]
            if function == b"J":
                row = column = 0
            elif parameter == 0:
                shown.clear()
            elif parameter in ATTRIBUTES:
                shown.add(ATTRIBUTES[parameter])
            position = sequence.end()
            continue
        byte = output[position : position + 1]
        if byte == b"\r":
            column = 0
        elif byte == b"\n":
            row += 1
        else:
            characters[row][column] = byte.decode("ascii")
            attributes[row][column] = dosbox.attribute_byte(shown)
            column += 1
        position += 1
    return ["".join(line) for line in characters], attributes, (column, row)


# (name, command tail, standard input, prompt expected, row of the notice:
# each line feed of the run moves a row down, and a line from a file is not
# echoed)
CASES = [
    ("no_wait_switch", " -e", "NUL", False, harness.expected(prompt=False).count(b"\n")),
    ("enter_from_a_file", "", "ENTER.TXT", True, harness.expected(prompt=True).count(b"\n")),
]


class ScreenAsDosShowsIt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.drive = dosbox.Drive(
            {
                **dosbox.program_files(SCRDUMP="SCRDUMP"),
                "ENTER.TXT": b"\r\n",
            }
        )
        cls.screens = [
            dosbox.screen_dump(outcome.read("SCREEN.BIN"))
            for outcome in dosbox.run_cases(
                cls.drive,
                [
                    dosbox.Case(f"GHTITLE{tail} < {stdin}", after=("SCRDUMP",))
                    for _, tail, stdin, *_ in CASES
                ],
                keep=["SCREEN.BIN"],
            )
        ]

    @classmethod
    def tearDownClass(cls):
        cls.drive.cleanup()

    def test_screen_matches_the_texts(self):
        for shown, (name, _, _, prompt, _) in zip(self.screens, CASES):
            with self.subTest(name):
                expected = expected_screen(harness.expected(prompt=prompt, crlf=True))
                self.assertEqual(shown[0], expected[0], "characters")
                self.assertEqual(shown[1], expected[1], "attributes")
                self.assertEqual(shown[2], expected[2], "cursor (column, row)")

    def test_title_and_notice_stand_where_the_layout_puts_them(self):
        title, notice = harness.TITLE, harness.NOTICE
        title_at, notice_at = harness.TITLE_COLUMN, harness.NOTICE_COLUMN
        notice_end = notice_at + len(notice)
        for (characters, attributes, cursor), (name, _, _, _, notice_row) in zip(
            self.screens, CASES
        ):
            with self.subTest(name):
                self.assertEqual(characters[1][title_at : title_at + len(title)], title)
                self.assertEqual(characters[notice_row][notice_at:notice_end], notice)
                for column in range(notice_at, notice_end):
                    self.assertEqual(attributes[notice_row][column], NOTICE, f"column {column}")
                self.assertEqual(attributes[notice_row][notice_at - 1], NORMAL)
                self.assertEqual(attributes[notice_row][notice_end], NORMAL)
                self.assertEqual(
                    cursor, (notice_end, notice_row), "the cursor stands right after the notice"
                )


if __name__ == "__main__":
    harness.main()
