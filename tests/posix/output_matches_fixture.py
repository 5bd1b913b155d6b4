# SPDX-License-Identifier: MIT
"""The bytes on standard output, and which arguments skip the wait."""

import subprocess
import unittest

import harness


def setUpModule():
    harness.require_program()


def run(*arguments):
    return subprocess.run(
        harness.command(*arguments),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=harness.TIMEOUT,
    )


class OutputMatchesFixture(unittest.TestCase):
    def test_argument_decides_prompt(self):
        for arguments, prompt in harness.ARGUMENT_CASES:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.stdout, harness.expected(prompt=prompt))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    harness.main()
