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
        cls.drive = dosbox.Drive(
            {
                **dosbox.program_files(),
                NO_INPUT: b"",
                TYPED_AHEAD: b"typed ahead\r\n",
            }
        )
        cls.free_bytes = dosbox.floppy_with_one_free_cluster(cls.drive.path / "FULL.IMG")
        cases = [dosbox.Case(f"GHTITLE{tail} < {stdin} > OUT.TXT") for _, tail, stdin, _ in CASES]
        # A full disk is the write failure DOS programs meet in practice.
        cases.append(
            dosbox.Case("GHTITLE -e > A:\\OUT.TXT", after=("copy A:\\OUT.TXT OUT.TXT > NUL",))
        )
        *cls.outcomes, cls.full_disk = dosbox.run_cases(
            cls.drive,
            cases,
            keep=["OUT.TXT"],
            mounts=[f'imgmount a "{cls.drive.path / "FULL.IMG"}" -t floppy'],
        )

    @classmethod
    def tearDownClass(cls):
        cls.drive.cleanup()

    def test_output_matches_table_with_crlf(self):
        for outcome, (name, tail, stdin, prompt) in zip(self.outcomes, CASES):
            with self.subTest(name, tail=tail, stdin=stdin):
                self.assertEqual(
                    outcome.read("OUT.TXT"), harness.expected(prompt=prompt, crlf=True)
                )

    def test_exit_status_is_zero_when_all_was_written(self):
        for outcome, (name, *_) in zip(self.outcomes, CASES):
            with self.subTest(name):
                self.assertEqual(outcome.status, 0)

    def test_full_disk_gives_status_one(self):
        self.assertEqual(self.full_disk.status, harness.STATUS_WRITE_FAILED)
        self.assertEqual(
            self.full_disk.read("OUT.TXT"),
            harness.expected(prompt=False, crlf=True)[: self.free_bytes],
        )


if __name__ == "__main__":
    harness.main()
