"""The program in real terminals: a pseudo-terminal rendered by pyte, and tmux."""

import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

import harness

GHTITLE = harness.program()
COLUMNS, ROWS = 80, 25
TITLE = " GRIMSTONEHOLD I -- DUSKVIGIL "
NOTICE = " LOADING MAIN PROGRAM ... PLEASE WAIT "

try:
    import pyte
except ImportError:
    pyte = None


def plain_rows(data):
    """What the fixture's bytes leave on the rows below the cursor's row,
    escape sequences removed: the screen a terminal ought to show."""
    return re.sub(rb"\x1b\[[0-9]*[A-Za-z]", b"", data).decode("ascii").split("\n")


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
            [GHTITLE, *arguments], stdin=self.slave,
            stdout=self.slave if stdout is None else stdout, stderr=self.slave,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

    def pump(self, seconds=0.05):
        """Feeds the screen whatever the terminal received for a while."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.master], [], [], left)[0]:
                self.stream.feed(os.read(self.master, 4096))

    def pump_until(self, condition, seconds=10):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("timed out; screen:\n" + "\n".join(self.screen.display))
            self.pump()

    def showing(self, text):
        return any(text in row for row in self.screen.display)

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self):
        """Waits for the end of the run and takes in its last output."""
        status = self.process.wait(timeout=10)
        self.pump(0.2)
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)


class PyteTerminal(unittest.TestCase):
    def start(self, *arguments, stdout=None):
        terminal = PseudoTerminal(arguments, stdout)
        self.addCleanup(terminal.close)
        return terminal

    def assert_final_screen(self, terminal, rows):
        screen = terminal.screen
        self.assertEqual([row.rstrip() for row in screen.display[:len(rows)]],
                         [row.rstrip() for row in rows])
        self.assertTrue(all(not row.strip() for row in screen.display[len(rows):]))
        # The attribute spans reach one blank beyond the words on each side.
        title_row, title_start = 1, 22
        for x in range(COLUMNS):
            underlined = title_start <= x < title_start + len(TITLE)
            self.assertEqual(screen.buffer[title_row][x].underscore, underlined, f"title column {x}")
        notice_row, notice_start = len(rows) - 1, 20
        for x in range(COLUMNS):
            inside = notice_start <= x < notice_start + len(NOTICE)
            self.assertEqual(screen.buffer[notice_row][x].reverse, inside, f"notice column {x}")
            self.assertEqual((notice_row, x) in screen.blink_cells, inside, f"notice column {x}")
        self.assertEqual(screen.blink_cells, {(notice_row, x) for x in range(20, 58)})
        # Column 59, counting from 1, and the rendition back to the default.
        self.assertEqual((screen.cursor.y, screen.cursor.x), (notice_row, 58))
        self.assertEqual(screen.cursor.attrs, screen.default_char)

    def test_waits_for_enter_then_leaves_notice(self):
        terminal = self.start()
        terminal.pump_until(lambda: terminal.showing("( PRESS <CR> TO LOAD MAIN PROGRAM )"))
        terminal.pump(0.3)
        self.assertIsNone(terminal.process.poll(), "ended without waiting for Enter")
        self.assertFalse(terminal.showing("LOADING"))
        terminal.type(b"several keys")
        terminal.pump(0.2)
        self.assertIsNone(terminal.process.poll(), "ended before Enter")
        terminal.type(b"\r")
        self.assertEqual(terminal.finish(), 0)
        # The terminal echoes the typed line on the row where the cursor
        # stood after the prompt; the program itself writes none of it.
        rows = plain_rows(harness.until_wait())
        rows[-1] = "several keys"
        rows.append(plain_rows(harness.LOADING_NOTICE)[0])
        self.assert_final_screen(terminal, rows)

    def test_switch_skips_wait_and_leaves_typed_input(self):
        terminal = self.start("-e")
        # Without echo the typed line stays off the screen, which then
        # starts where a fresh terminal's cursor stands.
        attributes = termios.tcgetattr(terminal.slave)
        attributes[3] &= ~termios.ECHO
        termios.tcsetattr(terminal.slave, termios.TCSANOW, attributes)
        terminal.type(b"typed ahead\r")
        self.assertEqual(terminal.finish(), 0)
        self.assert_final_screen(terminal, plain_rows(harness.expected(prompt=False)))
        # The line is still there for whoever reads the terminal next.
        os.set_blocking(terminal.slave, False)
        self.assertEqual(os.read(terminal.slave, 100), b"typed ahead\n")

    def test_interrupt_during_wait_ends_before_notice(self):
        with tempfile.TemporaryFile() as stdout:
            terminal = self.start(stdout=stdout)
            until_prompt = harness.until_wait()
            deadline = time.monotonic() + 10
            while os.fstat(stdout.fileno()).st_size < len(until_prompt):
                self.assertLess(time.monotonic(), deadline, "prompt never written")
                time.sleep(0.02)
            time.sleep(0.1)
            self.assertIsNone(terminal.process.poll())
            terminal.type(b"\x03")
            self.assertEqual(terminal.process.wait(timeout=10), -signal.SIGINT)
            stdout.seek(0)
            self.assertEqual(stdout.read(), until_prompt)


class TmuxTerminal(unittest.TestCase):
    """A second, independent terminal emulator: tmux's own rendering."""

    def setUp(self):
        harness.require("tmux")
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.socket = os.path.join(self.directory.name, "socket")
        self.addCleanup(lambda: subprocess.run(self.tmux("kill-server"), capture_output=True))

    def tmux(self, *arguments):
        return ["tmux", "-f", "/dev/null", "-S", self.socket, *arguments]

    def query(self, *arguments):
        return subprocess.run(self.tmux(*arguments), capture_output=True, text=True,
                              check=True, timeout=10).stdout

    def wait_for(self, condition):
        deadline = time.monotonic() + 10
        while not condition():
            self.assertLess(time.monotonic(), deadline, self.query("capture-pane", "-p"))
            time.sleep(0.05)

    def test_rendered_screen(self):
        self.query("-f", "/dev/null", "new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS),
                   ";", "set", "-g", "status", "off",
                   ";", "set", "-g", "remain-on-exit", "on",
                   ";", "set", "-g", "remain-on-exit-format", "",
                   ";", "respawn-pane", "-k", GHTITLE)
        self.wait_for(lambda: "PRESS <CR>" in self.query("capture-pane", "-p"))
        self.assertEqual(self.query("display", "-p", "#{pane_dead}").strip(), "0")
        self.query("send-keys", "ok", "Enter")

        def ended():
            # tmux now and then misses the end of its child until it is
            # told again that a child has changed state.
            server = int(self.query("display", "-p", "#{pid}"))
            os.kill(server, signal.SIGCHLD)
            dead, status = self.query("display", "-p", "#{pane_dead}:#{pane_dead_status}").strip().split(":")
            return dead == "1" and status != ""

        self.wait_for(ended)
        self.assertEqual(self.query("display", "-p", "#{pane_dead_status}").strip(), "0")
        # -N keeps the underlined blank at the title's end; tmux puts the
        # reset that follows it at the start of the next row.
        rows = self.query("capture-pane", "-p", "-e", "-N").split("\n")
        self.assertEqual(rows[0], "")
        self.assertEqual(rows[1], " " * 22 + "\x1b[4m" + TITLE)
        self.assertTrue(rows[2].startswith("\x1b[0m"), rows[2])
        self.assertEqual(rows[16], "ok")
        self.assertEqual(rows[17], " " * 20 + "\x1b[5;7m" + NOTICE)
        self.assertEqual("".join(rows[18:]), "")
        self.assertEqual(self.query("display", "-p", "#{cursor_x},#{cursor_y}").strip(), "58,17")


if __name__ == "__main__":
    harness.main()
