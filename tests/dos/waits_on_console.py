# SPDX-License-Identifier: MIT
"""GHTITLE.COM without -e and with the console as standard input waits for
Enter, with everything up to the prompt already written out."""

import time
import unittest


import dosbox
import harness

# How long the program has to pass the prompt before the emulator is
# stopped.  Too short a time shows as a part of the prompt's bytes, never as
# a pass, and earns a longer second try.
SETTLE_TIMES = (2, 10)


class WaitsForEnter(unittest.TestCase):
    def test_still_waiting_when_stopped(self):
        rows_1_to_13 = harness.until_wait(crlf=True)
        for settle in SETTLE_TIMES:
            drive = dosbox.Drive(dosbox.program_files())
            try:
                drive.start(["echo started > STARTED.TXT", "GHTITLE > OUT.TXT",
                             "echo ended > ENDED.TXT"])
                drive.wait_for("STARTED.TXT")
                time.sleep(settle)
                drive.stop()
                written = drive.read("OUT.TXT")
                ended = drive.exists("ENDED.TXT")
            finally:
                drive.cleanup()
            if written != rows_1_to_13 and rows_1_to_13.startswith(written):
                continue
            break
        self.assertFalse(ended, "the program did not wait")
        self.assertEqual(written, rows_1_to_13)


if __name__ == "__main__":
    harness.main()
