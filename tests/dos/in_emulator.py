# SPDX-License-Identifier: MIT
"""GHTITLE.COM's own code in a CPU emulator (Unicorn) on the stand-in DOS of
the tests (tests/dos/stand_in.asm), the ROM that MAME's emulated PCs run
too, with what the program, and DOS on its behalf, read and write of its
segment watched: the command tail split by the rules of dos_run, for a
table of tails and many random ones, with nothing read beyond the tail; the
run and its exit status when a write fails or comes back short; every
memory block from the least DOS loads it in up to 64 KB, with SP as DOS
sets it and as DOSBox does, and every byte the program and DOS's use of its
stack touch inside the block; and the DOS versions it refuses and runs on.

The ROM is the one model of DOS: it loads the program, answers its calls
and records them.  This side adds only what Unicorn leaves out of the
processor (an INT through the vector table, the exception of an opcode a
later processor lacks), the noise in memory and registers, and the watch."""

import os
import random
import struct
import sys
import unittest
from pathlib import Path

import dos_image
import dos_run
import harness
import stand_in

try:
    import unicorn
    from unicorn import x86_const as x86
except ImportError:
    unicorn = None

# The image's layout and equates from the map, read once the build is known.
LAYOUT = {}
# 1 MB, and the 64 KB less 16 bytes past it that segment FFFFh reaches.
MEMORY = 0x10FFF0
ROM_SEGMENT = 0xF000
RESET = 0xFFFF0
# Far more than a run takes; only a program gone wild reaches them, and
# the job ends there.  A run makes one DOS call a text and three more.
INSTRUCTION_LIMIT = 100_000
CALL_LIMIT = 32
FAULTS_SHOWN = 8
# The cases of one job: the log of that many whole runs fits in the ROM's
# log space with room to spare.
BATCH = 100
RANDOM_TAILS = 3000
INTERRUPT_FLAG, TRAP_FLAG = 0x0200, 0x0100
# What a 286 raises for an opcode it lacks, where Unicorn only stops.
INVALID_OPCODE = 6


def buffer_end(image):
    """Where the read buffer after the image ends, as an offset from the
    PSP: the lowest byte that the stack may never reach."""
    return dos_image.ORIGIN + len(image) + harness.READ_SIZE


def waits(tail):
    """Whether the run with the tail waits, by the rules written in
    dos_run for this image's tail room."""
    return dos_run.waits(tail, LAYOUT["TAIL_ROOM"])


class Watch:
    """Where the program of one case may read and write, as offsets from
    its PSP."""

    def __init__(self, run, image, rom):
        tail = run["tail"]
        # The splitter may read up to the CR, or to the count's end.
        text = tail[1 : 1 + min(tail[0], LAYOUT["TAIL_ROOM"])]
        command_tail = LAYOUT["COMMAND_TAIL"]
        self.tail_end = command_tail + 1 + (text.index(b"\r") + 1 if b"\r" in text else len(text))
        paragraphs = run["block"] or rom["TOP_OF_MEMORY"] - rom["PSP_SEGMENT"]
        need = dos_image.memory_need(image)
        # A run that goes ahead keeps to what it needs; a refusal to its
        # block, where only the texts it does not write may take its stack.
        enough = paragraphs * 16 >= need
        self.limit = need if enough else paragraphs * 16
        self.writable = dos_image.ORIGIN + len(image) if enough else LAYOUT["opening_texts"]
        # Nothing writes into the read buffer of a run that goes ahead, as
        # the stand-in's read brings nothing: a write there is the stack,
        # the program's or DOS's on its behalf, run down into it.
        self.buffer = (dos_image.ORIGIN + len(image), buffer_end(image)) if enough else None

    def reads(self, offset, size):
        """Whether the program may read there.  It reads no code as data: a
        read there is a splitter that ran on past the tail into the image
        after it.  Of the PSP it reads only the tail and the end of its
        block."""
        block_end = LAYOUT["BLOCK_END"]
        return (
            block_end <= offset
            and offset + size <= block_end + 2
            or LAYOUT["COMMAND_TAIL"] <= offset
            and offset + size <= self.tail_end
            or LAYOUT["code_end"] <= offset
            and offset + size <= self.limit
        )


class OnStandIn:
    """One run of the stand-in over a job of cases, with the watch: the
    calls that each case made, as the ROM logged them, and the faults that
    the watch saw in each.

    Every read of the program's segment outside the texts and the stack's
    room is watched as it happens; the writes are found afterwards, by
    comparing the segment outside where the program may write with what it
    held when the program started.  Watching each write would call this
    side back for every word of DOS's frame in each call, most of all the
    calls back a run makes; a write of the very byte that noise put there
    goes unseen, and changes nothing."""

    def __init__(self, rom_image, rom, image, cases, seed):
        self._rom = rom
        self._psp = rom["PSP_SEGMENT"] * 16
        self._watches = [Watch(run, image, rom) for run in cases]
        self.faults = [[] for _ in cases]
        self._watch = None
        noise = random.Random(seed)
        cpu = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
        cpu.mem_map(0, (MEMORY + 0xFFF) & ~0xFFF)
        # Whatever memory held before: the program must not depend on it.
        cpu.mem_write(0, noise.randbytes(MEMORY))
        cpu.mem_write(ROM_SEGMENT * 16 + 0x10000 - len(rom_image), rom_image)
        cpu.mem_write(rom["JOB_SEGMENT"] * 16, stand_in.job(rom, image, cases))
        cpu.mem_write(rom["state_done"], bytes(2))
        cpu.mem_write(rom["state_go"], struct.pack("<H", rom["JOB_READY"]))
        cpu.hook_add(unicorn.UC_HOOK_INTR, self._interrupt)
        entry = self._psp + dos_image.ORIGIN
        cpu.hook_add(unicorn.UC_HOOK_CODE, self._program_starts, begin=entry, end=entry)
        next_case = ROM_SEGMENT * 16 + rom["next_case"]
        cpu.hook_add(unicorn.UC_HOOK_CODE, self._case_ends, begin=next_case, end=next_case)
        # Reads of the PSP and the code, and of what lies past the least
        # limit of these cases, up to the segment's end: anywhere else the
        # program may read in every case.
        cpu.hook_add(
            unicorn.UC_HOOK_MEM_READ,
            self._read,
            begin=self._psp,
            end=self._psp + LAYOUT["code_end"] - 1,
        )
        cpu.hook_add(
            unicorn.UC_HOOK_MEM_READ,
            self._read,
            begin=self._psp + min(watch.limit for watch in self._watches),
            end=self._psp + 0xFFFF,
        )
        image_end = dos_image.ORIGIN + len(image)
        cpu.hook_add(
            unicorn.UC_HOOK_MEM_WRITE,
            self._buffer_written,
            begin=self._psp + image_end,
            end=self._psp + buffer_end(image) - 1,
        )
        cpu.reg_write(x86.UC_X86_REG_CS, RESET >> 4)
        self._run(cpu, RESET)
        log_offset, log_segment = struct.unpack("<HH", cpu.mem_read(rom["state_log"], 4))
        log_start = rom["LOG_SEGMENT"] * 16
        log = bytes(cpu.mem_read(log_start, max(0, log_segment * 16 + log_offset - log_start)))
        self.calls, self.finished = stand_in.calls(log)
        if cpu.mem_read(rom["state_done"], 2) != struct.pack("<H", rom["LOG_READY"]):
            self.finished = False

    def _run(self, cpu, start):
        """Runs the job a case at a time, each within INSTRUCTION_LIMIT; a
        case that reaches it, or CALL_LIMIT, ends the job."""
        done = struct.pack("<H", self._rom["LOG_READY"])
        while True:
            self._stopped = None
            try:
                cpu.emu_start(start, MEMORY, count=INSTRUCTION_LIMIT)
            except unicorn.UcError as error:
                if error.errno != unicorn.UC_ERR_INSN_INVALID:
                    self._fault(f"the CPU stopped: {error}")
                    return
                self._interrupt(cpu, INVALID_OPCODE, None)
                self._stopped = "a later processor's exception"
            if self._stopped is None:
                if cpu.mem_read(self._rom["state_done"], 2) != done:
                    self._fault(
                        f"the run halted, or had no end in {INSTRUCTION_LIMIT} instructions"
                    )
                return
            if self._stopped == "too many calls":
                self._fault(f"more than {CALL_LIMIT} calls of DOS")
                return
            start = cpu.reg_read(x86.UC_X86_REG_CS) * 16 + cpu.reg_read(x86.UC_X86_REG_IP)

    def _fault(self, text):
        """A fault of the case that runs, or of the last one once none does;
        a program gone wild has thousands, and the first few tell."""
        faults = self.faults[self._number if self._watch is not None else -1]
        if len(faults) < FAULTS_SHOWN:
            faults.append(text)
        elif len(faults) == FAULTS_SHOWN:
            faults.append("and more")

    def _outside(self, cpu):
        """The segment where the case's program may not write: up to where
        it may, and from its limit to the segment's end."""
        watch = self._watch
        return (
            bytes(cpu.mem_read(self._psp, watch.writable)),
            bytes(cpu.mem_read(self._psp + watch.limit, 0x10000 - watch.limit)),
        )

    def _program_starts(self, cpu, address, size, data):
        if self._watch is not None:
            return
        (self._number,) = struct.unpack("<H", cpu.mem_read(self._rom["state_case"], 2))
        self._watch = self._watches[self._number]
        self._loaded = self._outside(cpu)
        self._calls = 0

    def _case_ends(self, cpu, address, size, data):
        if self._watch is None:
            return
        now = self._outside(cpu)
        for start, before, after in zip((0, self._watch.limit), self._loaded, now):
            if before != after:
                changed = [
                    start + offset
                    for offset, (was, is_) in enumerate(zip(before, after))
                    if was != is_
                ]
                self._fault(
                    f"{len(changed)} bytes written from {changed[0]:#x} to {changed[-1]:#x}"
                )
        self._watch = None
        # The next case starts with a count of instructions of its own.
        self._stopped = "a case ended"
        cpu.emu_stop()

    def _read(self, cpu, access, address, size, value, data):
        if self._watch is not None and not self._watch.reads(address - self._psp, size):
            self._fault(f"read of {size} at {address - self._psp:#x}")

    def _buffer_written(self, cpu, access, address, size, value, data):
        watch = self._watch
        if (
            watch is not None
            and watch.buffer
            and watch.buffer[0] <= address - self._psp < watch.buffer[1]
        ):
            self._fault(
                f"the stack reached {address - self._psp:#x}, in the read buffer"
                f" that ends at {watch.buffer[1]:#x}"
            )

    def _interrupt(self, cpu, number, data):
        """What the processor does for an interrupt, which Unicorn leaves
        to this hook: the flags, CS and IP pushed, then the vector's CS:IP,
        with interrupts and single steps off.  IP is past an INT, and at
        the instruction that raised an exception."""
        if self._watch is not None:
            self._calls += 1
            if self._calls > CALL_LIMIT:
                self._stopped = "too many calls"
                cpu.emu_stop()
                return
        sp, ss = cpu.reg_read(x86.UC_X86_REG_SP), cpu.reg_read(x86.UC_X86_REG_SS)
        cs, ip = cpu.reg_read(x86.UC_X86_REG_CS), cpu.reg_read(x86.UC_X86_REG_IP)
        flags = cpu.reg_read(x86.UC_X86_REG_EFLAGS) & 0xFFFF
        sp = (sp - 6) & 0xFFFF
        cpu.mem_write(ss * 16 + sp, struct.pack("<HHH", ip, cs, flags))
        cpu.reg_write(x86.UC_X86_REG_SP, sp)
        if flags & (INTERRUPT_FLAG | TRAP_FLAG):
            cpu.reg_write(x86.UC_X86_REG_EFLAGS, flags & ~(INTERRUPT_FLAG | TRAP_FLAG))
        vector_ip, vector_cs = struct.unpack("<HH", cpu.mem_read(number * 4, 4))
        cpu.reg_write(x86.UC_X86_REG_CS, vector_cs)
        cpu.reg_write(x86.UC_X86_REG_IP, vector_ip)


def random_tail(chance):
    """A tail made of the bytes that matter, in runs a splitter can get wrong."""
    pieces = [b" ", b"\t", b'"', b"-e", b"-", b"e", b"E", b"x", b"\r", b"\0", b'"-e"', b" -e"]
    text = b"".join(
        chance.choice(pieces) if chance.random() < 0.9 else chance.randbytes(1)
        for _ in range(chance.randrange(1, 80))
    )
    length = chance.choice([len(text.split(b"\r")[0]), chance.randrange(256)])
    return (bytes([length]) + text + chance.randbytes(128))[:128]


def noise_registers(chance):
    """The registers at the entry, as whatever DOS happened to leave."""
    return tuple(chance.randrange(0x10000) for _ in stand_in.REGISTERS)


class InEmulator(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if unicorn is None:
            harness.unavailable("missing: the Python module unicorn (Debian's python3-unicorn)")
        cls.image = Path(harness.program()).read_bytes()
        LAYOUT.update(dos_image.symbols())
        cls.rom_image = Path(harness.build_path("STAND_IN")).read_bytes()
        cls.rom = stand_in.symbols()
        cls.least_block = dos_image.least_block(cls.image)
        cls.need = dos_image.memory_need(cls.image) // 16

    def outcomes(self, cases, seed=0):
        """The calls and the faults of each case, run in jobs of BATCH."""
        found = []
        for start in range(0, len(cases), BATCH):
            batch = cases[start : start + BATCH]
            run = OnStandIn(self.rom_image, self.rom, self.image, batch, seed + start)
            found += zip(run.calls, run.faults)
            # A job cut short: the case it stopped in has the faults.
            found += [(None, ["the job ended before this case"])] * (len(batch) - len(run.calls))
            if not run.finished and len(run.calls) == len(batch):
                found[-1][1].append("the job did not finish")
        return found

    def problems(self, run, calls, faults):
        """All that is wrong with a case's run, or nothing."""
        found = list(faults)
        if calls != run["expected"]:
            found.append(f"the calls {calls}")
        elif stand_in.misplaced_buffers(calls, self.image, dos_image.memory_need(self.image)):
            found.append(f"read buffers {calls.read_buffers}")
        return found

    def check(self, cases, seed=0):
        for run, (calls, faults) in zip(cases, self.outcomes(cases, seed)):
            with self.subTest(run["label"], group=run["group"]):
                self.assertEqual(self.problems(run, calls, faults), [])

    def test_table_of_tails(self):
        chance = random.Random(0)
        cases = []
        for name, text, length, expected in dos_run.TAILS:
            tail = dos_run.psp_tail(text, length)
            self.assertEqual(waits(tail), expected, f"the rules of this test: {name}")
            cases.append(
                stand_in.case(
                    name, stand_in.a_run(expected), tail, registers=noise_registers(chance)
                )
            )
        self.check(cases)

    def test_table_of_arguments(self):
        cases = []
        for arguments, prompt in harness.ARGUMENT_CASES:
            tail = dos_run.quoted_tail(arguments)
            self.assertEqual(waits(tail), prompt, f"the rules of this test: {arguments}")
            cases.append(stand_in.case(repr(arguments), stand_in.a_run(prompt), tail))
        self.check(cases)

    def test_every_block_size(self):
        # From the least block DOS loads it in, through the exact need, to
        # 64 KB and past it; with SP as DOS sets it and as DOSBox does.
        sizes = [*range(self.least_block, self.need + 2), 0x100, 0xFFF, 0x1000, 0x1800]
        self.assertLess(self.least_block, self.need)
        chance = random.Random(1)
        cases = []
        for paragraphs in sizes:
            for entry_sp in (stand_in.DOS_SP, 0xFFFE):
                for prompt, tail in (
                    (True, dos_run.psp_tail(b"\r")),
                    (False, dos_run.psp_tail(b" -e\r")),
                ):
                    expected = (
                        stand_in.a_run(prompt)
                        if paragraphs >= self.need
                        else stand_in.memory_refusal()
                    )
                    cases.append(
                        stand_in.case(
                            f"{paragraphs} paragraphs",
                            expected,
                            tail,
                            block=paragraphs,
                            entry_sp=entry_sp,
                            registers=noise_registers(chance),
                            group=f"SP={entry_sp:#x}, prompt={prompt}",
                        )
                    )
        self.check(cases)

    def test_dos_versions(self):
        # DOS 1 ends the program through INT 20h and has no handle calls,
        # so a refusal there can use neither; from 2.0 on the run is whole.
        cases = []
        for version in ((2, 0), (3, 30), (5, 0), (1, 25)):
            for paragraphs in (self.least_block, self.need):
                if version[0] < 2:
                    expected = stand_in.version_refusal()
                elif paragraphs < self.need:
                    expected = stand_in.memory_refusal()
                else:
                    expected = stand_in.a_run(True)
                cases.append(
                    stand_in.case(
                        f"DOS {version[0]}.{version[1]:02}",
                        expected,
                        block=paragraphs,
                        version=version,
                        group=f"{paragraphs} paragraphs",
                    )
                )
        self.check(cases)

    def test_random_tails(self):
        # A new seed each time, so that every run tries other tails; a
        # failure names the one it found, and GHTITLE_SEED repeats a run.
        seed = int(os.environ.get("GHTITLE_SEED", random.randrange(1 << 32)))
        print(f"random tails: GHTITLE_SEED={seed}", file=sys.stderr)
        chance = random.Random(seed)
        tails = [random_tail(chance) for _ in range(RANDOM_TAILS)]
        self.assertEqual({waits(tail) for tail in tails}, {True, False}, f"GHTITLE_SEED={seed}")
        cases = [
            stand_in.case(
                f"tail {number}",
                stand_in.a_run(waits(tail)),
                tail,
                registers=noise_registers(chance),
            )
            for number, tail in enumerate(tails)
        ]
        for number, (run, (calls, faults)) in enumerate(zip(cases, self.outcomes(cases, seed))):
            problems = self.problems(run, calls, faults)
            if problems:
                self.fail(
                    f"GHTITLE_SEED={seed}, tail {number}: {run['tail']!r}"
                    f" (waits: {waits(run['tail'])}): {problems}"
                )

    def test_failed_or_short_write_gives_status_one(self):
        cases = []
        for prompt, tail in ((True, dos_run.psp_tail(b"\r")), (False, dos_run.psp_tail(b" -e\r"))):
            for number in range(len(harness.texts(prompt))):
                for failure in stand_in.FAILURES:
                    # The run goes on to its end.
                    cases.append(
                        stand_in.case(
                            failure,
                            stand_in.a_run(prompt, status=harness.STATUS_WRITE_FAILED),
                            tail,
                            fail_write=number,
                            failure=failure,
                            group=f"write {number}, prompt={prompt}",
                        )
                    )
        self.check(cases)

    def test_ctrl_c_in_the_wait_ends_the_run_without_the_notice(self):
        # DOS's handler ends it; one of the program's own would have DOS
        # make the read again, and the notice follow.
        cases = [
            stand_in.case(
                "Ctrl+C in the read",
                stand_in.ctrl_c_in_the_wait(),
                block=paragraphs,
                entry_sp=entry_sp,
                ctrl_c=True,
                group=f"{paragraphs} paragraphs, SP={entry_sp:#x}",
            )
            for paragraphs in (self.need, stand_in.ALL_MEMORY)
            for entry_sp in (stand_in.DOS_SP, 0xFFFE)
        ]
        self.check(cases)

    def test_failed_read_ends_the_wait_and_nothing_else(self):
        self.check([stand_in.case("the read fails", stand_in.a_run(True), read_fails=True)])


if __name__ == "__main__":
    harness.main()
