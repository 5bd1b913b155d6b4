"""The bytes on standard output, and which arguments skip the wait."""

import subprocess
import unittest

import harness

GHTITLE = harness.program()


def run(*arguments):
    return subprocess.run([GHTITLE, *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=10)


class OutputMatchesFixture(unittest.TestCase):
    def test_argument_decides_prompt(self):
        # Only an exact "-e" in first place skips the prompt and the read.
        cases = [
            ((), True),
            (("-e",), False),
            (("-E",), True),
            (("-ex",), True),
            (("-e1",), True),
            (("e",), True),
            (("/e",), True),
            (("",), True),
            (("-",), True),
            (("x", "-e"), True),
            (("-e", "x"), False),
            (("-e", "-e"), False),
        ]
        for arguments, prompt in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.stdout, harness.expected(prompt=prompt))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")

    def test_output_ends_with_notice_and_no_line_feed(self):
        self.assertTrue(run("-e").stdout.endswith(b"PLEASE WAIT \x1b[m"))


if __name__ == "__main__":
    harness.main()
