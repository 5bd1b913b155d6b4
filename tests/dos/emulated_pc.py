# SPDX-License-Identifier: MIT
"""GHTITLE.COM's own bytes on an emulated 8088 (and a V20): MAME's PC with a
stand-in ROM of the tests' own (emulated_pc.asm) in place of a BIOS and DOS.
One MAME run a processor executes every case: the argument cases that a DOS
command tail can carry, and failing writes; the ROM records each DOS call,
and the test compares them with the run the texts make."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

# The shared helpers, also when the script runs on its own.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "lib"))

import harness
from in_emulator import expected_events, psp_tail

# MAME's generic PC board ("pc", and "pcv20" with a V20) takes any one of
# dozens of 8 KB BIOSes at F000:E000 and needs no other ROM once its slots
# are empty, so the stand-in is one file under the name of the BIOS that
# -bios picks.  MAME finds its checksum wrong, warns that "the machine might
# not run correctly", and runs it.  The IBM 5150 would need stand-ins for
# its cassette BASIC and a character ROM as well, all named after IBM's.
# (machine, processor, -bios choice, the file MAME loads for it)
MACHINES = [
    ("pc", "8088", "v31", "pcxtbios31.rom"),
    ("pcv20", "V20", "v375", "peterv203.75.bin"),
]
EMPTY_SLOTS = [option for slot in ("isa1", "isa2", "isa3", "isa4", "isa5", "isa6", "kbd")
               for option in (f"-{slot}", "")]
# In emulated seconds, of which the whole job takes a fraction of one; then
# wall-clock seconds for MAME, which starts in well under one.
EMULATED_LIMIT = 60
RUN_LIMIT = 120

# The job and the log, as emulated_pc.asm lays them out.
JOB_HEADER = 16
RECORD_SIZE = 256
FAIL_NONE, FAIL_CARRY, FAIL_SHORT = 0xFFFF, 1, 2
# What the stand-in's AH=30h reports: DOS 2.0, the oldest the program is for.
DOS_2_0 = 0x0002


def carried(arguments):
    """Whether a DOS command line can carry the arguments: DOS hands the
    program the bytes typed in its code page (437, unless set otherwise),
    which has none of the look-alikes of "-" and "e"."""
    try:
        for argument in arguments:
            argument.encode("cp437")
    except UnicodeEncodeError:
        return False
    return True


def command_tail(arguments):
    """The PSP's tail for the arguments, as typed after the program's name:
    each after a blank, quoted when empty."""
    text = b"".join(b" " + (argument.encode("cp437") or b'""') for argument in arguments)
    return psp_tail(text + b"\r")


# (arguments, the write that fails, how)
FAILING_WRITES = [
    ((), 0, FAIL_CARRY),
    (("-e",), len(harness.texts(prompt=False)) - 1, FAIL_SHORT),
]


def job(image, cases):
    """The job for the stand-in: the program, then a record a case."""
    records = (JOB_HEADER + len(image) + 15) // 16
    data = struct.pack("<HHH", len(cases), len(image), records).ljust(JOB_HEADER, b"\0") + image
    data = data.ljust(records * 16, b"\0")
    for tail, fail_write, fail_kind in cases:
        data += (tail + struct.pack("<HHHH", 0, DOS_2_0, fail_write, fail_kind)).ljust(
            RECORD_SIZE, b"\0")
    return data


def events(log):
    """The log's records as a list of calls a case, in the order the cases
    ran, and whether the ROM ran every case to its end.  A program that runs
    wild may overwrite the log or the ROM's state: what follows a record
    the log cannot hold ends the list."""
    cases, position, finished = [], 0, False
    while position + 3 <= len(log) and not finished:
        kind = chr(log[position])
        (length,) = struct.unpack_from("<H", log, position + 1)
        payload = log[position + 3:position + 3 + length]
        position += 3 + length
        if kind == "C" and payload == struct.pack("<H", len(cases)):
            cases.append([])
        elif kind == "Z":
            finished = True
        elif not cases:
            break
        elif kind == "W":
            cases[-1].append(("write", *struct.unpack_from("<H", payload), payload[2:]))
        elif kind == "R":
            cases[-1].append(("read", *struct.unpack("<HH", payload[:4])))
        elif kind == "E":
            cases[-1].append(("exit", payload[0]))
        elif kind == "S":
            cases[-1].append(("AH=09h", payload))
        elif kind == "V":
            cases[-1].append(("version",))
        elif kind == "T":
            cases[-1].append(("INT 20h",))
        elif kind == "U":
            cases[-1].append(("unknown service", hex(*struct.unpack("<H", payload))))
        elif kind == "X":
            cases[-1].append(("interrupt", *(hex(value) for value in struct.unpack("<HHH", payload))))
        else:
            break
    return cases, finished and position == len(log)


def run_mame(mame, machine, bios, rom_name, rom, image, cases):
    with tempfile.TemporaryDirectory(prefix="ghtitle-mame-") as folder:
        folder = Path(folder)
        (folder / machine).mkdir()
        (folder / machine / rom_name).write_bytes(rom)
        (folder / "job.bin").write_bytes(job(image, cases))
        # Everything MAME reads or writes stays in the folder: no mame.ini,
        # no configuration kept from a run before.
        command = [mame, machine, "-bios", bios, *EMPTY_SLOTS, "-rompath", str(folder),
                   "-noreadconfig", "-homepath", str(folder),
                   "-cfg_directory", str(folder / "cfg"), "-nvram_directory", str(folder / "nvram"),
                   "-video", "none", "-sound", "none", "-nothrottle", "-skip_gameinfo",
                   "-seconds_to_run", str(EMULATED_LIMIT),
                   "-autoboot_script", str(Path(__file__).with_suffix(".lua"))]
        environment = {**os.environ, "EMULATED_PC_JOB": str(folder / "job.bin"),
                       "EMULATED_PC_LOG": str(folder / "log.bin")}
        process = subprocess.run(command, env=environment, cwd=folder, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=RUN_LIMIT)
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
        cls.arguments = [arguments for arguments, _ in harness.ARGUMENT_CASES if carried(arguments)]
        cases = [(command_tail(arguments), FAIL_NONE, 0) for arguments in cls.arguments]
        cases += [(command_tail(arguments), write, kind) for arguments, write, kind in FAILING_WRITES]
        image = Path(harness.program()).read_bytes()
        rom = Path(harness.program("EMULATED_PC_ROM")).read_bytes()
        cls.runs = {}
        for machine, processor, bios, rom_name in MACHINES:
            process, log = run_mame(mame, machine, bios, rom_name, rom, image, cases)
            results, finished = events(log)
            if process.returncode != 0 or not finished or len(results) != len(cases):
                raise AssertionError(
                    f"{machine} ran {len(results)} of {len(cases)} cases to the end "
                    f"(MAME's status {process.returncode}); the last: {results[-1:]}\n"
                    + process.stdout.decode(errors="replace")
                    + process.stderr.decode(errors="replace"))
            cls.runs[processor] = results

    def check(self, calls, prompt, status):
        # The version query is the stand-in's to answer (as 2.0) and
        # in_emulator's to place; here the handle calls and the end count.
        calls = [call for call in calls if call != ("version",)]
        self.assertEqual(calls, expected_events(prompt) + [("exit", status)])

    def test_argument_cases(self):
        prompts = dict(harness.ARGUMENT_CASES)
        for processor, results in self.runs.items():
            for arguments, calls in zip(self.arguments, results):
                with self.subTest(processor, arguments=arguments):
                    self.check(calls, prompts[arguments], 0)

    def test_failing_write_gives_status_one(self):
        for processor, results in self.runs.items():
            for (arguments, write, kind), calls in zip(FAILING_WRITES,
                                                       results[len(self.arguments):]):
                with self.subTest(processor, arguments=arguments, write=write, kind=kind):
                    self.check(calls, dict(harness.ARGUMENT_CASES)[arguments], 1)


if __name__ == "__main__":
    harness.main()
