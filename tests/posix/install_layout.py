# SPDX-License-Identifier: MIT
"""What `cmake --install` puts where, and that the manual page is well formed."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

# The shared helpers, also when the script runs on its own.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "lib"))

import harness
from executable_linkage import assert_static, static_libc


class InstallLayout(unittest.TestCase):
    def test_program_and_manual_page(self):
        build = harness.program("GHTITLE_BUILD_DIR")
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                           check=True, capture_output=True, timeout=60)
            program = os.path.join(prefix, "bin", "ghtitle")
            manual = os.path.join(prefix, "share", "man", "man6", "ghtitle.6")
            self.assertTrue(os.access(program, os.X_OK))
            result = subprocess.run(harness.command("-e", path=program), capture_output=True,
                                    timeout=10)
            self.assertEqual(result.stdout, harness.expected(prompt=False))
            if static_libc():
                assert_static(self, program)
            harness.require("groff")
            lint = subprocess.run(["groff", "-man", "-ww", "-z", manual],
                                  capture_output=True, text=True, timeout=30)
            self.assertEqual(lint.stderr, "")
            self.assertIn(".SH EXIT STATUS", open(manual, encoding="ascii").read())


if __name__ == "__main__":
    harness.main()
