"""What `cmake --install` puts where, and that the manual page is well formed."""

import os
import subprocess
import tempfile
import unittest

import harness


class InstallLayout(unittest.TestCase):
    def test_program_and_manual_page(self):
        build = os.environ["GHTITLE_BUILD_DIR"]
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                           check=True, capture_output=True, timeout=60)
            program = os.path.join(prefix, "bin", "ghtitle")
            manual = os.path.join(prefix, "share", "man", "man6", "ghtitle.6")
            self.assertTrue(os.access(program, os.X_OK))
            result = subprocess.run([program, "-e"], capture_output=True, timeout=10)
            self.assertEqual(result.stdout, harness.expected(prompt=False))
            harness.require("groff")
            lint = subprocess.run(["groff", "-man", "-ww", "-z", manual],
                                  capture_output=True, text=True, timeout=30)
            self.assertEqual(lint.stderr, "")
            self.assertIn(".SH EXIT STATUS", open(manual, encoding="ascii").read())


if __name__ == "__main__":
    harness.main()
