# SPDX-License-Identifier: MIT
"""The shape of a run as the kernel sees it: one write a text, at most one
read, and an exit status that every write has its say in."""

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness


def setUpModule():
    harness.require_program()


# LeakSanitizer cannot run under a tracer and would end a sanitized build
# with a failure of its own.
UNDER_TRACER = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


def strace(arguments, stdin, options):
    """Runs the program under strace and returns the run and strace's log.

    Under qemu-user strace sees the emulator's calls, not the program's;
    the emulator makes the program's reads and writes one for one and no
    write or read of standard input of its own, so what is traced and what
    is injected are the same as for a native program."""
    with tempfile.NamedTemporaryFile(mode="r") as log:
        result = subprocess.run(
            strace_command(arguments, options, log.name),
            stdin=stdin,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=UNDER_TRACER,
            timeout=harness.TIMEOUT,
        )
        return result, log.readlines()


def strace_command(arguments, options, log):
    """The command line that runs the program under strace, its log to the
    file at log."""
    return ["strace", "-qq", *options, "-o", log, *harness.command(*arguments)]


def trace(arguments, stdin):
    """The run's reads from descriptor 0 and writes to descriptor 1."""
    result, log = strace(arguments, stdin, ["-e", "trace=read,write,readv,writev,pread64,pwrite64"])
    return result, [line for line in log if re.match(r"\w+\([01],", line)]


def typed_ahead():
    """More lines than the one read takes, which it must not stop at."""
    return harness.input_file(b"\n" * (harness.READ_SIZE + 100))


class SystemCalls(unittest.TestCase):
    def setUp(self):
        harness.require("strace")

    def test_each_text_is_one_write_and_wait_is_one_read(self):
        for arguments, prompt in (((), True), (("-e",), False)):
            with self.subTest(arguments=arguments), typed_ahead() as stdin:
                result, calls = trace(arguments, stdin)
                self.assertEqual(result.stdout, harness.expected(prompt=prompt))
                writes = [call for call in calls if call.startswith("write(1,")]
                reads = [call for call in calls if not call.startswith("write(1,")]
                texts = harness.texts(prompt)
                self.assertEqual(
                    [int(call.rsplit("=", 1)[1]) for call in writes], [len(text) for text in texts]
                )
                if prompt:
                    self.assertEqual(len(reads), 1, reads)
                    size = harness.READ_SIZE
                    self.assertRegex(reads[0], rf"^read\(0, .*, {size}\) += {size}$")
                else:
                    self.assertEqual(reads, [])


class InjectedWriteErrors(unittest.TestCase):
    """The kernel fails or interrupts chosen writes; the tests above pin
    that each text is one write, so the n-th write is the n-th text."""

    RUNS = (((), True), (("-e",), False))

    def setUp(self):
        harness.require("strace")

    def inject(self, arguments, injection):
        """Runs the program with strace's fault injection; returns the run,
        the number of writes that strace failed, and where the next reader
        of standard input starts."""
        with typed_ahead() as stdin:
            result, log = strace(
                arguments, stdin, ["-f", "-e", "trace=write", "-e", "inject=write:" + injection]
            )
            offset = os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
        self.assertEqual(result.stderr, b"")
        return result, sum("(INJECTED)" in line for line in log), offset

    def test_any_one_failed_write_fails_the_run_and_spares_the_rest(self):
        for arguments, prompt in self.RUNS:
            texts = harness.texts(prompt)
            for failing in range(1, len(texts) + 1):
                with self.subTest(arguments=arguments, failing_write=failing):
                    result, injected, offset = self.inject(arguments, f"error=EIO:when={failing}")
                    self.assertEqual(injected, 1)
                    self.assertEqual(
                        result.stdout, b"".join(texts[: failing - 1] + texts[failing:])
                    )
                    self.assertEqual(result.returncode, harness.STATUS_WRITE_FAILED)
                    self.assertEqual(
                        offset,
                        harness.READ_SIZE if prompt else 0,
                        "the wait is made or skipped as ever",
                    )

    def test_an_interrupted_write_is_made_again(self):
        for arguments, prompt in self.RUNS:
            count = len(harness.texts(prompt))
            # Every other call from the first: each text's first try.
            cases = [(f"when={n}", 1) for n in range(1, count + 1)] + [("when=1+2", count)]
            for when, interruptions in cases:
                with self.subTest(arguments=arguments, interrupted=when):
                    result, injected, _ = self.inject(arguments, "error=EINTR:" + when)
                    self.assertEqual(injected, interruptions)
                    self.assertEqual(result.stdout, harness.expected(prompt=prompt))
                    self.assertEqual(result.returncode, 0)


class InterruptedRead(unittest.TestCase):
    """The kernel interrupts the wait's read before any line has come,
    once or several times over: the wait goes on, and the notice comes only
    after the line."""

    def setUp(self):
        harness.require("strace")

    def test_an_interrupted_read_is_made_again(self):
        for when, interruptions in (("1", 1), ("1..3", 3)):
            with self.subTest(interrupted=when), tempfile.TemporaryDirectory() as directory:
                output, status, injected = self.interrupt(Path(directory), when)
                self.assertEqual(injected, interruptions)
                self.assertEqual(output, harness.expected())
                self.assertEqual(status, 0)

    def interrupt(self, directory, when):
        """Runs the program on a FIFO for its standard input, its reads
        from it failed with EINTR as when says, and types the line once the
        read is made again; returns what the run wrote, its exit status and
        how many reads strace failed."""
        # strace -P picks out the reads of the FIFO, so that the failed ones
        # are the wait's, not those of an emulator or a sanitizer's start.
        fifo = directory / "stdin"
        os.mkfifo(fifo)
        stdin = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        typist = os.open(fifo, os.O_WRONLY)
        os.set_blocking(stdin, True)
        log = directory / "strace.log"
        options = [
            "-P",
            str(fifo),
            "-e",
            "trace=read",
            "-e",
            "inject=read:error=EINTR:when=" + when,
        ]
        with (
            tempfile.TemporaryFile() as stdout,
            tempfile.TemporaryFile() as stderr,
            subprocess.Popen(
                strace_command((), options, str(log)),
                stdin=stdin,
                stdout=stdout,
                stderr=stderr,
                env=UNDER_TRACER,
            ) as tracer,
        ):
            os.close(stdin)

            # pread, as the offsets are shared with the program's writes.
            def written(stream):
                return os.pread(stream.fileno(), 1 << 16, 0)

            def run_so_far():
                return (
                    f"; the output: {written(stdout)!r}; strace's errors: {written(stderr)!r}"
                    f"; strace's log:\n{log.read_text() if log.exists() else ''}"
                )

            try:
                harness.wait_until_blocked(
                    harness.child_pid(tracer.pid, run_so_far),
                    "read",
                    "the read made again",
                    run_so_far,
                )
                self.assertEqual(written(stdout), harness.until_wait(), "what the wait follows")
                os.write(typist, b"\n")
            finally:
                os.close(typist)
            tracer.wait(timeout=harness.TIMEOUT)
            self.assertEqual(written(stderr), b"")
            output = written(stdout)
        return output, tracer.returncode, log.read_text().count("(INJECTED)")


if __name__ == "__main__":
    harness.main()
