# SPDX-License-Identifier: MIT
"""The release's checksums: SHA256SUMS must cover every other file of
dist/ but its signature, and verify.  What the source archive builds and
tests on a new machine is tests/packages/clean_machine.py's."""

import subprocess
import unittest
from pathlib import Path

import harness


class Checksums(unittest.TestCase):
    def test_sha256sums_lists_every_other_file_and_verifies(self):
        harness.require("sha256sum")
        sums = Path(harness.build_path("GHTITLE_SHA256SUMS"))
        listed = [line.split("  ", 1)[1] for line in sums.read_text(encoding="ascii").splitlines()]
        others = sorted(
            path.name
            for path in sums.parent.iterdir()
            if path.name not in (sums.name, "SHA256SUMS.asc", "ghtitle-release-key.asc")
        )
        self.assertEqual(listed, others)
        result = subprocess.run(
            ["sha256sum", "--check", "--strict", sums.name],
            cwd=sums.parent,
            capture_output=True,
            text=True,
            timeout=60,
        )
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    harness.main()
