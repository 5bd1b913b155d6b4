# SPDX-License-Identifier: MIT
"""Terminals for the tests: a tmux pane of its own, and the screen as cells
of a character and its display attributes, read from a capture or expected
from the fixture."""

import os
import re
import shlex
import subprocess
import tempfile
import termios
from pathlib import Path

import harness
from harness import COLUMNS, ROWS, TIMEOUT


class Tmux:
    """A tmux pane of COLUMNS by ROWS running one shell command, with a
    server of its own so that tests neither see nor disturb the user's
    sessions.

    The pane outlives the command, so that its last screen can still be
    read, and stays as the command left it: tmux's own notice of a dead
    pane would scroll it.  The command's exit status goes to a file, which
    tmux cannot miss the way it now and then misses a child's end."""

    def __init__(self, command, env=None):
        harness.require("tmux")
        self.directory = tempfile.TemporaryDirectory(prefix="ghtitle-tmux-")
        self.socket = os.path.join(self.directory.name, "socket")
        self.status_file = Path(self.directory.name) / "exit-status"
        shell = f"{command}; echo $? >{shlex.quote(str(self.status_file))}; exec sleep 3600"
        self.tmux(
            "-f",
            "/dev/null",
            "new-session",
            "-d",
            "-x",
            str(COLUMNS),
            "-y",
            str(ROWS),
            shell,
            env=env,
        )

    def tmux(self, *arguments, env=None):
        return subprocess.run(
            ["tmux", "-S", self.socket, *arguments],
            env=env,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            check=True,
            timeout=TIMEOUT,
        ).stdout

    def echoes(self):
        """Whether the pane's terminal still echoes what is typed itself, as
        it does until a program there takes the keys one by one."""
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        descriptor = os.open(tty, os.O_RDWR | os.O_NOCTTY)
        try:
            return bool(termios.tcgetattr(descriptor)[3] & termios.ECHO)
        finally:
            os.close(descriptor)

    def close(self):
        subprocess.run(
            ["tmux", "-S", self.socket, "kill-server"], capture_output=True, timeout=TIMEOUT
        )
        self.directory.cleanup()

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def cells(self):
        """The screen as rows of (character, attributes) pairs; -N keeps
        the blanks that end a row, which may carry an attribute."""
        return screen_cells(self.tmux("capture-pane", "-p", "-e", "-N"))[:ROWS]

    def rows(self):
        """The screen's text, a string a row, trailing blanks dropped."""
        return [row.rstrip() for row in self.tmux("capture-pane", "-p").split("\n")[:ROWS]]

    def cursor(self):
        """The cursor as (row, column), counting from 0."""
        column, row = self.tmux("display-message", "-p", "#{cursor_x},#{cursor_y}").split(",")
        return int(row), int(column)

    def exit_status(self):
        """The command's exit status once it has ended, else None."""
        written = self.status_file.read_text() if self.status_file.exists() else ""
        return int(written) if written.endswith("\n") else None

    def wait_for(self, condition, what):
        """Waits until condition() holds; the screen is in the message when
        it never does."""
        harness.wait_until(condition, what, lambda: "; the screen:\n" + "\n".join(self.rows()))

    def command_pid(self):
        """The process of the pane's command, a child of the pane's shell."""
        return harness.child_pid(int(self.tmux("display-message", "-p", "#{pane_pid}")))

    def showing(self, text):
        return text in "\n".join(self.rows())

    def wait_for_end(self):
        self.wait_for(lambda: self.exit_status() is not None, "the command's end")
        return self.exit_status()


_SGR = re.compile(r"\x1b\[([0-9;]*)m")
_ERASE = re.compile(r"\x1b\[[0-9]*J")
ATTRIBUTES = {4: "underline", 5: "blink", 7: "reverse"}
_ATTRIBUTES_OFF = {24: "underline", 25: "blink", 27: "reverse"}


def screen_cells(text):
    """Rows of (character, attributes) pairs from text with SGR sequences,
    such as the program writes or `capture-pane -e` gives.  An attribute
    holds across line ends until a sequence ends it; only those this
    program uses are followed, and colours are skipped."""
    rows, row, attributes, position = [], [], set(), 0
    for match in _SGR.finditer(text + "\x1b[m"):
        for character in text[position : match.start()]:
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
            elif parameter in ATTRIBUTES:
                attributes.add(ATTRIBUTES[parameter])
            elif parameter in _ATTRIBUTES_OFF:
                attributes.discard(_ATTRIBUTES_OFF[parameter])
    return rows + [row]


def expected_cells(prompt=True, typed=None):
    """The screen a terminal ought to show after a run, from the row the
    erase leaves the cursor on: the fixture's text and attributes and, when
    the user typed a line at the prompt, the terminal's echo of it on the
    row before the notice.  The program writes none of that line."""
    text = _ERASE.sub("", harness.expected(prompt).decode("ascii"))
    if typed is not None:
        before_notice, notice = text.rsplit("\n", 1)
        text = f"{before_notice}\n{typed}\n{notice}"
    return screen_cells(text)


def expected_cursor(prompt=True, typed=None):
    """Where the cursor stands after a run: right after the notice."""
    rows = expected_cells(prompt, typed)
    return len(rows) - 1, len(rows[-1])


def described(rows):
    """Rows as their text and their runs of attributes, the form in which a
    difference reads best.  Blanks that end a row are dropped unless they
    carry an attribute, and so are empty rows at the end."""
    descriptions = []
    for row in rows:
        while row and row[-1] == (" ", frozenset()):
            row = row[:-1]
        runs, start = [], 0
        for column in range(1, len(row) + 1):
            if column == len(row) or row[column][1] != row[start][1]:
                if row[start][1]:
                    runs.append(f"{'+'.join(sorted(row[start][1]))} {start}-{column - 1}")
                start = column
        descriptions.append(
            "".join(character for character, _ in row) + "".join(f" [{run}]" for run in runs)
        )
    while descriptions and not descriptions[-1]:
        descriptions.pop()
    return descriptions
