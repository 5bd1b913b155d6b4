# SPDX-License-Identifier: MIT
"""ghtitle.wasm's WASI calls as one table of cases, which a test runs
against a host that serves the module under Node.js (node:wasi, or the
page's own shim) through wasm_run.mjs, from its record of every call the
module makes to an import: the bytes, one fd_write a text, the one read of
the read size, the argument cases, each failed write and the unwound read."""

import json
import os
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import harness

# The runner that records every call the module makes to a WASI import.
RUNNER = Path(__file__).with_name("wasm_run.mjs")
# WASI's experimental warning is the only thing Node writes on stderr.
NODE = ["node", "--no-warnings"]
# Lines that run past one read, so that a read of the wrong size, or one
# that stops at a line's end, shows in the file's offset.
INPUT = b"a line of input\n" * (harness.READ_SIZE // 16 + 2)
# The program's name that the runner hands the module as its argv[0].
PROGRAM_NAME = "ghtitle"
# A run spends most of its time starting Node and compiling the module, so
# a few at once take the tables' time down to about that of the slowest.
AT_ONCE = min(4, os.cpu_count() or 1)


class Run:
    """One run of the module with a host: its output, its errors, its exit
    status and the record of its calls."""

    def __init__(self, host, arguments=(), stdin=INPUT, options=()):
        # With stdin None, standard input is a folder: it opens for reading,
        # and every read of it fails.
        with tempfile.TemporaryDirectory() as folder, harness.input_file(stdin or b"") as file:
            log = Path(folder) / "calls.json"
            descriptor = os.open(folder, os.O_RDONLY) if stdin is None else os.dup(file.fileno())
            try:
                result = subprocess.run(
                    [
                        *NODE,
                        RUNNER,
                        "--host",
                        host,
                        "--log",
                        log,
                        *options,
                        harness.program(),
                        *arguments,
                    ],
                    stdin=descriptor,
                    capture_output=True,
                    timeout=60,
                )
                self.input_offset = os.lseek(descriptor, 0, os.SEEK_CUR)
            finally:
                os.close(descriptor)
            self.record = json.loads(log.read_text()) if log.exists() else None
        self.output, self.errors, self.returncode = result.stdout, result.stderr, result.returncode
        assert self.record is not None, f"no record of the run: {self.errors!r}"
        self.calls = self.record["calls"]
        self.status = self.record["status"]

    def named(self, name):
        return [call for call in self.calls if call["name"] == name]

    def written(self):
        return [bytes.fromhex(call["bytes"]) for call in self.named("fd_write")]


def runs(host, rows):
    """Runs of the module with a host, one for each (arguments, stdin,
    options) of rows, started AT_ONCE at a time: futures whose result() is
    the Run, or raises what its run raised, in the order of the rows."""
    pool = ThreadPoolExecutor(AT_ONCE)
    futures = [pool.submit(Run, host, *row) for row in rows]
    pool.shutdown(wait=False)
    return futures


class Cases:
    """The table, for a unittest.TestCase that names its HOST (a host of
    wasm_run.mjs) and says whether that host waits for every read by
    unwinding the module. Rows of the texts-and-read case that only that
    host can have go in its HOST_ROWS."""

    HOST = None
    UNWINDS_EVERY_READ = False
    HOST_ROWS = ()

    def run_module(self, arguments=(), stdin=INPUT, options=()):
        return Run(self.HOST, arguments, stdin, options)

    def runs(self, rows):
        return runs(self.HOST, rows)

    def test_texts_one_write_each_and_one_read(self):
        # name, arguments, runner options, standard input, whether it waits
        rows = [
            ("wait", (), (), INPUT, True),
            ("wait suspended in the read", (), ("--suspend",), INPUT, True),
            ("wait at the end of input", (), (), b"", True),
            ("no wait", ("-e",), (), INPUT, False),
            *self.HOST_ROWS,
        ]
        started = self.runs(
            [(arguments, stdin, options) for _, arguments, options, stdin, _ in rows]
        )
        for (name, arguments, options, stdin, prompt), run in zip(rows, started):
            with self.subTest(name):
                run = run.result()
                self.assertEqual(run.output, harness.expected(prompt))
                self.assertEqual((run.returncode, run.status), (0, 0))
                self.assertEqual(run.errors, b"")
                self.assertEqual(run.written(), harness.texts(prompt))
                self.assertEqual({call["fd"] for call in run.named("fd_write")}, {1})
                reads = run.named("fd_read")
                if prompt:
                    self.assertEqual(
                        [(call["fd"], call["buffer_bytes"]) for call in reads],
                        [(0, harness.READ_SIZE)],
                    )
                    self.assertEqual(reads[0]["errno"] != 0, stdin is None, "the read failed")
                    # The unwind saved the module's stack, so the read did wait.
                    self.assertEqual(
                        bool(reads[0].get("unwound_bytes")),
                        self.UNWINDS_EVERY_READ or "--suspend" in options,
                        "the read unwound the module",
                    )
                    # The read comes after the prompt and before the notice.
                    self.assertEqual(
                        run.calls.index(reads[0]),
                        run.calls.index(run.named("fd_write")[harness.BEFORE_WAIT - 1]) + 1,
                    )
                else:
                    self.assertEqual(reads, [])
                # What the one read left is the next reader's.
                self.assertEqual(
                    run.input_offset, min(len(stdin or b""), harness.READ_SIZE) if prompt else 0
                )

    def test_only_an_exact_first_minus_e_skips_the_wait(self):
        started = self.runs([(arguments,) for arguments, _ in harness.ARGUMENT_CASES])
        for (arguments, prompt), run in zip(harness.ARGUMENT_CASES, started):
            with self.subTest(arguments=arguments):
                run = run.result()
                self.assertEqual(run.output, harness.expected(prompt))
                self.assertEqual(len(run.named("fd_read")), 1 if prompt else 0)
                self.assertEqual((run.returncode, run.status), (0, 0))
                # WASI counts each argument's NUL in the size, and args_get
                # writes the strings with their NULs, one after the other.
                strings = [argument.encode() + b"\0" for argument in (PROGRAM_NAME, *arguments)]
                offsets = [sum(map(len, strings[:index])) for index in range(len(strings))]
                (sizes,), (vector,) = run.named("args_sizes_get"), run.named("args_get")
                self.assertEqual(
                    (sizes["count"], sizes["size"]), (len(strings), len(b"".join(strings)))
                )
                self.assertEqual(
                    (vector["offsets"], bytes.fromhex(vector["strings"])),
                    (offsets, b"".join(strings)),
                )

    def test_each_failed_write_in_turn_gives_status_one_and_the_rest_written(self):
        cases = [
            (arguments, prompt, failing)
            for arguments, prompt in [((), True), (("-e",), False)]
            for failing in range(len(harness.texts(prompt)))
        ]
        started = self.runs(
            [
                (arguments, INPUT, ("--fail-write", str(failing + 1)))
                for arguments, _, failing in cases
            ]
        )
        for (arguments, prompt, failing), run in zip(cases, started):
            with self.subTest(arguments=arguments, failing=failing):
                run, texts = run.result(), harness.texts(prompt)
                self.assertEqual(run.output, b"".join(texts[:failing] + texts[failing + 1 :]))
                # Tried once, not retried, and the run goes on to its end.
                self.assertEqual(run.written(), texts)
                self.assertEqual(
                    [call["errno"] != 0 for call in run.named("fd_write")],
                    [index == failing for index in range(len(texts))],
                )
                self.assertEqual((run.returncode, run.status), (harness.STATUS_WRITE_FAILED,) * 2)
                self.assertEqual(len(run.named("fd_read")), 1 if prompt else 0)
