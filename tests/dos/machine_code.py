# SPDX-License-Identifier: MIT
"""GHTITLE.COM's size against its limit, and its machine code against what
an 8086 runs: the code as nasm's map places it, disassembled by objdump."""

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness
from dos_image import ORIGIN, symbols

SIZE_LIMIT = 1024

# The instructions of the 8086 as objdump names them in Intel syntax.  Any
# other name, "(bad)" included, is an instruction that the 8086 lacks or
# that its code may not rely on (the 8087's, the undocumented ones).
MNEMONICS_8086 = set(
    """
    aaa aad aam aas adc add and call cbw clc cld cli cmc cmp cmps cmpsb cmpsw
    cwd daa das dec div fwait hlt idiv imul in inc int int3 into iret
    ja jae jb jbe jcxz je jg jge jl jle jmp jne jno jnp jns jo jp js
    lahf lcall lds lea les ljmp lods lodsb lodsw loop loope loopne lret
    mov movs movsb movsw mul neg nop not or out pop popf push pushf
    rcl rcr ret retf rol ror sahf sar sbb scas scasb scasw shl shr
    stc std sti stos stosb stosw sub test xchg xlat xor
""".split()
)
# Written before an instruction: the 8086's own prefixes, and the names
# objdump gives the later ones, which the byte check below refuses.
PREFIX_NAMES = {
    "rep",
    "repz",
    "repnz",
    "repe",
    "repne",
    "lock",
    "cs",
    "ds",
    "es",
    "ss",
    "fs",
    "gs",
    "data16",
    "data32",
    "addr16",
    "addr32",
}
PREFIXES_8086 = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
# FS, GS, operand size and address size: from the 386 on.
LATER_PREFIXES = {0x64, 0x65, 0x66, 0x67}
# Every opcode the 186 added uses one of these first bytes (PUSHA, POPA,
# BOUND, PUSH and IMUL with an immediate, INS, OUTS, shifts by an immediate,
# ENTER, LEAVE), the 286 added ARPL, and from the 286 on every later
# instruction starts with 0x0F.  On an 8086 they mean something else.
LATER_OPCODES = {0x0F, *range(0x60, 0x70), 0xC0, 0xC1, 0xC8, 0xC9}


def instructions(image, start, stop):
    """(offset, bytes, mnemonic and operands) of each instruction from start
    to stop, the image loaded at ORIGIN."""
    listing = subprocess.run(
        [
            "objdump",
            "-D",
            "-b",
            "binary",
            "-m",
            "i8086",
            "-M",
            "intel",
            "--insn-width=16",
            f"--adjust-vma={ORIGIN:#x}",
            f"--start-address={start:#x}",
            f"--stop-address={stop:#x}",
            image,
        ],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and re.fullmatch(r"\s*[0-9a-f]+:", fields[0]):
            yield int(fields[0].strip(" :"), 16), bytes.fromhex(fields[1]), fields[2].strip()


def beyond_the_8086(image, start, stop):
    """Every instruction from start to stop that an 8086 cannot run, as text."""
    found = []
    end = start
    for offset, code, text in instructions(image, start, stop):
        end = offset + len(code)
        words = text.split()
        while words and words[0] in PREFIX_NAMES:
            words.pop(0)
        opcode = 0
        while opcode < len(code) and code[opcode] in PREFIXES_8086:
            opcode += 1
        if (
            not words
            or words[0] not in MNEMONICS_8086
            or code[opcode] in LATER_PREFIXES | LATER_OPCODES
        ):
            found.append(f"{offset:#06x}: {code.hex(' ')}  {text}")
    if end != stop:
        found.append(f"the last instruction ends at {end:#06x}, not at the end of the code")
    return found


def code_extent():
    """The offsets where the code starts and ends, as the map places it."""
    found = symbols()
    return found["start"], found["code_end"]


class MachineCode(unittest.TestCase):
    def test_size_within_limit(self):
        size = os.path.getsize(harness.program())
        self.assertLessEqual(size, SIZE_LIMIT)

    def test_code_is_8086_only(self):
        harness.require("objdump")
        start, stop = code_extent()
        self.assertEqual(start, ORIGIN, "DOS starts a .COM at its first byte")
        self.assertGreater(stop, start)
        self.assertEqual(beyond_the_8086(harness.program(), start, stop), [])

    def test_check_finds_each_kind_of_later_code(self):
        harness.require("objdump")
        # Each between two 8086 instructions, so that the check must find it
        # inside the code and not only at its edges.
        later = [
            ("operand-size prefix", "66 40"),  # inc eax
            ("address-size prefix", "67 8a 00"),  # mov al,[eax]
            ("behind a segment prefix", "2e 66 8b 07"),  # mov eax,cs:[bx]
            ("FS prefix", "64 8a 07"),
            ("two-byte opcode", "0f a2"),  # cpuid
            ("conditional move", "0f 44 c1"),
            ("PUSH of an immediate", "6a 01"),
            ("shift by an immediate", "c1 e0 04"),
            ("PUSHA", "60"),
            ("ENTER", "c8 04 00 00"),
            ("undefined", "ff ff"),
            ("coprocessor", "d9 e8"),  # fld1
        ]
        plain = bytes.fromhex("fc f3 a4 d1 e0 d3 e8 50 cd 21 e3 fe c3")
        with tempfile.TemporaryDirectory() as folder:
            image = Path(folder) / "FIXTURE.COM"
            image.write_bytes(plain)
            with self.subTest("plain 8086 code"):
                self.assertEqual(beyond_the_8086(image, ORIGIN, ORIGIN + len(plain)), [])
            for name, code in later:
                with self.subTest(name):
                    fixture = b"\x90" + bytes.fromhex(code) + b"\xc3"
                    image.write_bytes(fixture)
                    found = beyond_the_8086(image, ORIGIN, ORIGIN + len(fixture))
                    self.assertEqual(len(found), 1, found)
                    self.assertTrue(found[0].startswith(f"{ORIGIN + 1:#06x}:"), found)


if __name__ == "__main__":
    harness.main()
