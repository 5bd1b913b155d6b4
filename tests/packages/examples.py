# SPDX-License-Identifier: MIT
"""The example wrapper of each package, taken from the package and run as a
user would, with Enter pressed at the prompt: the main program it starts
next, a stand-in, finds the loading notice on the screen in its attributes
with the cursor right after it, and gets the wrapper's arguments."""

import shlex
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

import dosbox
import harness
from terminal import Tmux
from wine import WINE, TerminalTestCase

NOTICE_ATTRIBUTES = frozenset({"blink", "reverse"})
# The main program's status, which each wrapper hands back as its own.
MAIN_STATUS = 3


class NoticeOnScreen:
    def assert_notice_then_cursor(self, cells, cursor):
        """The notice in blinking reverse video on the cursor's row, and the
        cursor right after it: nothing came between it and the main program."""
        row, column = cursor
        start, end = harness.NOTICE_COLUMN, harness.NOTICE_COLUMN + len(harness.NOTICE)
        shown = cells[row][start:end]
        self.assertEqual(
            "".join(character for character, _ in shown),
            harness.NOTICE,
            f"row {row} of the screen the main program found",
        )
        self.assertEqual({attributes for _, attributes in shown}, {NOTICE_ATTRIBUTES})
        self.assertEqual(column, end, "the cursor stands right after the notice")

    def run_in_tmux(self, terminal, started):
        """Presses Enter at the prompt, and reads the screen once the
        stand-in has started and waits; then lets it end."""
        terminal.wait_for(lambda: terminal.showing(harness.PROMPT), "the prompt")
        self.assertFalse(started.exists(), "the main program started before Enter")
        terminal.keys("Enter")
        terminal.wait_for(started.exists, "the main program's start")
        cells, cursor = terminal.cells(), terminal.cursor()
        terminal.keys("Enter")
        return cells, cursor, terminal.wait_for_end()


class ShellScript(NoticeOnScreen, unittest.TestCase):
    def setUp(self):
        harness.require("dpkg-deb")
        self.folder = Path(tempfile.mkdtemp(prefix="ghtitle-example-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])
        root = self.folder / "root"
        subprocess.run(
            ["dpkg-deb", "-x", harness.build_path("GHTITLE_DEB"), root], check=True, timeout=60
        )
        self.path = f"{root / 'usr/games'}:/usr/bin:/bin"
        self.script = self.folder / "example.sh"
        self.script.write_bytes((root / "usr/share/doc/ghtitle/examples/example.sh").read_bytes())
        self.started = self.folder / "started"
        self.arguments = self.folder / "arguments"

    def stand_in(self, wait):
        """The main program: it says it has started, waits for a line when
        asked to, and leaves its arguments behind."""
        main = self.folder / "main"
        main.write_text(
            f"#!/bin/sh\n: >{shlex.quote(str(self.started))}\n{'read line' if wait else ''}\n"
            f'printf "%s\\n" "$@" >{shlex.quote(str(self.arguments))}\nexit {MAIN_STATUS}\n'
        )
        main.chmod(0o755)

    def test_example_sh_runs_ghtitle_then_the_main_program(self):
        self.stand_in(wait=True)
        terminal = Tmux(
            f"PATH={shlex.quote(self.path)} sh {shlex.quote(str(self.script))} one 'two words'"
        )
        self.addCleanup(terminal.close)
        cells, cursor, status = self.run_in_tmux(terminal, self.started)
        self.assert_notice_then_cursor(cells, cursor)
        self.assertEqual(status, MAIN_STATUS)
        self.assertEqual(self.arguments.read_text(), "one\ntwo words\n")

    def test_the_main_program_starts_when_ghtitle_fails(self):
        self.stand_in(wait=False)
        with open("/dev/full", "wb") as full:
            result = subprocess.run(
                ["sh", self.script, "one"],
                stdin=subprocess.DEVNULL,
                stdout=full,
                stderr=subprocess.PIPE,
                env={"PATH": self.path},
                timeout=60,
            )
        self.assertEqual(result.returncode, MAIN_STATUS, result.stderr)
        self.assertEqual(self.arguments.read_text(), "one\n")


class CommandScript(NoticeOnScreen, TerminalTestCase):
    def program_to_run(self):
        """The ghtitle.exe unpacked from the zip, beside example.cmd."""
        return self.program_from_zip()

    def test_example_cmd_runs_ghtitle_then_the_main_program(self):
        folder = self.scratch / "zip"
        started = folder / "started"
        (folder / "main.cmd").write_bytes(
            (
                '@echo off\r\necho started>"%~dp0started"\r\nset /p line=\r\n'
                f'echo %*>"%~dp0arguments"\r\nexit /b {MAIN_STATUS}\r\n'
            ).encode("ascii")
        )
        terminal = self.terminal(
            shlex.quote(WINE)
            + " cmd /c "
            + shlex.quote(self.windows_path(folder / "example.cmd"))
            + " one two"
        )
        cells, cursor, status = self.run_in_tmux(terminal, started)
        self.assert_notice_then_cursor(cells, cursor)
        self.assertEqual(status, MAIN_STATUS)
        self.assertEqual((folder / "arguments").read_bytes(), b"one two\r\n")


class BatchFile(NoticeOnScreen, unittest.TestCase):
    def test_example_bat_runs_ghtitle_then_the_main_program(self):
        package = zipfile.ZipFile(harness.build_path("GHTITLE_DOS_ZIP"))
        self.addCleanup(package.close)
        # SCRDUMP.COM as the main program: it saves the screen it finds.
        drive = dosbox.Drive(
            {
                "GHTITLE.COM": package.read("BIN/GHTITLE.COM"),
                "EXAMPLE.BAT": package.read("DOC/GHTITLE/EXAMPLE.BAT"),
                "MAIN.COM": Path(harness.build_path("SCRDUMP")).read_bytes(),
                "ENTERKEY.COM": Path(harness.build_path("ENTERKEY")).read_bytes(),
            }
        )
        self.addCleanup(drive.cleanup)
        drive.run(["ENTERKEY", "CALL EXAMPLE.BAT", "echo after > AFTER.TXT"])
        self.assertTrue(drive.exists("SCREEN.BIN"), "the main program never started")
        characters, attributes, (column, row) = dosbox.screen_dump(drive.read("SCREEN.BIN"))
        cells = [
            list(zip(line, map(dosbox.attribute_names, codes)))
            for line, codes in zip(characters, attributes)
        ]
        self.assert_notice_then_cursor(cells, (row, column))
        self.assertTrue(drive.exists("AFTER.TXT"), "the batch file did not return")


if __name__ == "__main__":
    harness.main()
