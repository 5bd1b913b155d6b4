# SPDX-License-Identifier: MIT
"""The release's checksums and its source archive: SHA256SUMS must cover
every other file of dist/ but its signature, and verify; the source
archive, unpacked with no git beside it, must pass the whole of
scripts/test, every preset and the packages' own tests included, and so
make its own packages, named and dated by the commit it holds."""

import os
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

import harness

VERSION = os.environ.get("GHTITLE_VERSION", "")


class Checksums(unittest.TestCase):
    def test_sha256sums_lists_every_other_file_and_verifies(self):
        harness.require("sha256sum")
        sums = Path(harness.build_path("GHTITLE_SHA256SUMS"))
        listed = [line.split("  ", 1)[1] for line in sums.read_text(encoding="ascii").splitlines()]
        others = sorted(path.name for path in sums.parent.iterdir() if path.name not in (sums.name, "SHA256SUMS.asc", "ghtitle-release-key.asc"))
        self.assertEqual(listed, others)
        result = subprocess.run(["sha256sum", "--check", "--strict", sums.name], cwd=sums.parent,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class SourceArchive(unittest.TestCase):
    def test_unpacked_archive_passes_every_preset_and_packages_itself(self):
        harness.require("unzip")
        archive = harness.build_path("GHTITLE_SOURCE_ZIP")
        with zipfile.ZipFile(archive) as source:
            names = source.namelist()
        top = f"ghtitle-{VERSION}/"
        self.assertEqual([name for name in names if not name.startswith(top)], [], "all in one folder")
        self.assertIn(top + "scripts/test", names)
        self.assertEqual([name for name in names if "/.git/" in name], [])

        with tempfile.TemporaryDirectory(prefix="ghtitle-source-") as folder:
            # Open to all, as a checkout is: the inner reproducible test runs
            # scripts/package as another user from a copy inside the build.
            os.chmod(folder, 0o755)
            subprocess.run(["unzip", "-q", archive, "-d", folder], check=True, timeout=60)
            tree = Path(folder, top)
            # git archive wrote the commit's time and id in.
            time = (tree / "cmake/commit-time").read_text(encoding="ascii").splitlines()[-1]
            commit = (tree / "cmake/commit").read_text(encoding="ascii").splitlines()[-1]
            self.assertRegex(time, r"^\d+$")
            self.assertRegex(commit, r"^[0-9a-f]{40}$")
            # git looks for no repository above the folder, in case the
            # temporary folder lies inside one.  GHTITLE_SOURCE_ARCHIVE_RUN
            # leaves this test out of the inner run's packages preset, which
            # would otherwise start this run again inside itself.
            env = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
            result = subprocess.run(["scripts/test"], cwd=tree, stdin=subprocess.DEVNULL, capture_output=True,
                                    text=True, timeout=3500,
                                    env={**env, "GIT_CEILING_DIRECTORIES": folder, "GHTITLE_SOURCE_ARCHIVE_RUN": "1"})
            self.assertEqual(result.returncode, 0, result.stdout[-6000:] + result.stderr[-6000:])
            # Every preset ran, the packages' tests among them.
            for preset in ("release", "packages"):
                self.assertIn(f"== {preset}\n", result.stdout)
            record = (tree / "dist" / f"ghtitle-{VERSION}-buildinfo.txt").read_text(encoding="utf-8")
            self.assertIn(f"\nCommit: {commit}\n", record)
            self.assertIn(f"\nSource-Date-Epoch: {time}\n", record)


if __name__ == "__main__":
    harness.main()
