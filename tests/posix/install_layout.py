# SPDX-License-Identifier: MIT
"""What `cmake --install` puts where: the program and its manual page, in
the install directories the build was configured with, and nothing else."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import elf
import harness


class InstallLayout(unittest.TestCase):
    def test_program_and_manual_page(self):
        build = harness.build_path("GHTITLE_BUILD_DIR")
        # Absolute paths, from the prefix and the install directories as
        # configured (a packager's -DCMAKE_INSTALL_BINDIR=games among them),
        # so the install goes under DESTDIR as a package build's does.
        bindir = harness.build_path("GHTITLE_INSTALL_BINDIR")
        mandir = harness.build_path("GHTITLE_INSTALL_MANDIR")
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(
                ["cmake", "--install", build],
                env={**os.environ, "DESTDIR": root},
                check=True,
                capture_output=True,
                timeout=60,
            )
            installed = {
                "/" + str(path.relative_to(root))
                for path in Path(root).rglob("*")
                if not path.is_dir()
            }
            program = os.path.join(bindir, "ghtitle")
            self.assertEqual(installed, {program, os.path.join(mandir, "man6", "ghtitle.6")})
            program = root + program
            self.assertTrue(os.access(program, os.X_OK))
            result = subprocess.run(
                harness.command("-e", path=program), capture_output=True, timeout=harness.TIMEOUT
            )
            self.assertEqual(result.stdout, harness.expected(prompt=False))
            if elf.static_build():
                elf.assert_static(self, program)


if __name__ == "__main__":
    harness.main()
