# SPDX-License-Identifier: MIT
"""The one read, as the next program sees it: READPOS.COM runs GHTITLE.COM
with an open data file as its standard input, as a launcher would, and saves
how far GHTITLE read that file.  DOS leaves what a read did not take for
whoever reads the same open file next, so the count of the read matters."""

import unittest


import dosbox
import harness

# More than any one read could take, so that a longer read shows.
DATA = b"typed ahead\r\n" * 200
SHORT = b"y\r\n"

# (name, command tail, data, whether it reads)
CASES = [
    ("one_read_of_the_read_size", "", DATA, True),
    ("no_read_with_the_switch", " -e", DATA, False),
    ("switch_in_second_place", " x -e", DATA, True),
    ("quoted_switch", ' "-e"', DATA, False),
    ("shorter_file_read_to_its_end", "", SHORT, True),
]


class SharedInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.drive = dosbox.Drive(dosbox.program_files(READPOS="READPOS"))
        lines = []
        for number, (_, tail, data, _) in enumerate(CASES):
            (cls.drive.path / f"DATA{number}.TXT").write_bytes(data)
            lines += [f"copy DATA{number}.TXT SHARED.TXT > NUL",
                      f"READPOS{tail} > OUT{number}.TXT", f"ren POS.BIN POS{number}.BIN"]
            lines += dosbox.status_lines(f"STATUS{number}.TXT")
        cls.drive.run(lines)

    @classmethod
    def tearDownClass(cls):
        cls.drive.cleanup()

    def test_position_after_the_run(self):
        read_size = harness.READ_SIZE
        self.assertGreater(len(DATA), read_size)
        for number, (name, tail, data, reads) in enumerate(CASES):
            position = min(len(data), read_size) if reads else 0
            with self.subTest(name, tail=tail):
                self.assertEqual(dosbox.read_status(self.drive.path, f"STATUS{number}.TXT"), 0,
                                 "READPOS could not run GHTITLE")
                self.assertEqual(int.from_bytes(self.drive.read(f"POS{number}.BIN"), "little"), position)
                self.assertEqual(self.drive.read(f"OUT{number}.TXT"),
                                 harness.expected(prompt=reads, crlf=True))


if __name__ == "__main__":
    harness.main()
