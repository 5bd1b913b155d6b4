# SPDX-License-Identifier: MIT
"""The release's other two files: SHA256SUMS, which must cover every file in
dist/ and verify, and the source archive, which unpacked, with no git
beside it, must build and pass the release preset's test command."""

import os
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

import harness  # noqa: E402

VERSION = os.environ.get("GHTITLE_VERSION", "")


class Checksums(unittest.TestCase):
    def test_sha256sums_lists_every_other_file_and_verifies(self):
        harness.require("sha256sum")
        sums = Path(harness.build_path("GHTITLE_SHA256SUMS"))
        listed = [line.split("  ", 1)[1] for line in sums.read_text(encoding="ascii").splitlines()]
        others = sorted(path.name for path in sums.parent.iterdir() if path != sums)
        self.assertEqual(listed, others)
        result = subprocess.run(["sha256sum", "--check", "--strict", sums.name], cwd=sums.parent,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class SourceArchive(unittest.TestCase):
    def test_unpacked_archive_builds_and_passes_the_release_tests(self):
        harness.require("unzip")
        archive = harness.build_path("GHTITLE_SOURCE_ZIP")
        with zipfile.ZipFile(archive) as source:
            names = source.namelist()
        top = f"ghtitle-{VERSION}/"
        self.assertEqual([name for name in names if not name.startswith(top)], [], "all in one folder")
        self.assertIn(top + "scripts/test", names)
        self.assertEqual([name for name in names if "/.git/" in name], [])

        with tempfile.TemporaryDirectory(prefix="ghtitle-source-") as folder:
            subprocess.run(["unzip", "-q", archive, "-d", folder], check=True, timeout=60)
            # git looks for no repository above the folder, in case the
            # temporary folder lies inside one.
            result = subprocess.run(["scripts/test", "release"], cwd=Path(folder, top),
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=1200,
                                    env={**os.environ, "GIT_CEILING_DIRECTORIES": folder})
            self.assertEqual(result.returncode, 0, result.stdout[-6000:] + result.stderr[-6000:])
            # Packages, though, come from a commit, which an archive lacks.
            refused = subprocess.run(["scripts/package"], cwd=Path(folder, top), stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, timeout=120,
                                     env={**os.environ, "GIT_CEILING_DIRECTORIES": folder})
            self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
            self.assertIn("not a git checkout", refused.stderr)


if __name__ == "__main__":
    harness.main()
