# SPDX-License-Identifier: MIT
"""Runs ghtitle.exe under Wine for the tests: one Wine prefix for the whole
test run, which tests/windows/wine_prefix.py makes and removes, output
captured through files, terminals through tmux."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness
from terminal import TIMEOUT, Tmux

# Wine's 64-bit loader, which the program, a 64-bit one, runs under.
# Debian's `wine` starts the 32-bit loader whenever one is installed, of
# whichever architecture: wine32:armhf, which a foreign architecture's
# Recommends once brought in, cannot even start here.
WINE = "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else "wine"

# Where setup leaves the prefix's path for the tests that come after it.
PREFIX_NOTE = Path(os.environ.get("GHTITLE_WINE_PREFIX_NOTE", "wine-prefix.path"))

# Wine's own diagnostics and its offers to install Mono and Gecko would
# only slow the runs and mix with what the program writes.
QUIET = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}

# Wine decodes a Unix caller's arguments in the locale's character set;
# only UTF-8 hands every character on to the program as it was given.
UTF8_LOCALE = {"LC_ALL": "C.UTF-8"}


def prefix_environment(prefix):
    """The environment of a run under the prefix at that path."""
    # WINELOADER: what Wine itself starts a program with, from cmd or wineboot.
    return dict(os.environ, WINEPREFIX=prefix, WINELOADER=WINE, **QUIET, **UTF8_LOCALE)


def environment():
    """The environment of a run under the test run's own prefix."""
    if not PREFIX_NOTE.exists():
        raise AssertionError(f"{PREFIX_NOTE} is missing: the wine_prefix_setup test did not run")
    return prefix_environment(PREFIX_NOTE.read_text().strip())


class WineTestCase(unittest.TestCase):
    """Tests that run the program under Wine."""

    TOOLS = (WINE, "wineserver")

    def setUp(self):
        harness.require(*self.TOOLS)
        self.scratch = Path(tempfile.mkdtemp(prefix="ghtitle-test-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.program = self.program_to_run()
        self.env = environment()

    def program_to_run(self):
        """The ghtitle.exe that the tests run: the build's, unless a test
        case takes it from elsewhere."""
        return harness.program()

    def program_from_zip(self):
        """The ghtitle.exe of the Windows zip, unpacked with the rest of the
        zip into the scratch folder's zip/ with unzip, as a user would."""
        harness.require("unzip")
        folder = self.scratch / "zip"
        subprocess.run(
            ["unzip", "-q", harness.build_path("GHTITLE_WINDOWS_ZIP"), "-d", folder],
            check=True,
            timeout=60,
        )
        return str(folder / "ghtitle.exe")

    def run_program(
        self, arguments=(), stdin=subprocess.DEVNULL, stdout=None, closed=(), utf16=False
    ):
        """Runs the program once and returns its exit status and what it
        wrote; `closed` names standard descriptors to close in the child.
        With utf16, the arguments reach it as the UTF-16 they are, lone
        surrogates included, through the tests' launcher.
        Output goes to a file: Wine's helpers outlive the run and would hold
        a pipe open."""
        output = self.scratch / "stdout"
        errors = self.scratch / "stderr"
        command = [self.program, *arguments]
        if utf16:
            command = [
                harness.build_path("GHTITLE_UTF16_LAUNCHER"),
                self.windows_path(self.program),
                *(argument.encode("utf-16-be", "surrogatepass").hex() for argument in arguments),
            ]
        with open(output, "wb") as out, open(errors, "wb") as err:
            completed = subprocess.run(
                [WINE, *command],
                stdin=stdin,
                stdout=out if stdout is None else stdout,
                stderr=err,
                env=self.env,
                timeout=TIMEOUT,
                preexec_fn=(lambda: [os.close(fd) for fd in closed]) if closed else None,
            )
        self.last_errors = errors.read_bytes()
        return completed.returncode, output.read_bytes()

    def windows_path(self, path):
        """The path as a program under Wine names it: on drive Z:, which
        every prefix maps to the root of the Unix file system.  Worked out
        here rather than asked of winepath, which starts Wine once more for
        each path: one such start, on a loaded machine, failed a run."""
        drive = Path(self.env["WINEPREFIX"]) / "dosdevices" / "z:"
        if os.readlink(drive) != "/":
            raise AssertionError(
                f"{drive} is not the root of the file system, where the tests' files are"
            )
        return "Z:" + os.path.abspath(path).replace("/", "\\")


class TerminalTestCase(WineTestCase):
    """Tests that run the program in a terminal."""

    TOOLS = WineTestCase.TOOLS + ("tmux",)

    def terminal(self, command):
        terminal = Tmux(command, self.env)
        self.addCleanup(terminal.close)
        return terminal

    def wait_for_console(self, terminal):
        """Waits until Wine's console has taken the terminal's keys for itself
        (no echo of the terminal's own): a key typed before that is echoed
        twice, by the terminal and by the console, and a Ctrl+C is the
        terminal's signal to Wine, not the console's to the program."""
        terminal.wait_for(lambda: not terminal.echoes(), "Wine's console to take the keys")
