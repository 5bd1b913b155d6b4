"""The shape of a run as the kernel sees it: one write a text, at most one read."""

import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

# The shared helpers, also when the script runs on its own.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "lib"))

import harness


def setUpModule():
    global GHTITLE
    GHTITLE = harness.program()


def trace(arguments, stdin):
    """The run's reads from descriptor 0 and writes to descriptor 1."""
    with tempfile.NamedTemporaryFile(mode="r") as log:
        result = subprocess.run(
            ["strace", "-qq", "-e", "trace=read,write,readv,writev,pread64,pwrite64",
             "-o", log.name, GHTITLE, *arguments],
            stdin=stdin, stdout=subprocess.PIPE, timeout=20)
        calls = [line for line in log if re.match(r"\w+\([01],", line)]
    return result, calls


class SystemCalls(unittest.TestCase):
    def setUp(self):
        harness.require("strace")

    def test_each_text_is_one_write_and_wait_is_one_read(self):
        for arguments, prompt in (((), True), (("-e",), False)):
            with self.subTest(arguments=arguments), tempfile.TemporaryFile() as stdin:
                stdin.write(b"\n" * 600)
                stdin.seek(0)
                result, calls = trace(arguments, stdin)
                self.assertEqual(result.stdout, harness.expected(prompt=prompt))
                writes = [call for call in calls if call.startswith("write(1,")]
                reads = [call for call in calls if not call.startswith("write(1,")]
                texts = harness.texts(prompt)
                self.assertEqual([int(call.rsplit("=", 1)[1]) for call in writes],
                                 [len(text) for text in texts])
                if prompt:
                    self.assertEqual(len(reads), 1, reads)
                    self.assertRegex(reads[0], r"^read\(0, .*, 512\) += 512$")
                else:
                    self.assertEqual(reads, [])


if __name__ == "__main__":
    harness.main()
