"""GHTITLE.COM's size against its budget, and its machine code against what
a 386 can run."""

import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

# The shared helpers, also when the script runs on its own.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "lib"))

import harness

# 1,024 bytes was the aim.  The texts and their table alone take 804: the
# texts keep their NULs and the table its 32-bit pointers, as the portable
# sources are shared with every platform.  The budget is the size reached
# with the code kept plain, so that any growth is a decision, not a drift.
SIZE_BUDGET = 1428

CONDITIONS = "n?(?:a|ae|b|be|c|e|g|ge|l|le|o|p|s|z)|pe|po"
# The integer instructions of the 8086, 186, 286 and 386, as objdump spells
# them in 16-bit code; nothing of the 486 (bswap, cmpxchg, xadd), the
# Pentium (cpuid, rdtsc), the Pentium Pro (cmov, long nop) or later, and no
# x87, which a 386 may lack.
I386 = re.compile(r"""(?x)
    aaa|aad|aam|aas|adc|add|and|arpl|bound|bsf|bsr|bt|btc|btr|bts
  | call[wd]?|cbw|cwde|cwd|cdq|clc|cld|cli|clts|cmc|cmp|cmps[bwd]?
  | daa|das|dec|div|enter[wd]?|hlt|idiv|imul|in|inc|ins[bwd]?|int|int3|into|iret[wd]?
  | j(?:%(cc)s)|jcxz|jecxz|jmp[wd]?|lahf|lar|lds|lea|leave[wd]?|les|lfs|lgs|lss
  | lgdt|lidt|lldt|lmsw|lods[bwd]?|loop[wd]?|loopn?[ez][wd]?|lsl|ltr
  | mov|movs[bwd]?|movsx|movzx|mul|neg|nop|not|or|out|outs[bwd]?
  | pop|popa[wd]?|popf[wd]?|push|pusha[wd]?|pushf[wd]?|rcl|rcr|ret[wd]?|retf[wd]?|rol|ror
  | sahf|sal|sar|sbb|scas[bwd]?|set(?:%(cc)s)|sgdt|shl|shld|shr|shrd|sidt|sldt|smsw
  | stc|std|sti|stos[bwd]?|str|sub|test|verr|verw|fwait|xchg|xlat|xlatb|xor
""" % {"cc": CONDITIONS})
PREFIXES = {"rep", "repz", "repnz", "repe", "repne", "lock", "data16", "data32",
            "addr16", "addr32", "cs", "ds", "es", "ss", "fs", "gs"}


def instructions(elf, function=None):
    """(address, mnemonic, operands) of each instruction in the code, or in
    the one function whose demangled name starts with `function`."""
    listing = subprocess.run(
        ["objdump", "-d", "-C", "-M", "intel,i8086", "--no-show-raw-insn", elf],
        check=True, capture_output=True, text=True).stdout
    inside = function is None
    for line in listing.splitlines():
        header = re.fullmatch(r"[0-9a-f]+ <(.*)>:", line)
        if header:
            inside = function is None or header.group(1).startswith(function)
            continue
        if not inside:
            continue
        fields = line.split("\t")
        if len(fields) < 2 or not re.fullmatch(r"\s*[0-9a-f]+:", fields[0]):
            continue
        words = fields[1].split()
        while words and words[0] in PREFIXES:
            words.pop(0)
        if words:
            yield fields[0].strip(), words[0], " ".join(words[1:])


class MachineCode(unittest.TestCase):
    def test_size_within_budget(self):
        size = os.path.getsize(harness.program("GHTITLE"))
        self.assertLessEqual(size, SIZE_BUDGET)

    def test_no_instruction_beyond_the_386(self):
        harness.require("objdump")
        code = list(instructions(harness.program("GHTITLE_ELF")))
        self.assertTrue(code, "no code found to look at")
        beyond = [f"{address} {mnemonic} {operands}" for address, mnemonic, operands in code
                  if not I386.fullmatch(mnemonic) or (mnemonic == "nop" and operands)]
        self.assertEqual(beyond, [])


    def test_wait_is_one_read_of_512_bytes(self):
        # DOS leaves what a shorter read did not take of the typed line for
        # the next program, so the count matters; and no run of DOSBox can
        # show it, as a batch file cannot share an open file between two
        # programs.
        harness.require("objdump")
        code = [(mnemonic, operands) for _, mnemonic, operands
                in instructions(harness.program("GHTITLE_ELF"), "ghtitle::platform::wait_for_input")]
        calls = [index for index, (mnemonic, _) in enumerate(code) if mnemonic == "int"]
        self.assertEqual([code[index] for index in calls], [("int", "0x21")], code)
        before = {operands.split(",")[0].lstrip("e"): operands.split(",")[1]
                  for mnemonic, operands in code[:calls[0]] if mnemonic == "mov" and "," in operands}
        self.assertEqual((before.get("ax"), before.get("cx")), ("0x3f00", "0x200"), code)
        self.assertTrue(("xor", "ebx,ebx") in code[:calls[0]] or before.get("bx") == "0x0", code)


if __name__ == "__main__":
    harness.main()
