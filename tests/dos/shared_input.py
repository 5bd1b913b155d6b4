# SPDX-License-Identifier: MIT
"""The one read, as the next program sees it: READPOS.COM runs GHTITLE.COM
with an open data file as its standard input, as a launcher would, and saves
how far GHTITLE read that file.  DOS leaves what a read did not take for
whoever reads the same open file next, so the count of the read matters."""

import unittest

import dosbox
import harness

# Several times what the one read may take, so that a longer read shows.
DATA = b"typed ahead\r\n" * (4 * harness.READ_SIZE // 13 + 1)
SHORT = b"y\r\n"
FILES = {"DATA.TXT": DATA, "SHORT.TXT": SHORT}

# (name, command tail, data file, whether it reads)
CASES = [
    ("one_read_of_the_read_size", "", "DATA.TXT", True),
    ("no_read_with_the_switch", " -e", "DATA.TXT", False),
    ("switch_in_second_place", " x -e", "DATA.TXT", True),
    ("quoted_switch", ' "-e"', "DATA.TXT", False),
    ("shorter_file_read_to_its_end", "", "SHORT.TXT", True),
]


class SharedInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.drive = dosbox.Drive({**dosbox.program_files(READPOS="READPOS"), **FILES})
        cls.outcomes = dosbox.run_cases(
            cls.drive,
            [
                dosbox.Case(f"READPOS{tail} > OUT.TXT", before=(f"copy {data} SHARED.TXT > NUL",))
                for _, tail, data, _ in CASES
            ],
            keep=["OUT.TXT", "POS.BIN"],
        )

    @classmethod
    def tearDownClass(cls):
        cls.drive.cleanup()

    def test_position_after_the_run(self):
        read_size = harness.READ_SIZE
        self.assertGreater(len(DATA), read_size)
        for outcome, (name, tail, data, reads) in zip(self.outcomes, CASES):
            position = min(len(FILES[data]), read_size) if reads else 0
            with self.subTest(name, tail=tail):
                self.assertEqual(outcome.status, 0, "READPOS could not run GHTITLE")
                self.assertEqual(int.from_bytes(outcome.read("POS.BIN"), "little"), position)
                self.assertEqual(outcome.read("OUT.TXT"), harness.expected(prompt=reads, crlf=True))


if __name__ == "__main__":
    harness.main()
