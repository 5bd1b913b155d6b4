"""Runs ghtitle.exe under Wine for the tests: one Wine prefix for the whole
test run, output captured through files, terminals through tmux.

As a script, `setup` makes the prefix and `cleanup` ends its server and
removes it; CTest runs them before and after the tests that need Wine.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import harness

# Where setup leaves the prefix's path for the tests that come after it.
PREFIX_NOTE = Path(os.environ.get("GHTITLE_WINE_PREFIX_NOTE", "wine-prefix.path"))

# Wine's own diagnostics and its offers to install Mono and Gecko would
# only slow the runs and mix with what the program writes.
QUIET = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}

# Generous for a slow machine; a run that hangs still fails in the end.
TIMEOUT = 60


def environment():
    """The environment of a run under the test run's own prefix."""
    if not PREFIX_NOTE.exists():
        raise AssertionError(f"{PREFIX_NOTE} is missing: the wine_prefix_setup test did not run")
    return dict(os.environ, WINEPREFIX=PREFIX_NOTE.read_text().strip(), **QUIET)


class WineTestCase(unittest.TestCase):
    """Tests that run the program under Wine."""

    TOOLS = ("wine", "wineserver")

    def setUp(self):
        harness.require(*self.TOOLS)
        self.program = harness.program()
        self.env = environment()
        self.scratch = Path(tempfile.mkdtemp(prefix="ghtitle-test-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def run_program(self, arguments=(), stdin=subprocess.DEVNULL, stdout=None, closed=()):
        """Runs the program once and returns its exit status and what it
        wrote; `closed` names standard descriptors to close in the child.
        Output goes to a file: Wine's helpers outlive the run and would hold
        a pipe open."""
        output = self.scratch / "stdout"
        errors = self.scratch / "stderr"
        with open(output, "wb") as out, open(errors, "wb") as err:
            completed = subprocess.run(
                ["wine", self.program, *arguments],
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
        """The path as a program under Wine names it."""
        return subprocess.run(
            ["winepath", "-w", str(path)], env=self.env, capture_output=True, text=True,
            check=True, timeout=TIMEOUT,
        ).stdout.strip()


class Terminal:
    """A tmux pane of 80 by 25 running one shell command, with a server of
    its own so that tests neither see nor disturb the user's sessions."""

    def __init__(self, command, env, scratch):
        self.socket = f"ghtitle-test-{os.getpid()}-{time.monotonic_ns()}"
        # The pane outlives the command, so that its last screen can still
        # be read, and stays as the command left it: tmux's own notice of
        # a dead pane would scroll it.
        self.status_file = scratch / "exit-status"
        shell = f"{command}; echo $? >{shlex.quote(str(self.status_file))}; exec sleep 3600"
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", shell, env=env)

    def tmux(self, *arguments, env=None):
        return subprocess.run(
            ["tmux", "-L", self.socket, *arguments], env=env, stdin=subprocess.DEVNULL,
            capture_output=True, text=True, check=True, timeout=TIMEOUT,
        ).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True, timeout=TIMEOUT)

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def cells(self):
        """The screen as rows of (character, attributes) pairs."""
        return screen_cells(self.tmux("capture-pane", "-p", "-e"))[:25]

    def rows(self):
        """The screen's text, a string a row, trailing blanks dropped."""
        return [row.rstrip() for row in self.tmux("capture-pane", "-p").split("\n")[:25]]

    def cursor_column(self):
        return int(self.tmux("display-message", "-p", "#{cursor_x}"))

    def exit_status(self):
        """The command's exit status once it has ended, else None."""
        written = self.status_file.read_text() if self.status_file.exists() else ""
        return int(written) if written.endswith("\n") else None

    def wait_for(self, condition, what):
        """Waits until condition() holds; the screen is in the message when
        it never does."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.1)
        raise AssertionError(f"never saw {what}; the screen:\n" + "\n".join(self.rows()))


class TerminalTestCase(WineTestCase):
    """Tests that run the program in a terminal."""

    TOOLS = WineTestCase.TOOLS + ("tmux",)

    def terminal(self, command):
        terminal = Terminal(command, self.env, self.scratch)
        self.addCleanup(terminal.close)
        return terminal


_SGR = re.compile(r"\x1b\[([0-9;]*)m")
_ATTRIBUTES = {4: "underline", 5: "blink", 7: "reverse"}
_ATTRIBUTES_OFF = {24: "underline", 25: "blink", 27: "reverse"}


def screen_cells(text):
    """Rows of (character, attributes) pairs from text with SGR sequences,
    such as `capture-pane -e` gives.  An attribute holds across line ends
    until a sequence ends it; only those this program uses are followed,
    and colours are skipped."""
    rows, row, attributes, position = [], [], set(), 0
    for match in _SGR.finditer(text + "\x1b[m"):
        for character in text[position:match.start()]:
            if character == "\n":
                rows.append(row)
                row = []
            else:
                row.append((character, frozenset(attributes)))
        position = match.end()
        parameters = [int(p) if p else 0 for p in match.group(1).split(";")]
        while parameters:
            parameter = parameters.pop(0)
            if parameter in (38, 48):  # an extended colour and its arguments
                parameters = parameters[4:] if parameters[:1] == [2] else parameters[2:]
            elif parameter == 0:
                attributes.clear()
            elif parameter in _ATTRIBUTES:
                attributes.add(_ATTRIBUTES[parameter])
            elif parameter in _ATTRIBUTES_OFF:
                attributes.discard(_ATTRIBUTES_OFF[parameter])
    return rows + [row]


def setup():
    """Makes a fresh prefix in a temporary folder and keeps its server up
    until cleanup, so that no run pays for starting Wine anew."""
    if shutil.which("wine") is None:
        print("wine is missing: the tests that need it will say so")
        return
    cleanup()
    prefix = tempfile.mkdtemp(prefix="ghtitle-wine-")
    # Noted at once, so that cleanup removes even a prefix that failed.
    PREFIX_NOTE.write_text(prefix + "\n")
    env = dict(os.environ, WINEPREFIX=prefix, **QUIET)
    log = Path(prefix).with_suffix(".log")
    try:
        with open(log, "wb") as out:
            # The server must be started persistent: once one runs, -p is refused.
            subprocess.run(["wineserver", "-p"], stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                           env=env, timeout=TIMEOUT, check=True)
            subprocess.run(["wine", "wineboot", "--init"], stdin=subprocess.DEVNULL, stdout=out,
                           stderr=out, env=env, timeout=300, check=True)
    except subprocess.SubprocessError:
        sys.stdout.write(log.read_text(errors="replace"))
        raise
    finally:
        log.unlink()


def cleanup():
    """Ends the prefix's Wine server and removes the prefix."""
    if not PREFIX_NOTE.exists():
        return
    prefix = PREFIX_NOTE.read_text().strip()
    if shutil.which("wineserver") is not None:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    shutil.rmtree(prefix, ignore_errors=True)
    PREFIX_NOTE.unlink()


if __name__ == "__main__":
    {"setup": setup, "cleanup": cleanup}[sys.argv[1]]()
