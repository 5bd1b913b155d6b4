# SPDX-License-Identifier: MIT
"""GHTITLE.COM's own bytes on an emulated 8088, V20, 8086, 80186 and 80286:
MAME's PC-compatible machines with the tests' stand-in DOS
(tests/dos/stand_in.asm, which the CPU emulator's test runs too) in place of
a BIOS and DOS.  One MAME run a processor executes every case: the argument
cases that a DOS command tail can carry, the table of tails, failing
writes, blocks too small and one just large enough, and DOS 1; the ROM
records each DOS call, and the test compares them with the calls each case
must make."""

import concurrent.futures
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import dos_image
import dos_run
import harness
import stand_in


def at_top(rom, size):
    """The stand-in at the top of a larger BIOS, which ends at 1 MB."""
    return rom.rjust(size, b"\xff")


# The PC-compatible boards of MAME that need the fewest ROMs once their
# slots are empty, one a processor.  Each takes the stand-in in place of its
# BIOS, under that BIOS's name; MAME finds the checksum wrong, warns that
# "the machine might not run correctly", and runs it.  The generic XT
# ("pc", and "pcv20" with a V20) takes any of dozens of 8 KB BIOSes, which
# -bios picks; the IBM 5150 would need stand-ins for its cassette BASIC
# and a character ROM too.  The Victor VPC II has a 16 KB BIOS, the
# Alphatronic P50 (an 80186) one of 32 KB in two chips, one for the even
# bytes and one for the odd.  The generic AT ("at", an 80286) also needs the
# firmware of its keyboard controller, an 8042 that the program never
# reaches: zeros, which the 8042 runs as NOPs.
# (machine, processor, -bios choice or None, the files MAME loads, made from
# the stand-in, the slots to leave empty)
XT_SLOTS = ("isa1", "isa2", "isa3", "isa4", "isa5", "kbd")
MACHINES = [
    ("pc", "8088", "v31", lambda rom: {"pcxtbios31.rom": rom}, (*XT_SLOTS, "isa6")),
    ("pcv20", "V20", "v375", lambda rom: {"peterv203.75.bin": rom}, (*XT_SLOTS, "isa6")),
    ("vpcii", "8086", None, lambda rom: {"victor_vpcii_bios.bin": at_top(rom, 0x4000)}, XT_SLOTS),
    (
        "alphatp50",
        "80186",
        None,
        lambda rom: {
            "pc50ii_even_103_16.4.87.bin": at_top(rom, 0x8000)[0::2],
            "pc50ii_odd_104_16.4.87.bin": at_top(rom, 0x8000)[1::2],
        },
        XT_SLOTS,
    ),
    (
        "at",
        "80286",
        "dtk318",
        lambda rom: {"dtk_286_bios_ver3.18.bin": at_top(rom, 0x8000), "1503033.bin": bytes(0x800)},
        ("isa1", "isa2", "isa3", "isa4", "kbd"),
    ),
]
# In emulated seconds, of which the whole job takes a fraction of one; then
# wall-clock seconds for MAME, which starts in well under one.
EMULATED_LIMIT = 60
RUN_LIMIT = 120

# The image's layout and equates from the map, read once the build is known.
LAYOUT = {}


def run_mame(mame, machine, bios, roms, slots, job):
    """MAME's run of the cases on the machine, with the ROM files named in
    roms, and the log it left."""
    with tempfile.TemporaryDirectory(prefix="ghtitle-mame-") as folder:
        folder = Path(folder)
        (folder / machine).mkdir()
        for name, content in roms.items():
            (folder / machine / name).write_bytes(content)
        (folder / "job.bin").write_bytes(job)
        # Everything MAME reads or writes stays in the folder: no mame.ini,
        # no configuration kept from a run before.
        empty_slots = [option for slot in slots for option in (f"-{slot}", "")]
        command = [
            mame,
            machine,
            *(["-bios", bios] if bios else []),
            *empty_slots,
            "-rompath",
            str(folder),
            "-noreadconfig",
            "-homepath",
            str(folder),
            "-cfg_directory",
            str(folder / "cfg"),
            "-nvram_directory",
            str(folder / "nvram"),
            "-video",
            "none",
            "-sound",
            "none",
            "-nothrottle",
            "-skip_gameinfo",
            "-seconds_to_run",
            str(EMULATED_LIMIT),
            "-autoboot_script",
            str(Path(__file__).with_suffix(".lua")),
        ]
        environment = {
            **os.environ,
            "EMULATED_PC_JOB": str(folder / "job.bin"),
            "EMULATED_PC_LOG": str(folder / "log.bin"),
        }
        process = subprocess.run(
            command,
            env=environment,
            cwd=folder,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=RUN_LIMIT,
        )
        log = folder / "log.bin"
        return process, log.read_bytes() if log.exists() else b""


class OnEmulatedPc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Debian installs MAME as a game, outside the PATH of most accounts.
        path = os.pathsep.join([os.environ.get("PATH", ""), "/usr/games"])
        mame = shutil.which("mame", path=path)
        if mame is None:
            harness.unavailable("missing: mame (Debian's mame)")
        image = Path(harness.program()).read_bytes()
        rom = Path(harness.build_path("STAND_IN")).read_bytes()
        LAYOUT.update(dos_image.symbols())
        need = dos_image.memory_need(image) // 16
        least = dos_image.least_block(image)
        notice = len(harness.texts(prompt=False)) - 1

        case = stand_in.case
        cls.cases = [
            case(
                arguments, stand_in.a_run(prompt), dos_run.quoted_tail(arguments), group="arguments"
            )
            for arguments, prompt in harness.ARGUMENT_CASES
            if dos_run.carried(arguments, LAYOUT["TAIL_ROOM"])
        ]
        cls.cases += [
            case(name, stand_in.a_run(prompt), dos_run.psp_tail(text, length), group="tails")
            for name, text, length, prompt in dos_run.TAILS
        ]
        cls.cases += [
            case(
                "the first fails",
                stand_in.a_run(True, harness.STATUS_WRITE_FAILED),
                fail_write=0,
                failure="failed",
                group="failing writes",
            ),
            case(
                "the notice comes back short",
                stand_in.a_run(False, harness.STATUS_WRITE_FAILED),
                dos_run.quoted_tail(("-e",)),
                fail_write=notice,
                failure="short",
                group="failing writes",
            ),
            case(
                "the least block DOS loads it in",
                stand_in.memory_refusal(),
                block=least,
                group="checks",
            ),
            case("one paragraph short", stand_in.memory_refusal(), block=need - 1, group="checks"),
            case("the exact need", stand_in.a_run(True), block=need, group="checks"),
            case("DOS 1", stand_in.version_refusal(), version=(1, 25), group="checks"),
            case("Ctrl+C in the read", stand_in.ctrl_c_in_the_wait(), ctrl_c=True, group="Ctrl+C"),
        ]
        job = stand_in.job(stand_in.symbols(), image, cls.cases)
        # One MAME a machine, all at once: each spends most of its time
        # starting.
        with concurrent.futures.ThreadPoolExecutor(len(MACHINES)) as pool:
            outcomes = list(
                pool.map(
                    lambda machine: run_mame(
                        mame, machine[0], machine[2], machine[3](rom), machine[4], job
                    ),
                    MACHINES,
                )
            )
        cls.runs = {}
        for (machine, processor, *_), (process, log) in zip(MACHINES, outcomes):
            results, finished = stand_in.calls(log)
            if process.returncode != 0 or not finished or len(results) != len(cls.cases):
                raise AssertionError(
                    f"{machine}: the log shows {len(results)} of {len(cls.cases)} cases and"
                    f" {'the' if finished else 'no'} end (MAME's status {process.returncode});"
                    f" the last: {results[-1:]}\n"
                    + process.stdout.decode(errors="replace")
                    + process.stderr.decode(errors="replace")
                )
            cls.runs[processor] = results
        cls.need = dos_image.memory_need(image)
        cls.image = image

    def check_group(self, group):
        for processor, results in self.runs.items():
            for run, calls in zip(self.cases, results):
                if run["group"] == group:
                    with self.subTest(processor, case=run["label"]):
                        self.assertEqual(calls, run["expected"])
                        self.assertEqual(
                            stand_in.misplaced_buffers(calls, self.image, self.need), []
                        )

    def test_argument_cases(self):
        self.check_group("arguments")

    def test_table_of_tails(self):
        self.check_group("tails")

    def test_failing_write_gives_status_one(self):
        self.check_group("failing writes")

    def test_memory_and_version_checks(self):
        self.check_group("checks")

    def test_ctrl_c_in_the_wait_ends_the_run_without_the_notice(self):
        self.check_group("Ctrl+C")


if __name__ == "__main__":
    harness.main()
