# SPDX-License-Identifier: MIT
"""The program in real terminals: a pseudo-terminal rendered by pyte, and tmux."""

import errno
import fcntl
import os
import select
import shlex
import signal
import struct
import subprocess
import tempfile
import termios
import unittest

import harness
from harness import COLUMNS, ROWS
from terminal import Tmux, described, expected_cells, expected_cursor

try:
    import pyte
except ImportError:
    pyte = None


def setUpModule():
    harness.require_program()


# A line typed at the prompt, which no screen text holds, so that its echo
# shows.
TYPED = "several keys"


if pyte is not None:

    class BlinkScreen(pyte.Screen):
        """pyte keeps no blink attribute; this screen remembers which cells
        were drawn while SGR 5 was in force."""

        def __init__(self, columns, lines):
            super().__init__(columns, lines)
            self.blinking = False
            self.blink_cells = set()

        def select_graphic_rendition(self, *attrs, **kwargs):
            for attr in attrs or (0,):
                if attr in (0, 25):
                    self.blinking = False
                elif attr == 5:
                    self.blinking = True
            super().select_graphic_rendition(*attrs, **kwargs)

        def draw(self, data):
            for character in data:
                cell = (self.cursor.y, self.cursor.x)
                super().draw(character)
                if self.blinking:
                    self.blink_cells.add(cell)

        def erase_in_display(self, how=0, *args, **kwargs):
            if how in (2, 3):
                self.blink_cells.clear()
            super().erase_in_display(how, *args, **kwargs)


class PseudoTerminal:
    """Runs the program as the foreground job of a new pseudo-terminal."""

    def __init__(self, arguments=(), stdout=None):
        if pyte is None:
            harness.unavailable("python3-pyte is not installed")
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.screen = BlinkScreen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.process = subprocess.Popen(
            harness.command(*arguments),
            stdin=self.slave,
            stdout=self.slave if stdout is None else stdout,
            stderr=self.slave,
            start_new_session=True,
            preexec_fn=self.controlled,
        )

    @staticmethod
    def controlled():
        """In the child: the terminal becomes its controlling terminal, and
        the interrupt key's signal does what it does by default even when
        the tests were started with it ignored, as a background job is."""
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        signal.signal(signal.SIGINT, signal.SIG_DFL)

    def pump(self):
        """Feeds the screen whatever the terminal has received so far."""
        while select.select([self.master], [], [], 0)[0]:
            self.stream.feed(os.read(self.master, 4096))

    def pump_until_showing(self, text):
        def shown():
            self.pump()
            return self.showing(text)

        harness.wait_until(
            shown, repr(text), lambda: "; the screen:\n" + "\n".join(self.screen.display)
        )

    def showing(self, text):
        return any(text in row for row in self.screen.display)

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self):
        """Waits for the end of the run and takes in all it wrote: with the
        last slave descriptor closed, the master gives what is buffered and
        then fails with EIO."""
        status = self.process.wait(timeout=harness.TIMEOUT)
        os.close(self.slave)
        self.slave = None
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError as error:
                if error.errno != errno.EIO:
                    raise
                return status
            self.stream.feed(data)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        if self.slave is not None:
            os.close(self.slave)


class PyteTerminal(unittest.TestCase):
    def start(self, *arguments, stdout=None):
        terminal = PseudoTerminal(arguments, stdout)
        self.addCleanup(terminal.close)
        return terminal

    def assert_final_screen(self, terminal, prompt=True, typed=None):
        screen = terminal.screen
        cells = [
            [
                (
                    screen.buffer[y][x].data,
                    frozenset(
                        name
                        for name, on in (
                            ("underline", screen.buffer[y][x].underscore),
                            ("reverse", screen.buffer[y][x].reverse),
                            ("blink", (y, x) in screen.blink_cells),
                        )
                        if on
                    ),
                )
                for x in range(COLUMNS)
            ]
            for y in range(ROWS)
        ]
        self.maxDiff = None
        self.assertEqual(described(cells), described(expected_cells(prompt, typed)))
        self.assertEqual((screen.cursor.y, screen.cursor.x), expected_cursor(prompt, typed))
        # What the terminal draws next is drawn plain.
        self.assertEqual(screen.cursor.attrs, screen.default_char)

    def test_waits_for_enter_then_leaves_notice(self):
        terminal = self.start()
        terminal.pump_until_showing(harness.PROMPT)
        harness.wait_until_blocked(terminal.process.pid, "read", "the wait for Enter")
        # The echo shows that the terminal took the keys: a read that they
        # ended would have been woken by then.
        self.assertFalse(terminal.showing(TYPED), "the echo must be told from the screen")
        terminal.type(TYPED.encode("ascii"))
        terminal.pump_until_showing(TYPED)
        self.assertEqual(
            harness.blocked_in(terminal.process.pid), ("read", 0), "ended before Enter"
        )
        self.assertFalse(terminal.showing(harness.NOTICE.strip()))
        terminal.type(b"\r")
        self.assertEqual(terminal.finish(), 0)
        self.assert_final_screen(terminal, typed=TYPED)

    def test_switch_skips_wait_and_leaves_typed_input(self):
        terminal = self.start("-e")
        # Without echo the typed line stays off the screen, which then
        # starts where a fresh terminal's cursor stands.
        attributes = termios.tcgetattr(terminal.slave)
        attributes[3] &= ~termios.ECHO
        termios.tcsetattr(terminal.slave, termios.TCSANOW, attributes)
        terminal.type(b"typed ahead\r")
        self.assertEqual(terminal.process.wait(timeout=harness.TIMEOUT), 0)
        # The line is still there for whoever reads the terminal next.
        os.set_blocking(terminal.slave, False)
        self.assertEqual(os.read(terminal.slave, 100), b"typed ahead\n")
        self.assertEqual(terminal.finish(), 0)
        self.assert_final_screen(terminal, prompt=False)

    def test_interrupt_during_wait_ends_before_notice(self):
        with tempfile.TemporaryFile() as stdout:
            terminal = self.start(stdout=stdout)
            harness.wait_until_blocked(terminal.process.pid, "read", "the wait for Enter")
            terminal.type(b"\x03")
            self.assertEqual(terminal.process.wait(timeout=harness.TIMEOUT), -signal.SIGINT)
            stdout.seek(0)
            self.assertEqual(stdout.read(), harness.until_wait())


class TmuxTerminal(unittest.TestCase):
    """A second, independent terminal emulator: tmux's own rendering."""

    def test_rendered_screen(self):
        terminal = Tmux(shlex.join(harness.command()))
        self.addCleanup(terminal.close)
        terminal.wait_for(lambda: terminal.showing(harness.PROMPT), "the prompt")
        program = terminal.command_pid()
        harness.wait_until_blocked(program, "read", "the wait for Enter")
        self.assertFalse(terminal.showing(TYPED), "the echo must be told from the screen")
        terminal.keys(TYPED)
        terminal.wait_for(lambda: terminal.showing(TYPED), "the echo of the keys")
        self.assertEqual(harness.blocked_in(program), ("read", 0), "ended before Enter")
        terminal.keys("Enter")
        self.assertEqual(terminal.wait_for_end(), 0)
        self.maxDiff = None
        self.assertEqual(described(terminal.cells()), described(expected_cells(typed=TYPED)))
        self.assertEqual(terminal.cursor(), expected_cursor(typed=TYPED))


if __name__ == "__main__":
    harness.main()
