# SPDX-License-Identifier: MIT
"""ghtitle.exe's output, byte for byte, and its exit status, with standard
output redirected: the bytes that Wine passes on as the program wrote them."""

import os
import subprocess

import harness
from wine import WINE, WineTestCase

NO_PROMPT = harness.expected(prompt=False, crlf=True)
WITH_PROMPT = harness.expected(prompt=True, crlf=True)


class ArgumentsDecideTheWait(WineTestCase):
    def test_only_an_exact_first_minus_e_skips_the_prompt(self):
        for arguments, prompt in harness.ARGUMENT_CASES:
            with self.subTest(arguments=arguments):
                status, output = self.run_program(arguments)
                self.assertEqual(
                    output, harness.expected(prompt=prompt, crlf=True), self.last_errors
                )
                self.assertEqual(status, 0)

    def test_a_lone_surrogate_is_an_argument_like_any_other(self):
        # A Windows command line is UTF-16 of any units; the conversion to
        # UTF-8 must not refuse the run for one that is not a character.
        for arguments, prompt in harness.WINDOWS_ARGUMENT_CASES:
            with self.subTest(arguments=ascii(arguments)):
                status, output = self.run_program(arguments, utf16=True)
                self.assertEqual(
                    (status, output),
                    (0, harness.expected(prompt=prompt, crlf=True)),
                    self.last_errors,
                )

    def test_the_c_runtime_splits_the_command_line_without_expanding_wildcards(self):
        # Only a command line typed as on Windows shows the C runtime's
        # splitting; Wine quotes whatever a Unix caller hands it.  A file
        # named -e in the current folder is what a wildcard would find.
        cases = [
            ('"-e"', NO_PROMPT),
            ('"-e" x', NO_PROMPT),
            ('-"e"', NO_PROMPT),
            ('"-e x"', WITH_PROMPT),
            ("*", WITH_PROMPT),
        ]
        folder = self.scratch / "current"
        folder.mkdir()
        (folder / "-e").write_bytes(b"")
        # The program's path reaches cmd through the environment, which Wine
        # hands on in Unicode: a batch file is read in the OEM code page,
        # which a clone under a path outside ASCII does not fit.
        self.env = {**self.env, "GHTITLE_BATCH_PROGRAM": self.windows_path(self.program)}
        batch = self.scratch / "run.bat"
        output_file = self.scratch / "batch-stdout"
        for command_line, expected in cases:
            with self.subTest(command_line=command_line):
                batch.write_bytes(
                    f'@echo off\r\n"%GHTITLE_BATCH_PROGRAM%" {command_line} <NUL\r\n'.encode(
                        "ascii"
                    )
                )
                with open(output_file, "wb") as out:
                    subprocess.run(
                        [WINE, "cmd", "/c", self.windows_path(batch)],
                        cwd=folder,
                        stdin=subprocess.DEVNULL,
                        stdout=out,
                        stderr=subprocess.DEVNULL,
                        env=self.env,
                        timeout=60,
                        check=True,
                    )
                self.assertEqual(output_file.read_bytes(), expected)


class OneReadEndsTheWait(WineTestCase):
    def test_end_of_input_or_no_input_at_all_ends_the_wait(self):
        empty = self.scratch / "empty"
        empty.write_bytes(b"")
        with open(empty, "rb") as empty_file:
            cases = {
                "/dev/null": {"stdin": subprocess.DEVNULL},
                "an empty file": {"stdin": empty_file},
                "closed": {"closed": (0,)},
            }
            for name, redirection in cases.items():
                with self.subTest(stdin=name):
                    status, output = self.run_program(**redirection)
                    self.assertEqual(output, WITH_PROMPT, self.last_errors)
                    self.assertEqual(status, 0)

    def test_one_read_of_the_read_size_takes_a_line_and_what_follows(self):
        # Several lines in one file: a read of a line at a time would stop
        # after the first, and a stream reading ahead would take more.
        line = b"line %04d of the typed-ahead input\r\n"
        data = b"".join(line % n for n in range(3 * harness.READ_SIZE // len(line)))
        typed = self.scratch / "typed"
        typed.write_bytes(data)
        with open(typed, "rb") as stdin:
            status, output = self.run_program(stdin=stdin)
            self.assertEqual(output, WITH_PROMPT, self.last_errors)
            self.assertEqual(status, 0)
            self.assertEqual(
                stdin.read(), data[harness.READ_SIZE :], "the next reader of the open file"
            )

    def test_minus_e_reads_nothing(self):
        typed = self.scratch / "typed"
        typed.write_bytes(b"typed ahead\r\n")
        with open(typed, "rb") as stdin:
            status, output = self.run_program(["-e"], stdin=stdin)
            self.assertEqual(output, NO_PROMPT, self.last_errors)
            self.assertEqual(os.lseek(stdin.fileno(), 0, os.SEEK_CUR), 0)


class FailedOutput(WineTestCase):
    def test_a_failed_write_gives_exit_status_1(self):
        for arguments in ((), ("-e",)):
            with self.subTest(stdout="/dev/full", arguments=arguments):
                with open("/dev/full", "wb") as full:
                    status, _ = self.run_program(arguments, stdout=full)
                self.assertEqual(status, harness.STATUS_WRITE_FAILED, self.last_errors)
            with self.subTest(stdout="closed", arguments=arguments):
                status, _ = self.run_program(arguments, closed=(1,))
                self.assertEqual(status, harness.STATUS_WRITE_FAILED, self.last_errors)


if __name__ == "__main__":
    harness.main()
