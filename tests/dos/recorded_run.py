# SPDX-License-Identifier: MIT
"""The run that the build records from the portable sources for
GHTITLE.COM (ghtitle_run.inc, nasm source): the read size, the switch and
every text in DOS's CR LF, each as the fixtures promise, so that a change
in the sources shows here as what it is, before it shows in a run."""

import ast
import re
import unittest
from pathlib import Path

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


if __name__ == "__main__":
    harness.main()
