# SPDX-License-Identifier: MIT
"""That a program file is the static one its toolchain promises: no dynamic
loader or shared library, machine code for the build's processor, and the
C library the toolchain names.  A build that quietly fell back to the build
machine's own glibc, as a command-line linker flag once made it do, still
runs and passes every other test; it fails here.  The built program and
the installed copy are both held to it."""

import os
import re
import subprocess
from pathlib import Path

import harness

# How readelf names each processor the toolchains build for.
MACHINES = {"x86_64": "X86-64", "aarch64": "AArch64"}

# Every glibc program carries the library's version names: the symbol
# versions a dynamic one asks for, GLIBC_PRIVATE and GLIBC_TUNABLES in a
# static one.  musl has no such names.
GLIBC_MARKER = b"GLIBC_"

# glibc's static start-up alone is some 700 KB; musl's leaves the program
# at about 14 KB, and the budget catches a stray stdio or iostream too.
SIZE_BUDGET = {"musl": 32 * 1024}


def static_libc():
    """The C library the build's toolchain links statically, if it names
    one; a build with the system's own compiler names none."""
    return os.environ.get("GHTITLE_STATIC_LIBC")


def assert_static(test, path):
    """Fails the test unless the program at path is what the toolchain
    promises."""
    libc = static_libc()
    readelf = os.environ.get("READELF") or "readelf"
    harness.require(readelf)
    headers = subprocess.run([readelf, "--file-header", "--program-headers", "--wide", path],
                             capture_output=True, text=True, check=True, timeout=30).stdout
    segments = set(re.findall(r"^\s+([A-Z_]+)\s+0x", headers, re.MULTILINE))
    test.assertIn("LOAD", segments, headers)
    test.assertFalse(segments & {"INTERP", "DYNAMIC"}, "linked dynamically:\n" + headers)
    machine = os.environ["GHTITLE_MACHINE"]
    test.assertRegex(headers, rf"Machine:\s+.*{MACHINES[machine]}")
    data = Path(path).read_bytes()
    # The marker is looked for in a glibc build too, so that a change of
    # glibc's that dropped it would show here rather than let any build pass.
    test.assertEqual(GLIBC_MARKER in data, libc == "glibc",
                     f"glibc version names found or missing in a {libc} build")
    if libc in SIZE_BUDGET:
        test.assertLessEqual(len(data), SIZE_BUDGET[libc])
