# SPDX-License-Identifier: MIT
"""Runs batch lines in a headless DOSBox on a drive C: of its own and hands
back the files they leave there."""

import os
import signal
import subprocess
import tempfile
import typing
from pathlib import Path

import harness
from harness import COLUMNS, ROWS

# Its own configuration keeps DOSBox from reading or writing one in $HOME.
# The processor is a 386, the oldest that DOSBox offers; the 8086 claim
# rests on the check of the machine code.
CONFIGURATION = """\
[sdl]
output=surface
[dosbox]
machine=svga_s3
[cpu]
core=normal
cputype=386
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "{drive}"
{mounts}
c:
call RUN.BAT
exit
"""

HEADLESS = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}

# Far beyond what a launch takes; only a program that hangs reaches it.
LAUNCH_LIMIT = 120


def status_lines(name):
    """Batch lines that leave the exit status in the file NAME: one line
    for each of 1 and 2 that the status reaches, so empty means 0."""
    return [f"if errorlevel {level} echo {level} >> {name}" for level in (1, 2)]


def read_status(drive, name):
    return len((drive / name).read_bytes().split())


class Case(typing.NamedTuple):
    """One case of run_cases: the command whose exit status counts, with
    the batch lines to run before and after it."""

    command: str
    before: tuple = ()
    after: tuple = ()


class Outcome:
    """What one case of run_cases left: its command's exit status, and the
    files it made, by the names the case gave them."""

    def __init__(self, drive, number):
        self._drive, self._number = drive, number

    @property
    def status(self):
        return read_status(self._drive.path, _numbered("STATUS.TXT", self._number))

    def read(self, name):
        return self._drive.read(_numbered(name, self._number))


def _numbered(name, number):
    """NAME with the case's number after its stem, still an 8.3 name."""
    stem, _, extension = name.partition(".")
    numbered = f"{stem}{number}"
    if len(numbered) > 8:
        raise ValueError(f"{name}: no room in an 8.3 name for case number {number}")
    return f"{numbered}.{extension}" if extension else numbered


def run_cases(drive, cases, keep, mounts=()):
    """Runs the cases one after the other in one DOSBox session, which
    starts far more slowly than any case runs, and hands back an Outcome
    for each: the files named in keep, which every case makes under the
    same names, are put aside after each case under names of its own."""
    lines = []
    for number, case in enumerate(cases):
        lines += [
            *case.before,
            case.command,
            *status_lines(_numbered("STATUS.TXT", number)),
            *case.after,
        ]
        lines += [f"ren {name} {_numbered(name, number)}" for name in keep]
    drive.run(lines, mounts)
    return [Outcome(drive, number) for number in range(len(cases))]


class Drive:
    """A folder that DOSBox mounts as C:.  Host names must be 8.3 and upper
    case, as DOSBox shows them in upper case."""

    def __init__(self, files):
        harness.require("dosbox")
        self._folder = tempfile.TemporaryDirectory(prefix="ghtitle-dos-")
        self.path = Path(self._folder.name)
        for name, content in files.items():
            (self.path / name).write_bytes(content)
        self._process = None

    def cleanup(self):
        self.stop()
        self._folder.cleanup()

    def _launch(self, lines, mounts=()):
        batch = "\r\n".join(["@echo off", *lines, ""]).encode("ascii")
        (self.path / "RUN.BAT").write_bytes(batch)
        configuration = self.path / "RUN.CNF"
        configuration.write_text(
            CONFIGURATION.format(drive=self.path, mounts="\n".join(mounts)), encoding="ascii"
        )
        log = open(self.path / "DOSBOX.LOG", "wb")
        self._process = subprocess.Popen(
            ["dosbox", "-conf", str(configuration)],
            cwd=self.path,
            stdin=subprocess.DEVNULL,
            stdout=log,
            stderr=subprocess.STDOUT,
            env={**os.environ, **HEADLESS},
        )
        log.close()

    def run(self, lines, mounts=()):
        """Runs the lines to their end, and the emulator with them."""
        self._launch(lines, mounts)
        try:
            self._process.wait(timeout=LAUNCH_LIMIT)
        except subprocess.TimeoutExpired:
            self.stop()
            raise AssertionError(f"DOSBox still running after {LAUNCH_LIMIT} s: a program hangs")
        self._process = None

    def stop(self):
        """Stops the emulator as its window's close button would: DOSBox
        then writes out what it holds of open files."""
        if self._process is None:
            return
        self._process.send_signal(signal.SIGTERM)
        try:
            self._process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._process = None

    def read(self, name):
        return (self.path / name).read_bytes()

    def exists(self, name):
        return (self.path / name).exists()


def program_files(**more):
    """GHTITLE.COM, and the further programs named NAME=VARIABLE, read from
    where the build put them."""
    names = {
        "GHTITLE.COM": "GHTITLE",
        **{f"{name}.COM": variable for name, variable in more.items()},
    }
    return {
        name: Path(harness.build_path(variable)).read_bytes() for name, variable in names.items()
    }


# The attribute byte of a cell of the colour text page for each set of the
# display attributes that the program asks for, as DOSBox's console makes
# it: grey on black, reverse video black on grey, blink the top bit, and
# no underline in colour text mode.
ATTRIBUTE_BYTES = {
    frozenset(): 0x07,
    frozenset({"reverse"}): 0x70,
    frozenset({"blink"}): 0x87,
    frozenset({"blink", "reverse"}): 0xF0,
}
_ATTRIBUTE_NAMES = {byte: names for names, byte in ATTRIBUTE_BYTES.items()}


def attribute_byte(names):
    """The attribute byte of a cell shown with these display attributes,
    named as tests/lib/terminal.py names them."""
    return ATTRIBUTE_BYTES[frozenset(names) - {"underline"}]


def attribute_names(byte):
    """The display attributes of a cell's attribute byte, by the names that
    tests/lib/terminal.py uses; a byte that none of them makes names itself."""
    return _ATTRIBUTE_NAMES.get(byte, frozenset({f"attribute {byte:#04x}"}))


def screen_dump(dump):
    """SCREEN.BIN as SCRDUMP.COM saves it: the characters and the attribute
    bytes of each row of the text page, and the cursor as (column, row)."""
    size = COLUMNS * ROWS * 2
    if len(dump) != size + 2:
        raise AssertionError(
            f"SCREEN.BIN is {len(dump)} bytes, not the {size + 2}"
            f" of a {COLUMNS} x {ROWS} screen and its cursor"
        )
    lines = [dump[row * COLUMNS * 2 : (row + 1) * COLUMNS * 2] for row in range(ROWS)]
    characters = [line[::2].decode("cp437") for line in lines]
    attributes = [list(line[1::2]) for line in lines]
    return characters, attributes, (dump[size], dump[size + 1])
