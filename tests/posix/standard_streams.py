# SPDX-License-Identifier: MIT
"""Standard input and output as redirections and pipes hand them over."""

import fcntl
import os
import signal
import subprocess
import tempfile
import unittest

import harness


def setUpModule():
    harness.require_program()


WITH_PROMPT = harness.expected(prompt=True)
WITHOUT_PROMPT = harness.expected(prompt=False)
READ_SIZE = harness.READ_SIZE
# More than the one read takes, so that where it stopped shows its size.
TYPED_AHEAD = b"z" * (2 * READ_SIZE)


def run(arguments=(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, preexec_fn=None):
    return subprocess.run(
        harness.command(*arguments),
        stdin=stdin,
        stdout=stdout,
        stderr=subprocess.PIPE,
        preexec_fn=preexec_fn,
        timeout=harness.TIMEOUT,
    )


def start(test, arguments=(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE):
    """A run that the test watches while it goes on; one that the test
    gives up on is killed rather than left behind."""
    process = test.enterContext(
        subprocess.Popen(
            harness.command(*arguments), stdin=stdin, stdout=stdout, stderr=subprocess.PIPE
        )
    )
    test.addCleanup(lambda: process.poll() is None and process.kill())
    return process


class StandardInput(unittest.TestCase):
    def test_end_or_failure_of_input_ends_wait(self):
        with tempfile.TemporaryDirectory() as directory, harness.input_file(b"") as empty:
            cases = {
                "/dev/null": os.open(os.devnull, os.O_RDONLY),
                "empty file": os.dup(empty.fileno()),
                "directory": os.open(directory, os.O_RDONLY),
            }
            for name, descriptor in cases.items():
                with self.subTest(stdin=name):
                    result = run(stdin=descriptor)
                    os.close(descriptor)
                    self.assertEqual(result.stdout, WITH_PROMPT)
                    self.assertEqual(result.returncode, 0)

    def test_closed_input_ends_wait(self):
        result = run(preexec_fn=lambda: os.close(0))
        self.assertEqual(result.stdout, WITH_PROMPT)
        self.assertEqual(result.returncode, 0)

    def test_wait_is_one_read_of_the_read_size(self):
        # Whoever reads the same open file next starts where the one read
        # stopped: after its full size, not at the end of the first line
        # nor of the file.
        with harness.input_file(b"\n" * 3 + b"y" * (4 * READ_SIZE)) as stdin:
            result = run(stdin=stdin)
            self.assertEqual(result.stdout, WITH_PROMPT)
            self.assertEqual(os.lseek(stdin.fileno(), 0, os.SEEK_CUR), READ_SIZE)

    def test_switch_leaves_input_unread(self):
        with harness.input_file(b"typed ahead\n") as stdin:
            result = run(["-e"], stdin=stdin)
            self.assertEqual(result.stdout, WITHOUT_PROMPT)
            self.assertEqual(os.lseek(stdin.fileno(), 0, os.SEEK_CUR), 0)

    def test_non_blocking_input_still_waits(self):
        # The read meets EAGAIN, so the program must poll; the line comes
        # only once it waits there, however late it started.
        reader, writer = os.pipe()
        os.set_blocking(reader, False)
        with os.fdopen(reader, "rb") as stdin, os.fdopen(writer, "wb") as typist:
            process = start(self, stdin=stdin)
            harness.wait_until_blocked(process.pid, "poll", "the wait on non-blocking input")
            typist.write(b"\n")
            typist.flush()
            output, errors = process.communicate(timeout=harness.TIMEOUT)
        self.assertEqual(output, WITH_PROMPT)
        self.assertEqual(process.returncode, 0, errors)


class StandardOutput(unittest.TestCase):
    def test_file_and_pipe_receive_every_byte(self):
        with tempfile.TemporaryFile() as stdout:
            self.assertEqual(run(stdout=stdout).returncode, 0)
            stdout.seek(0)
            self.assertEqual(stdout.read(), WITH_PROMPT)
        self.assertEqual(run(["-e"]).stdout, WITHOUT_PROMPT)

    def test_failed_writes_give_status_1_after_whole_run(self):
        # The run goes on past failed writes: the one read still happens.
        with open("/dev/full", "wb") as stdout, harness.input_file(TYPED_AHEAD) as stdin:
            result = run(stdin=stdin, stdout=stdout)
            self.assertEqual(result.returncode, harness.STATUS_WRITE_FAILED)
            self.assertEqual(os.lseek(stdin.fileno(), 0, os.SEEK_CUR), READ_SIZE)
        self.assertEqual(result.stderr, b"")

    def test_file_size_limit_fails_writes_not_the_run(self):
        # Past the limit the kernel refuses the write and, by default, kills
        # the writer with SIGXFSZ; the run must see a failed write instead
        # and still make its one read and write its notice.
        harness.require("prlimit")
        before_wait = len(harness.until_wait())
        cases = [
            (0, 1),
            (100, 1),
            (before_wait - len(harness.WAIT_PROMPT), 1),
            (before_wait, 1),
            (len(WITH_PROMPT) - 1, 1),
            (len(WITH_PROMPT), 0),
        ]
        for limit, status in cases:
            with self.subTest(limit=limit), tempfile.TemporaryFile() as stdout, harness.input_file(
                TYPED_AHEAD
            ) as stdin:
                result = subprocess.run(
                    ["prlimit", f"--fsize={limit}", *harness.command()],
                    stdin=stdin,
                    stdout=stdout,
                    stderr=subprocess.PIPE,
                    timeout=harness.TIMEOUT,
                )
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(os.lseek(stdin.fileno(), 0, os.SEEK_CUR), READ_SIZE)
                stdout.seek(0)
                self.assertEqual(stdout.read(), WITH_PROMPT[:limit])
                self.assertEqual(result.stderr, b"")

    def test_closed_output_gives_status_1(self):
        result = run(["-e"], stdout=None, preexec_fn=lambda: os.close(1))
        self.assertEqual(result.returncode, harness.STATUS_WRITE_FAILED)
        self.assertEqual(result.stderr, b"")

    def test_reader_gone_is_failure_not_sigpipe(self):
        reader, writer = os.pipe()
        os.close(reader)
        with os.fdopen(writer, "wb") as stdout:
            result = run(["-e"], stdout=stdout)
        self.assertNotEqual(result.returncode, -signal.SIGPIPE)
        self.assertEqual(result.returncode, harness.STATUS_WRITE_FAILED)

    def test_non_blocking_full_pipe_loses_nothing(self):
        # A pipe already nearly full makes the writes meet EAGAIN; the
        # program must wait for room rather than drop or fail the text.
        # Room is made only once it waits for it, however late it started.
        reader, writer = os.pipe()
        capacity = fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
        filler = b"f" * (capacity - 100)
        os.write(writer, filler)
        os.set_blocking(writer, False)
        with os.fdopen(writer, "wb") as stdout:
            process = start(self, ["-e"], stdout=stdout)
        harness.wait_until_blocked(process.pid, "poll", "the wait for room in the pipe")
        with os.fdopen(reader, "rb") as drain:
            received = drain.read()
        _, errors = process.communicate(timeout=harness.TIMEOUT)
        self.assertEqual(process.returncode, 0, errors)
        self.assertEqual(received, filler + WITHOUT_PROMPT)


if __name__ == "__main__":
    harness.main()
