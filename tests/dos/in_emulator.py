# SPDX-License-Identifier: MIT
"""GHTITLE.COM's own code in a CPU emulator (Unicorn), with the test playing
DOS: the command tail split by the rules written here, for a table of tails
and many random ones, with nothing read beyond the tail; the run and its
exit status when a write fails or comes back short; every memory block from
the least DOS loads it in up to 64 KB, set up as DOS sets it up, with every
byte the program and DOS's use of its stack touch inside the block; and the
DOS versions it refuses and runs on."""

import os
import random
import unittest
from pathlib import Path


import dos_image
import dos_run
import harness

try:
    import unicorn
    from unicorn import x86_const as x86
except ImportError:
    unicorn = None

# The image's layout and equates from the map, read once the build is known.
LAYOUT = {}
# Where the PSP stands: memory below it and past the block is the test's too.
PSP_SEGMENT = 0x1000
BASE = PSP_SEGMENT * 16
MEMORY = BASE + 0x20000
# What DOS 2 to 6 keep on the caller's stack in an INT 21h call: the
# interrupt's flags, CS and IP, then nine registers before they switch to a
# stack of their own.
DOS_STACK_USE = 6 + 9 * 2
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
    text = tail[1:1 + min(tail[0], LAYOUT["TAIL_ROOM"])].split(b"\r")[0]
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


def dos_entry_sp(paragraphs):
    """SP as DOS 2 to 6 start a .COM: at the top of its block, or of the
    64 KB segment, less the zero word it pushes so that a RET ends the
    program through INT 20h at PSP:0000."""
    return min(paragraphs, dos_image.SEGMENT_PARAGRAPHS) * 16 - 2


class Run:
    """One run of the image from its entry to its end, in a block of the
    given paragraphs, on the DOS version (major, minor).  write_result(event,
    count) gives the count that the write, the run's event number `event`,
    reports, or None for a failure; read_fails makes the read fail; entry_sp
    is DOS's own unless given."""

    def __init__(self, image, tail, write_result=lambda event, count: count, seed=0,
                 read_fails=False, paragraphs=dos_image.SEGMENT_PARAGRAPHS, entry_sp=None,
                 version=(5, 0)):
        self.events = []
        self.status = None
        self.ended = None
        self.faults = []
        noise = random.Random(seed)
        self._noise = noise
        tail = bytes(tail)
        # The splitter may read up to the CR, or to the count's end.
        text = tail[1:1 + min(tail[0], LAYOUT["TAIL_ROOM"])]
        command_tail = LAYOUT["COMMAND_TAIL"]
        self.tail_end = command_tail + 1 + (text.index(b"\r") + 1 if b"\r" in text else len(text))
        self.code_end = LAYOUT["code_end"]
        self.image_end = dos_image.ORIGIN + len(image)
        self.block_end = paragraphs * 16
        need = LAYOUT["MEMORY_NEED"]
        # A run that goes ahead keeps to what it needs; a refusal to its block,
        # where only the texts it does not write may take its stack.
        self.enough = self.block_end >= need
        self.limit = need if self.enough else self.block_end
        self.writable = self.image_end if self.enough else LAYOUT["opening_texts"]
        self._write_result = write_result
        self._read_fails = read_fails
        self._version = version

        cpu = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
        cpu.mem_map(0, MEMORY)
        # Whatever memory held before: the program must not depend on it.
        cpu.mem_write(0, noise.randbytes(MEMORY))
        psp = bytearray(noise.randbytes(dos_image.ORIGIN))
        psp[0:2] = b"\xcd\x20"
        psp[2:4] = (PSP_SEGMENT + paragraphs).to_bytes(2, "little")
        psp[command_tail:] = tail
        cpu.mem_write(BASE, bytes(psp) + image)
        for register in (x86.UC_X86_REG_CS, x86.UC_X86_REG_DS, x86.UC_X86_REG_ES, x86.UC_X86_REG_SS):
            cpu.reg_write(register, PSP_SEGMENT)
        for register in (x86.UC_X86_REG_AX, x86.UC_X86_REG_BX, x86.UC_X86_REG_CX, x86.UC_X86_REG_DX,
                         x86.UC_X86_REG_SI, x86.UC_X86_REG_DI, x86.UC_X86_REG_BP):
            cpu.reg_write(register, noise.randrange(0x10000))
        sp = dos_entry_sp(paragraphs) if entry_sp is None else entry_sp
        if entry_sp is None:
            cpu.mem_write(BASE + sp, bytes(2))
        cpu.reg_write(x86.UC_X86_REG_SP, sp)
        # DOS promises nothing of the direction flag.
        cpu.reg_write(x86.UC_X86_REG_EFLAGS, 0x0002 | DIRECTION)
        cpu.hook_add(unicorn.UC_HOOK_INTR, self._interrupt)
        cpu.hook_add(unicorn.UC_HOOK_MEM_READ, self._read)
        cpu.hook_add(unicorn.UC_HOOK_MEM_WRITE, self._write)
        self.cpu = cpu
        try:
            cpu.emu_start(BASE + dos_image.ORIGIN, MEMORY, count=INSTRUCTION_LIMIT)
        except unicorn.UcError as error:
            # A run gone astray, into bytes that are no instruction.
            self.faults.append(f"the CPU stopped: {error}")
        if self.ended is None:
            self.faults.append("the run did not end through AH=4Ch or INT 20h")

    def _read(self, cpu, access, address, size, value, data):
        # The program reads no code as data: a read there is a splitter that
        # ran on past the tail into the image after it.  Of the PSP it reads
        # only the tail and the end of its block.
        offset = address - BASE
        block_end = LAYOUT["BLOCK_END"]
        if not (block_end <= offset and offset + size <= block_end + 2
                or LAYOUT["COMMAND_TAIL"] <= offset and offset + size <= self.tail_end
                or self.code_end <= offset and offset + size <= self.limit):
            self.faults.append(f"read of {size} at {offset:#x}")

    def _write(self, cpu, access, address, size, value, data):
        offset = address - BASE
        if not (self.writable <= offset and offset + size <= self.limit):
            self.faults.append(f"write of {size} at {offset:#x}")

    def _dos_uses_the_stack(self, cpu):
        """What DOS does to the caller's stack in a call: checked to lie where
        the program may write, and left holding something else."""
        sp = cpu.reg_read(x86.UC_X86_REG_SP)
        if not (self.writable <= sp - DOS_STACK_USE and sp <= self.limit):
            self.faults.append(f"DOS's use of the stack below SP={sp:#x}")
        else:
            cpu.mem_write(BASE + sp - DOS_STACK_USE, self._noise.randbytes(DOS_STACK_USE))

    def _interrupt(self, cpu, number, data):
        registers = {name: cpu.reg_read(getattr(x86, f"UC_X86_REG_{name.upper()}"))
                     for name in ("ax", "bx", "cx", "dx")}
        function = registers["ax"] >> 8
        flags = cpu.reg_read(x86.UC_X86_REG_EFLAGS) & ~CARRY
        dos_1 = self._version[0] < 2
        if number == 0x20:
            self.ended = "INT 20h"
            cpu.emu_stop()
            return
        if number != 0x21 or function not in (0x09, 0x30, 0x40, 0x3F, 0x4C):
            self.faults.append(f"INT {number:#x} with AX={registers['ax']:#06x}")
            cpu.emu_stop()
            return
        self._dos_uses_the_stack(cpu)
        if dos_1 and function > 0x2E:
            # DOS 1 answers a call it does not have with AL=0 and nothing else.
            if function != 0x30:
                self.faults.append(f"AH={function:#04x} on DOS 1")
            cpu.reg_write(x86.UC_X86_REG_AX, registers["ax"] & 0xFF00)
        elif function == 0x09:
            text = bytes(cpu.mem_read(BASE + registers["dx"], 0x100))
            if b"$" not in text:
                self.faults.append("AH=09h without a '$'")
            self.events.append(("console", text.split(b"$")[0]))
        elif function == 0x30:
            major, minor = self._version
            cpu.reg_write(x86.UC_X86_REG_AX, minor << 8 | major)
            cpu.reg_write(x86.UC_X86_REG_BX, self._noise.randrange(0x10000))
            cpu.reg_write(x86.UC_X86_REG_CX, 0)
        elif function == 0x40:
            self.events.append(("write", registers["bx"],
                                bytes(cpu.mem_read(BASE + registers["dx"], registers["cx"]))))
            written = self._write_result(len(self.events) - 1, registers["cx"])
            if written is None:
                flags |= CARRY
                written = 5                                 # access denied
            cpu.reg_write(x86.UC_X86_REG_AX, written)
        elif function == 0x3F:
            self.events.append(("read", registers["bx"], registers["cx"]))
            if not (self.image_end <= registers["dx"]
                    and registers["dx"] + registers["cx"] <= self.limit):
                self.faults.append(f"read buffer at {registers['dx']:#x}")
            if self._read_fails:
                flags |= CARRY
                cpu.reg_write(x86.UC_X86_REG_AX, 6)         # invalid handle
            else:
                cpu.reg_write(x86.UC_X86_REG_AX, 0)         # the end of input
        else:
            self.ended = "AH=4Ch"
            self.status = registers["ax"] & 0xFF
            cpu.emu_stop()
        cpu.reg_write(x86.UC_X86_REG_EFLAGS, flags)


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


def refusal(message):
    return [("write", 2, message)]


class InEmulator(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if unicorn is None:
            harness.unavailable("missing: the Python module unicorn (Debian's python3-unicorn)")
        cls.image = Path(harness.program()).read_bytes()
        LAYOUT.update(dos_image.symbols())
        cls.least_block = dos_image.least_block(cls.image)
        cls.need = LAYOUT["MEMORY_NEED"] // 16

    def check_run(self, tail, seed=0):
        run = Run(self.image, tail, seed=seed)
        self.assertEqual(run.faults, [])
        self.assertEqual(run.events, dos_run.expected_events(prompt=waits(tail)))
        self.assertEqual(run.status, 0)

    def test_table_of_tails(self):
        for name, text, length, expected in TAILS:
            with self.subTest(name, text=text, length=length):
                tail = dos_run.psp_tail(text, length)
                self.assertEqual(waits(tail), expected, "the rules of this test")
                self.check_run(tail)

    def test_table_of_arguments(self):
        for arguments, prompt in harness.ARGUMENT_CASES:
            with self.subTest(arguments=arguments):
                tail = dos_run.quoted_tail(arguments)
                self.assertEqual(waits(tail), prompt, "the rules of this test")
                self.check_run(tail)

    def test_every_block_size(self):
        # From the least block DOS loads it in, through the exact need, to
        # 64 KB and past it; with SP as DOS sets it and as DOSBox does.
        sizes = [*range(self.least_block, self.need + 2), 0x100, 0xFFF, 0x1000, 0x1800]
        self.assertLess(self.least_block, self.need)
        for paragraphs in sizes:
            for entry_sp in (None, 0xFFFE):
                with self.subTest(paragraphs=paragraphs, entry_sp=entry_sp):
                    for prompt, tail in ((True, dos_run.psp_tail(b"\r")),
                                         (False, dos_run.psp_tail(b" -e\r"))):
                        run = Run(self.image, tail, paragraphs=paragraphs, entry_sp=entry_sp,
                                  seed=paragraphs)
                        self.assertEqual(run.faults, [])
                        if paragraphs >= self.need:
                            self.assertEqual(run.events, dos_run.expected_events(prompt))
                            self.assertEqual(run.status, 0)
                        else:
                            self.assertEqual(run.events, refusal(dos_image.MEMORY_REFUSAL))
                            self.assertEqual(run.status, dos_image.MEMORY_STATUS)

    def test_dos_versions(self):
        # DOS 1 ends the program through INT 20h and has no handle calls,
        # so a refusal there can use neither; from 2.0 on the run is whole.
        for version in ((2, 0), (3, 30), (5, 0), (1, 25)):
            for paragraphs in (self.least_block, self.need):
                with self.subTest(version=version, paragraphs=paragraphs):
                    run = Run(self.image, dos_run.psp_tail(b"\r"), version=version, paragraphs=paragraphs)
                    self.assertEqual(run.faults, [])
                    if version[0] < 2:
                        self.assertEqual(run.events, [("console", dos_image.VERSION_REFUSAL)])
                        self.assertEqual(run.ended, "INT 20h")
                    elif paragraphs < self.need:
                        self.assertEqual(run.events, refusal(dos_image.MEMORY_REFUSAL))
                    else:
                        self.assertEqual((run.events, run.status), (dos_run.expected_events(True), 0))

    def test_random_tails(self):
        # A new seed each time, so that every run tries other tails; a
        # failure names the one it found, and GHTITLE_SEED repeats a run.
        seed = int(os.environ.get("GHTITLE_SEED", random.randrange(1 << 32)))
        chance = random.Random(seed)
        outcomes = set()
        for number in range(RANDOM_TAILS):
            tail = random_tail(chance)
            outcomes.add(waits(tail))
            run = Run(self.image, tail, seed=number)
            if (run.faults, run.events, run.status) != ([], dos_run.expected_events(waits(tail)), 0):
                self.fail(f"GHTITLE_SEED={seed}, tail {number}: {tail!r} (waits: {waits(tail)}): "
                          f"faults {run.faults}, status {run.status}, "
                          f"{sum(event[0] == 'read' for event in run.events)} reads")
        self.assertEqual(outcomes, {True, False}, f"GHTITLE_SEED={seed}")

    def test_failed_or_short_write_gives_status_one(self):
        answers = {"failed": lambda count: None, "short": lambda count: count - 1,
                   "nothing written": lambda count: 0}
        for prompt, tail in ((True, dos_run.psp_tail(b"\r")), (False, dos_run.psp_tail(b" -e\r"))):
            events = dos_run.expected_events(prompt)
            for number, (kind_of_event, *_) in enumerate(events):
                if kind_of_event != "write":
                    continue
                for kind, answer in answers.items():
                    with self.subTest(kind, write=number, prompt=prompt):
                        run = Run(self.image, tail, lambda event, count:
                                  answer(count) if event == number else count)
                        self.assertEqual(run.faults, [])
                        self.assertEqual(run.events, events, "the run goes on to its end")
                        self.assertEqual(run.status, 1)

    def test_failed_read_ends_the_wait_and_nothing_else(self):
        run = Run(self.image, dos_run.psp_tail(b"\r"), read_fails=True)
        self.assertEqual((run.faults, run.events, run.status), ([], dos_run.expected_events(prompt=True), 0))


if __name__ == "__main__":
    harness.main()
