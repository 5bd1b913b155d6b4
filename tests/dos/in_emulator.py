# SPDX-License-Identifier: MIT
"""GHTITLE.COM's own code in a CPU emulator (Unicorn), with the test playing
DOS: the command tail split by the rules written here, for a table of tails
and many random ones, with nothing read beyond the tail; the run and its
exit status when a write fails or comes back short; and every byte the
program touches inside the memory the README says it needs."""

import os
import random
import sys
import unittest
from pathlib import Path

# The shared helpers, also when the script runs on its own.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "lib"))

import harness
from machine_code import code_extent

try:
    import unicorn
    from unicorn import x86_const as x86
except ImportError:
    unicorn = None

# The README's figure: the PSP, the image, the read buffer and the stack all
# lie below this offset from the start of the PSP.
MEMORY_NEED = 0x800
COMMAND_TAIL = 0x80
TAIL_ROOM = 127
# Far more than a run takes; only a loop that never ends reaches it.
INSTRUCTION_LIMIT = 100_000
RANDOM_TAILS = 3000
CARRY, DIRECTION = 0x0001, 0x0400


def first_argument(tail):
    """The first argument of the command tail (the PSP from offset 0x80, its
    length byte first), or None.  Blanks and tabs separate; double quotes
    group and are removed, with no escapes; the text ends at a CR or after
    the length byte's count, 127 at the most.  The argument then ends at
    its first NUL, as a C string does."""
    text = tail[1:1 + min(tail[0], TAIL_ROOM)].split(b"\r")[0]
    position = len(text) - len(text.lstrip(b" \t"))
    if position == len(text):
        return None
    argument, quoted = bytearray(), False
    for byte in text[position:]:
        if byte in b" \t" and not quoted:
            break
        if byte == ord('"'):
            quoted = not quoted
        else:
            argument.append(byte)
    return bytes(argument).split(b"\0")[0]


def waits(tail):
    return first_argument(tail) != b"-e"


class Run:
    """One run of the image from its entry to AH=4Ch.  write_result(event,
    count) gives the count that the write, the run's event number `event`,
    reports, or None for a failure; read_fails makes the read fail."""

    def __init__(self, image, code_end, tail, write_result=lambda event, count: count, seed=0,
                 read_fails=False):
        self.events = []
        self.status = None
        self.faults = []
        noise = random.Random(seed)
        tail = bytes(tail)
        # The splitter may read up to the CR, or to the count's end.
        text = tail[1:1 + min(tail[0], TAIL_ROOM)]
        self.tail_end = COMMAND_TAIL + 1 + (text.index(b"\r") + 1 if b"\r" in text else len(text))
        self.code_end = code_end
        self.image_end = 0x100 + len(image)
        self._write_result = write_result
        self._read_fails = read_fails

        cpu = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
        cpu.mem_map(0, 0x10000)
        # Whatever memory held before: the program must not depend on it.
        cpu.mem_write(0, noise.randbytes(0x10000))
        cpu.mem_write(0, b"\xcd\x20")
        cpu.mem_write(COMMAND_TAIL, tail)
        cpu.mem_write(0x100, image)
        for register in (x86.UC_X86_REG_CS, x86.UC_X86_REG_DS, x86.UC_X86_REG_ES, x86.UC_X86_REG_SS):
            cpu.reg_write(register, 0)
        for register in (x86.UC_X86_REG_AX, x86.UC_X86_REG_BX, x86.UC_X86_REG_CX, x86.UC_X86_REG_DX,
                         x86.UC_X86_REG_SI, x86.UC_X86_REG_DI, x86.UC_X86_REG_BP):
            cpu.reg_write(register, noise.randrange(0x10000))
        # Where DOS puts the stack when it gives a .COM 64 KB; and DOS
        # promises nothing of the direction flag.
        cpu.reg_write(x86.UC_X86_REG_SP, 0xFFFE)
        cpu.reg_write(x86.UC_X86_REG_EFLAGS, 0x0002 | DIRECTION)
        cpu.hook_add(unicorn.UC_HOOK_INTR, self._interrupt)
        cpu.hook_add(unicorn.UC_HOOK_MEM_READ, self._read)
        cpu.hook_add(unicorn.UC_HOOK_MEM_WRITE, self._write)
        self.cpu = cpu
        cpu.emu_start(0x100, 0x10000, count=INSTRUCTION_LIMIT)
        if self.status is None:
            self.faults.append("the run did not end through AH=4Ch")

    def _read(self, cpu, access, address, size, value, data):
        # The program reads no code as data: a read there is a splitter that
        # ran on past the tail into the image after it.
        if not (COMMAND_TAIL <= address and address + size <= self.tail_end
                or self.code_end <= address and address + size <= MEMORY_NEED):
            self.faults.append(f"read of {size} at {address:#x}")

    def _write(self, cpu, access, address, size, value, data):
        if not (self.image_end <= address and address + size <= MEMORY_NEED):
            self.faults.append(f"write of {size} at {address:#x}")

    def _interrupt(self, cpu, number, data):
        registers = {name: cpu.reg_read(getattr(x86, f"UC_X86_REG_{name.upper()}"))
                     for name in ("ax", "bx", "cx", "dx")}
        function = registers["ax"] >> 8
        flags = cpu.reg_read(x86.UC_X86_REG_EFLAGS) & ~CARRY
        if number != 0x21 or function not in (0x40, 0x3F, 0x4C):
            self.faults.append(f"INT {number:#x} with AX={registers['ax']:#06x}")
            cpu.emu_stop()
        elif function == 0x40:
            self.events.append(("write", registers["bx"],
                                bytes(cpu.mem_read(registers["dx"], registers["cx"]))))
            written = self._write_result(len(self.events) - 1, registers["cx"])
            if written is None:
                flags |= CARRY
                written = 5                                 # access denied
            cpu.reg_write(x86.UC_X86_REG_AX, written)
        elif function == 0x3F:
            self.events.append(("read", registers["bx"], registers["cx"]))
            if not (self.image_end <= registers["dx"]
                    and registers["dx"] + registers["cx"] <= MEMORY_NEED):
                self.faults.append(f"read buffer at {registers['dx']:#x}")
            if self._read_fails:
                flags |= CARRY
                cpu.reg_write(x86.UC_X86_REG_AX, 6)         # invalid handle
            else:
                cpu.reg_write(x86.UC_X86_REG_AX, 0)         # the end of input
        else:
            self.status = registers["ax"] & 0xFF
            cpu.emu_stop()
        cpu.reg_write(x86.UC_X86_REG_EFLAGS, flags)


def expected_events(prompt):
    writes = [("write", 1, text) for text in harness.texts(prompt, crlf=True)]
    wait = harness.BEFORE_WAIT
    return writes[:wait] + [("read", 0, 512)] + writes[wait:] if prompt else writes


def psp_tail(text, length=None):
    """The PSP's tail as DOS sets it: the length of the text before its CR,
    unless given, then the text, then the rest of the PSP."""
    if length is None:
        length = len(text.split(b"\r")[0])
    return (bytes([length]) + text + b"\r" * 128)[:128]


# (name, text after the length byte, length byte or None for DOS's own, waits)
TAILS = [
    ("empty", b"\r", None, True),
    ("blanks only", b"   \t \r", None, True),
    ("the switch", b" -e\r", None, False),
    ("blanks and tabs before it", b" \t  \t-e\r", None, False),
    ("blanks after it", b" -e   \r", None, False),
    ("more arguments after it", b" -e x -E\r", None, False),
    ("a tab ends it", b" -e\tx\r", None, False),
    ("in second place", b" x -e\r", None, True),
    ("upper case", b" -E\r", None, True),
    ("longer", b" -ex\r", None, True),
    ("shorter", b" -\r", None, True),
    ("quoted", b' "-e"\r', None, False),
    ("quotes inside it", b' -"e"\r', None, False),
    ("empty quotes before it", b' "" -e\r', None, True),
    ("empty quotes after it", b' -e""\r', None, False),
    ("a quoted blank joins", b' "-e x"\r', None, True),
    ("a quoted tab joins", b' "-e\tx"\r', None, True),
    ("an open quote runs to the end", b' "-e\r', None, False),
    ("an open quote keeps blanks", b' "-e \r', None, True),
    ("no backslash escapes", b' -e\\"x"\r', None, True),
    ("a NUL ends it", b" -e\0x\r", None, False),
    ("a NUL before its end", b" -\0e\r", None, True),
    ("the CR ends the tail", b" -e\rx", None, False),
    ("a CR inside the count ends it", b" -e\rxx", 5, False),
    ("a CR inside quotes ends it", b' "-e\r x"', 7, False),
    ("no CR: the count ends it", b" -ex", 3, False),
    ("the count ends it in quotes", b' "-e x"', 4, False),
    ("a count of 0", b" -e\r", 0, True),
    ("the count cuts it short", b" -e", 2, True),
    ("a count of 127 ends at the image", b" " * 125 + b"-e", 127, False),
    ("a count of 128 is cut to 127", b" " * 125 + b"-e", 128, False),
    ("a count of 255 is cut to 127", b" " * 125 + b"-e", 255, False),
]


def random_tail(chance):
    """A tail made of the bytes that matter, in runs a splitter can get wrong."""
    pieces = [b" ", b"\t", b'"', b"-e", b"-", b"e", b"E", b"x", b"\r", b"\0", b'"-e"', b" -e"]
    text = b"".join(chance.choice(pieces) if chance.random() < 0.9 else chance.randbytes(1)
                    for _ in range(chance.randrange(1, 80)))
    length = chance.choice([len(text.split(b"\r")[0]), chance.randrange(256)])
    return (bytes([length]) + text + chance.randbytes(128))[:128]


class InEmulator(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if unicorn is None:
            harness.unavailable("missing: the Python module unicorn (Debian's python3-unicorn)")
        cls.image = Path(harness.program("GHTITLE")).read_bytes()
        cls.code_end = code_extent(harness.program("GHTITLE_MAP"))[1]

    def check_run(self, tail, seed=0):
        run = Run(self.image, self.code_end, tail, seed=seed)
        self.assertEqual(run.faults, [])
        self.assertEqual(run.events, expected_events(prompt=waits(tail)))
        self.assertEqual(run.status, 0)

    def test_table_of_tails(self):
        for name, text, length, expected in TAILS:
            with self.subTest(name, text=text, length=length):
                tail = psp_tail(text, length)
                self.assertEqual(waits(tail), expected, "the rules of this test")
                self.check_run(tail)

    def test_random_tails(self):
        # A new seed each time, so that every run tries other tails; a
        # failure names the one it found, and GHTITLE_SEED repeats a run.
        seed = int(os.environ.get("GHTITLE_SEED", random.randrange(1 << 32)))
        chance = random.Random(seed)
        outcomes = set()
        for number in range(RANDOM_TAILS):
            tail = random_tail(chance)
            outcomes.add(waits(tail))
            run = Run(self.image, self.code_end, tail, seed=number)
            if (run.faults, run.events, run.status) != ([], expected_events(waits(tail)), 0):
                self.fail(f"GHTITLE_SEED={seed}, tail {number}: {tail!r} (waits: {waits(tail)}): "
                          f"faults {run.faults}, status {run.status}, "
                          f"{sum(event[0] == 'read' for event in run.events)} reads")
        self.assertEqual(outcomes, {True, False}, f"GHTITLE_SEED={seed}")

    def test_failed_or_short_write_gives_status_one(self):
        answers = {"failed": lambda count: None, "short": lambda count: count - 1,
                   "nothing written": lambda count: 0}
        for prompt, tail in ((True, psp_tail(b"\r")), (False, psp_tail(b" -e\r"))):
            events = expected_events(prompt)
            for number, (kind_of_event, *_) in enumerate(events):
                if kind_of_event != "write":
                    continue
                for kind, answer in answers.items():
                    with self.subTest(kind, write=number, prompt=prompt):
                        run = Run(self.image, self.code_end, tail, lambda event, count:
                                  answer(count) if event == number else count)
                        self.assertEqual(run.faults, [])
                        self.assertEqual(run.events, events, "the run goes on to its end")
                        self.assertEqual(run.status, 1)

    def test_failed_read_ends_the_wait_and_nothing_else(self):
        run = Run(self.image, self.code_end, psp_tail(b"\r"), read_fails=True)
        self.assertEqual((run.faults, run.events, run.status), ([], expected_events(prompt=True), 0))


if __name__ == "__main__":
    harness.main()
