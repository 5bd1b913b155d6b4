# SPDX-License-Identifier: MIT
"""GHTITLE.COM without -e and with the console as standard input waits for
Enter, with everything up to the prompt already written out: WAITREAD.COM
(tests/dos/waitread.asm) runs it, sees its read of the console begin,
presses Enter only then, and notes whether the read came back first."""

import unittest

import dosbox
import harness


class WaitsForEnter(unittest.TestCase):
    def test_waits_for_enter_after_the_prompt(self):
        drive = dosbox.Drive(dosbox.program_files(WAITREAD="WAITREAD"))
        self.addCleanup(drive.cleanup)
        (outcome,) = dosbox.run_cases(
            drive, [dosbox.Case("WAITREAD > OUT.TXT")], keep=["OUT.TXT", "WAIT.BIN"]
        )
        self.assertEqual(outcome.status, 0, "WAITREAD could not run GHTITLE")
        report = outcome.read("WAIT.BIN")
        began, written, returned, pressed_first = (
            int.from_bytes(report[at : at + 2], "little") for at in range(0, 8, 2)
        )
        self.assertEqual(began, 1, "the program never read its standard input")
        self.assertEqual(
            written, len(harness.until_wait(crlf=True)), "what it had written when the read began"
        )
        self.assertEqual((returned, pressed_first), (1, 1), "the read came back before Enter")
        self.assertEqual(outcome.read("OUT.TXT"), harness.expected(crlf=True))


if __name__ == "__main__":
    harness.main()
