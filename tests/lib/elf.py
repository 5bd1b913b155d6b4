# SPDX-License-Identifier: MIT
"""That a program file is the static one the musl toolchain promises: no
dynamic loader or shared library, machine code for the build's processor,
and musl rather than glibc.  A build that quietly fell back to the build
machine's own glibc, as a command-line linker flag once made it do, still
runs and passes every other test; it fails here.  The built program and
the installed copy are both held to it."""

import os
import re
import subprocess
from pathlib import Path

import architectures
import harness

_ELF_CLASS = {"32": 1, "64": 2}
_ELF_DATA = {"lsb": ("little", 1), "msb": ("big", 2)}

# What the ELF header of each processor's program holds, from the table of
# architectures that the toolchain builds from: processor name (as
# CMAKE_SYSTEM_PROCESSOR spells it) to (e_machine, class, byte order).
# Architectures that share a processor, such as armel and armhf, share
# these fields.
HEADERS = {
    a.processor: (int(a.machine), a.elf_class, a.data) for a in architectures.architectures()
}
# The ABI that each architecture's attributes must hold, by Debian's name,
# with the e_machine that says how to read them: armel and armhf share a
# processor and differ here.
ABIS = {a.arch: (int(a.machine), a.abi) for a in architectures.architectures() if a.abi != "-"}
EM_ARM, EM_MIPS = 40, 8

# Every glibc program carries the library's version names: the symbol
# versions a dynamic one asks for, GLIBC_PRIVATE and GLIBC_TUNABLES in a
# static one.  musl has no such names.
GLIBC_MARKER = b"GLIBC_"

# glibc's static start-up alone is some 700 KB; musl's leaves the program
# at 12 to 22 KB on the architectures built, and the limit catches a stray
# stdio or iostream too.
SIZE_LIMIT = 24 * 1024


def static_build():
    """Whether the build is the musl toolchain's, which names the
    architecture it builds for; one with the system's own compiler is not."""
    return bool(os.environ.get("GHTITLE_ARCH"))


def assert_static(test, path):
    """Fails the test unless the program at path is what the toolchain
    promises."""
    readelf = os.environ.get("READELF") or "readelf"
    harness.require(readelf)
    headers = _readelf(readelf, path, "--file-header", "--program-headers")
    segments = set(re.findall(r"^\s+([A-Z_]+)\s+0x", headers, re.MULTILINE))
    test.assertIn("LOAD", segments, headers)
    test.assertFalse(segments & {"INTERP", "DYNAMIC"}, "linked dynamically:\n" + headers)
    data = Path(path).read_bytes()
    assert_header(test, data, os.environ["GHTITLE_MACHINE"])
    assert_abi(test, path, readelf, headers, os.environ.get("GHTITLE_ARCH"))
    test.assertNotIn(GLIBC_MARKER, data, "glibc's version names in a musl build")
    test.assertLessEqual(len(data), SIZE_LIMIT)


def assert_header(test, data, processor):
    """Fails the test unless the ELF header of the program's bytes is that of
    the processor; one the table does not know skips only this check."""
    with test.subTest(check="ELF header", processor=processor):
        if processor not in HEADERS:
            test.skipTest(f"cmake/architectures gives no ELF header for {processor}")
        machine, elf_class, order = HEADERS[processor]
        byteorder, ei_data = _ELF_DATA[order]
        test.assertEqual(data[:4], b"\x7fELF")
        test.assertEqual(
            (data[4], data[5]),
            (_ELF_CLASS[elf_class], ei_data),
            f"not a {elf_class}-bit {order} ELF file",
        )
        test.assertEqual(int.from_bytes(data[18:20], byteorder), machine, "e_machine")


def _readelf(readelf, path, *options):
    """What readelf says of the file, a line for each entry."""
    return subprocess.run(
        [readelf, *options, "--wide", path],
        capture_output=True,
        text=True,
        check=True,
        timeout=30,
    ).stdout


def _attributes(readelf, path, headers):
    """The file header's flags, from readelf's headers, and the file's
    attributes (ARM) or ABI flags (MIPS)."""
    flags = re.search(r"^\s*Flags:\s*(.*)$", headers, re.MULTILINE)[1]
    attributes = _readelf(readelf, path, "--arch-specific")
    fields = dict(re.findall(r"^\s*([A-Za-z_][\w ]*?):\s*(.*?)\s*$", attributes, re.MULTILINE))
    return [part.strip() for part in flags.split(",")], fields


def assert_abi(test, path, readelf, headers, arch):
    """Fails the test unless the program holds the ABI that the table gives
    its architecture: a build for a later processor, or with another float
    ABI, still runs under qemu's default processor and passes the rest."""
    if arch not in ABIS:
        return
    machine, abi = ABIS[arch]
    isa, floats = abi.split("/")
    flags, fields = _attributes(readelf, path, headers)
    with test.subTest(check="ELF attributes", arch=arch):
        if machine == EM_ARM:
            test.assertEqual(fields.get("Tag_CPU_arch"), isa, "the ARM architecture")
            test.assertIn(f"{floats}-float ABI", flags, "the float ABI in the header's flags")
            test.assertEqual(
                fields.get("Tag_ABI_VFP_args") == "VFP registers",
                floats == "hard",
                "floating-point arguments in VFP registers",
            )
        elif machine == EM_MIPS:
            test.assertIn(isa, flags, "the ISA in the header's flags")
            test.assertEqual(fields.get("ISA", "").lower(), isa, "the ISA in the ABI flags")
            test.assertTrue(
                fields.get("FP ABI", "").lower().startswith(f"{floats} float"),
                f"the float ABI: {fields.get('FP ABI')}",
            )
        else:
            test.fail(f"cmake/architectures gives {arch} an ABI that the tests cannot read")
