# SPDX-License-Identifier: MIT
"""GHTITLE.COM in DOSBox: its bytes with DOS line endings, the arguments as
DOS hands them over in the command tail, and the exit status."""

import unittest


import dosbox
import harness

NO_INPUT = "EMPTY.TXT"
TYPED_AHEAD = "TYPED.TXT"
# The full disk has one cluster free: the write that crosses it, the
# eleventh of a run with -e, is the one that comes back short.  The writes
# after it find the disk completely full, which DOSBox 0.74 reports as a
# success, a fault of its own that no test here relies on.

# (name, command tail, standard input, prompt expected).  The tail goes to
# the program as written here, quotes and leading blanks included.
CASES = [
    ("no_wait_switch", " -e", TYPED_AHEAD, False),
    ("input_at_its_end", "", NO_INPUT, True),
    ("input_with_data", "", TYPED_AHEAD, True),
    ("upper_case_switch", " -E", NO_INPUT, True),
    ("switch_in_second_place", " x -e", NO_INPUT, True),
    ("switch_then_more", " -e x", TYPED_AHEAD, False),
    ("leading_blanks", "    -e", TYPED_AHEAD, False),
    ("leading_tab", "\t-e", TYPED_AHEAD, False),
    ("quoted_switch", ' "-e"', TYPED_AHEAD, False),
    ("quoted_blank_joins", ' "-e x"', NO_INPUT, True),
]


class RunsInDosbox(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.drive = dosbox.Drive({
            **dosbox.program_files(),
            NO_INPUT: b"",
            TYPED_AHEAD: b"typed ahead\r\n",
        })
        cls.free_bytes = dosbox.floppy_with_one_free_cluster(cls.drive.path / "FULL.IMG")
        lines = []
        for number, (_, tail, stdin, _) in enumerate(CASES):
            lines.append(f"GHTITLE{tail} < {stdin} > OUT{number}.TXT")
            lines += dosbox.status_lines(f"STATUS{number}.TXT")
        # A full disk is the write failure DOS programs meet in practice.
        lines.append("GHTITLE -e > A:\\OUT.TXT")
        lines += dosbox.status_lines("STATFULL.TXT")
        lines.append("copy A:\\OUT.TXT FULL.TXT > NUL")
        cls.drive.run(lines, mounts=[f'imgmount a "{cls.drive.path / "FULL.IMG"}" -t floppy'])

    @classmethod
    def tearDownClass(cls):
        cls.drive.cleanup()

    def test_output_matches_table_with_crlf(self):
        for number, (name, tail, stdin, prompt) in enumerate(CASES):
            with self.subTest(name, tail=tail, stdin=stdin):
                self.assertEqual(self.drive.read(f"OUT{number}.TXT"),
                                 harness.expected(prompt=prompt, crlf=True))

    def test_exit_status_is_zero_when_all_was_written(self):
        for number, (name, *_) in enumerate(CASES):
            with self.subTest(name):
                self.assertEqual(dosbox.read_status(self.drive.path, f"STATUS{number}.TXT"), 0)

    def test_full_disk_gives_status_one(self):
        self.assertEqual(dosbox.read_status(self.drive.path, "STATFULL.TXT"), 1)
        self.assertEqual(self.drive.read("FULL.TXT"),
                         harness.expected(prompt=False, crlf=True)[:self.free_bytes])


if __name__ == "__main__":
    harness.main()
