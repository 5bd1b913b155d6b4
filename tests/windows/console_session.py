# SPDX-License-Identifier: MIT
"""ghtitle.exe in a terminal: the wait for Enter, the rendered screen, the
console's output mode and Ctrl+C.  Wine's console adds bytes of its own
around each write, so these tests read the screen, not the bytes."""

import os
import re
import shlex

import harness
from terminal import described, expected_cells, expected_cursor
from wine import WINE, TerminalTestCase


class WaitForEnter(TerminalTestCase):
    def test_enter_ends_the_wait_and_leaves_the_notice_in_its_attributes(self):
        terminal = self.terminal(shlex.quote(WINE) + " " + shlex.quote(self.program))
        terminal.wait_for(lambda: terminal.showing(harness.PROMPT), "the prompt")
        self.wait_for_console(terminal)
        terminal.keys("any line")
        # The echo shows the keys arrived. A read that one of them ended
        # would put the notice before the rest of the echo, which the last
        # screen below shows; Wine offers nothing to watch for the read
        # itself.
        terminal.wait_for(lambda: terminal.showing("any line"), "the typed line")
        self.assertIsNone(terminal.exit_status(), "the program must wait for Enter")
        self.assertFalse(terminal.showing(harness.NOTICE.strip()))

        terminal.keys("Enter")
        self.assertEqual(terminal.wait_for_end(), 0)
        self.maxDiff = None
        self.assertEqual(described(terminal.cells()), described(expected_cells(typed="any line")))
        self.assertEqual(
            terminal.cursor(),
            expected_cursor(typed="any line"),
            "the cursor stands right after the notice",
        )


class ConsoleOutputMode(TerminalTestCase):
    def test_escape_sequences_are_turned_on_for_the_run_and_the_mode_put_back(self):
        # A console whose escape sequence processing is off, as it is by
        # default on Windows; the watcher shares it while the program waits.
        # The empty title keeps start from taking the quoted path for one.
        # The paths reach cmd through the environment, in Unicode: a batch
        # file is read in the OEM code page, which a path outside ASCII
        # does not fit.
        # The watcher's report goes to a file, as the program writes to the
        # console at the same moment.
        watched = self.scratch / "watched"
        self.env = {
            **self.env,
            "GHTITLE_BATCH_PROBE": self.windows_path(os.environ["GHTITLE_CONSOLE_MODE_PROBE"]),
            "GHTITLE_BATCH_PROGRAM": self.windows_path(self.program),
            "GHTITLE_BATCH_REPORT": self.windows_path(watched),
        }
        batch = self.scratch / "run.bat"
        batch.write_bytes(
            (
                b'@echo off\r\n"%GHTITLE_BATCH_PROBE%" clear\r\n'
                b'start /b "" "%GHTITLE_BATCH_PROBE%" watch >"%GHTITLE_BATCH_REPORT%"\r\n'
                b'"%GHTITLE_BATCH_PROGRAM%"\r\necho.\r\n"%GHTITLE_BATCH_PROBE%"\r\n'
            )
        )
        terminal = self.terminal(
            shlex.quote(WINE) + " cmd /c " + shlex.quote(self.windows_path(batch))
        )

        def reports(text):
            return {
                request: int(mode)
                for mode, request in re.findall(r"\[output mode (\d+), (\w+)\]", text)
            }

        def watch():
            return reports(watched.read_text() if watched.exists() else "").get("watch")

        harness.wait_until(
            watch, "the watcher's report", lambda: "; the screen:\n" + "\n".join(terminal.rows())
        )
        self.wait_for_console(terminal)
        terminal.keys("Enter")
        terminal.wait_for_end()
        during, after = watch(), reports("\n".join(terminal.rows()))["now"]
        virtual_terminal_processing = 0x4
        self.assertTrue(during & virtual_terminal_processing, f"mode during the run: {during}")
        self.assertEqual(after, during & ~virtual_terminal_processing, "mode after the run")


class ControlC(TerminalTestCase):
    def test_ctrl_c_during_the_wait_ends_the_run_before_the_notice(self):
        # The program itself, and its sources built with a break handler
        # that lets the process end only once the main thread has gone on
        # from the break: Wine's handler otherwise always wins the race, so
        # a main thread that went on to write the notice would never show.
        programs = {
            "the program": self.program,
            "a slow handler": harness.build_path("GHTITLE_SLOW_BREAK_HANDLER"),
        }
        up_to_prompt = harness.until_wait(crlf=True)
        for name, program in programs.items():
            with self.subTest(name):
                captured = self.scratch / f"captured {name}"
                terminal = self.terminal(
                    f"{shlex.quote(WINE)} {shlex.quote(program)} >{shlex.quote(str(captured))}"
                )
                terminal.wait_for(
                    lambda: captured.exists() and captured.read_bytes() == up_to_prompt,
                    "the prompt in the file",
                )
                self.wait_for_console(terminal)
                terminal.keys("C-c")
                terminal.wait_for_end()
                self.assertEqual(captured.read_bytes(), up_to_prompt)


if __name__ == "__main__":
    harness.main()
