# SPDX-License-Identifier: MIT
"""The run that the build records from the portable sources for
GHTITLE.COM (ghtitle_run.inc, nasm source): the read size, the switch and
every text in DOS's CR LF, each as the fixtures promise, so that a change
in the sources shows here as what it is, before it shows in a run; and the
sequence's decision for every argument case, which the .COM replays by a
rule of its own, held to the table and to that rule."""

import ast
import re
import subprocess
import unittest
from pathlib import Path

import dos_image
import dos_run
import harness

# A text's length word and its bytes, as the recording writes them.
TEXT = re.compile(r"^\s*dw (\d+)\s*\n\s*db (.*)$", re.MULTILINE)


def data(operands):
    """The bytes of a db line's operands: quoted strings and numbers."""
    found = b""
    for operand in re.findall(r'"[^"]*"|\d+', operands):
        found += (
            ast.literal_eval(operand).encode("ascii")
            if operand.startswith('"')
            else bytes([int(operand)])
        )
    return found


class RecordedRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = Path(harness.build_path("GHTITLE_RUN_INCLUDE")).read_text(encoding="ascii")

    def test_read_size_and_switch(self):
        read_size = re.search(r"^WAIT_READ_SIZE equ (\d+)", self.text, re.MULTILINE)
        self.assertEqual(int(read_size[1]) if read_size else None, harness.READ_SIZE)
        switch = re.search(r"^no_wait_switch:.*\n\s*db (.*)$", self.text, re.MULTILINE)
        self.assertEqual(data(switch[1]) if switch else None, harness.SWITCH.encode("ascii"))

    def test_texts_in_order_with_their_lengths(self):
        texts = [(int(length), data(operands)) for length, operands in TEXT.findall(self.text)]
        self.assertEqual(
            [length for length, _ in texts], [len(text) for _, text in texts], "each length word"
        )
        self.assertEqual([text for _, text in texts], harness.texts(crlf=True))


class ArgumentCases(unittest.TestCase):
    def test_the_sequence_decides_each_case_as_the_table_and_the_com_do(self):
        # The .COM holds no copy of the sequence's decision: it splits its
        # command tail and compares the first argument with the recorded
        # switch.  Were the sequence to decide otherwise for any case, the
        # .COM would quietly differ from every other platform's program.
        record_run = harness.build_path("RECORD_RUN")
        room = dos_image.symbols()["TAIL_ROOM"]
        answers = {b"waits\n": True, b"skips\n": False}
        for arguments, prompt in harness.ARGUMENT_CASES:
            with self.subTest(arguments=arguments):
                result = subprocess.run(
                    [record_run, "--arguments", *(each.encode() for each in arguments)],
                    capture_output=True,
                    timeout=harness.TIMEOUT,
                )
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertIn(result.stdout, answers)
                self.assertEqual(answers[result.stdout], prompt, "the table")
                if dos_run.carried(arguments, room):
                    tail = dos_run.quoted_tail(arguments)
                    self.assertEqual(
                        answers[result.stdout], dos_run.waits(tail, room), "the .COM's rule"
                    )


if __name__ == "__main__":
    harness.main()
