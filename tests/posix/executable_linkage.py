# SPDX-License-Identifier: MIT
"""That the built program is the static one its toolchain promises
(tests/lib/elf.py says what that is)."""

import unittest

import elf
import harness


class ExecutableLinkage(unittest.TestCase):
    def test_built_program(self):
        if not elf.static_build():
            harness.unavailable("the build is not the musl toolchain's")
        elf.assert_static(self, harness.program())


if __name__ == "__main__":
    harness.main()
