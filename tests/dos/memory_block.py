# SPDX-License-Identifier: MIT
"""GHTITLE.COM in a memory block of a given size, in DOSBox: LAUNCH.COM
leaves it exactly that block and, after the run, walks DOS's chain of memory
control blocks.  Too small a block: the refusal on standard error, nothing
on standard output, errorlevel 8 and the chain whole.  Enough: the run as
ever, and the chain whole."""

import unittest
from pathlib import Path

import dos_image
import dosbox
import harness

# More than the one read takes, so that the read buffer is filled
# whatever the read size.
INPUT = "TYPED.TXT"
TYPED_AHEAD = b"typed ahead\r\n" * (harness.READ_SIZE // 13 + 2)
# A 64 KB segment in paragraphs: the most of a block that a .COM's SP can
# reach, and what DOS gives one when memory allows.
SEGMENT_PARAGRAPHS = 0x1000


class MemoryBlock(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        need = dos_image.memory_need(Path(harness.program()).read_bytes()) // 16
        # (name, paragraphs, enough)
        cls.cases = [
            ("one_paragraph_short", need - 1, False),
            ("the_exact_need", need, True),
            ("a_whole_segment", SEGMENT_PARAGRAPHS, True),
        ]
        cls.drive = dosbox.Drive({**dosbox.program_files(LAUNCH="LAUNCH"), INPUT: TYPED_AHEAD})
        cls.outcomes = dosbox.run_cases(
            cls.drive,
            [
                dosbox.Case(f"LAUNCH {paragraphs} < {INPUT} > OUT.TXT")
                for _, paragraphs, _ in cls.cases
            ],
            keep=["OUT.TXT", "REPORT.BIN", "ERR.TXT"],
        )

    @classmethod
    def tearDownClass(cls):
        cls.drive.cleanup()

    def test_chain_whole_and_the_run_or_the_refusal(self):
        for outcome, (name, paragraphs, enough) in zip(self.outcomes, self.cases):
            with self.subTest(name, paragraphs=paragraphs):
                self.assertEqual(outcome.status, 0, "LAUNCH could not run GHTITLE")
                report = outcome.read("REPORT.BIN")
                whole, blocks, end, end_before, next_untouched, exit_code = (
                    int.from_bytes(report[at : at + 2], "little") for at in range(0, 12, 2)
                )
                self.assertEqual((whole, end), (1, end_before), f"the chain of {blocks} blocks")
                self.assertEqual(next_untouched, 1, "the block after GHTITLE's was written")
                # AH=4Dh: the errorlevel, and 0 for an end through AH=4Ch.
                self.assertEqual(exit_code, 0 if enough else dos_image.MEMORY_STATUS)
                output, errors = outcome.read("OUT.TXT"), outcome.read("ERR.TXT")
                if enough:
                    self.assertEqual((output, errors), (harness.expected(crlf=True), b""))
                else:
                    self.assertEqual((output, errors), (b"", dos_image.MEMORY_REFUSAL))


if __name__ == "__main__":
    harness.main()
