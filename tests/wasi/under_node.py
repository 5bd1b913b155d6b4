# SPDX-License-Identifier: MIT
"""ghtitle.wasm under Node's WASI: the bytes it writes, each text in one
fd_write, the one fd_read, the arguments and the exit status, from the
record that node_wasi.mjs keeps of every call to a WASI import."""

import json
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness

WAIT_READ_SIZE = harness.READ_SIZE
# The runner that records every call the module makes to a WASI import.
NODE_WASI = Path(__file__).with_name("node_wasi.mjs")
# 600 bytes of lines, longer than one read, so that a read of the wrong
# size or one that stops at a line's end shows in the file's offset.
INPUT = (b"a line of input\n" * 40)[:600]


def setUpModule():
    harness.require("node")
    harness.require_program()


# WASI's experimental warning is the only thing Node writes on stderr.
NODE = ["node", "--no-warnings"]


class Run:
    """One run of the module: its output and the record of its calls."""

    def __init__(self, arguments=(), stdin=b"", options=()):
        # With stdin None, standard input is a folder: it opens for reading,
        # and every read of it fails.
        with tempfile.TemporaryDirectory() as folder, harness.input_file(stdin or b"") as file:
            log = Path(folder) / "calls.json"
            descriptor = os.open(folder, os.O_RDONLY) if stdin is None else os.dup(file.fileno())
            try:
                result = subprocess.run(
                    [*NODE, NODE_WASI, "--log", log, *options,
                     harness.program(), *arguments],
                    stdin=descriptor, capture_output=True, timeout=30)
                self.input_offset = os.lseek(descriptor, 0, os.SEEK_CUR)
            finally:
                os.close(descriptor)
            self.record = json.loads(log.read_text()) if log.exists() else None
        self.output, self.errors, self.returncode = result.stdout, result.stderr, result.returncode
        assert self.record is not None, f"no record of the run: {self.errors!r}"
        self.calls = self.record["calls"]

    def named(self, name):
        return [call for call in self.calls if call["name"] == name]

    def written(self):
        return [bytes.fromhex(call["bytes"]) for call in self.named("fd_write")]


class Module(unittest.TestCase):
    def test_imports_only_what_a_page_serves_and_exports_asyncify(self):
        # The page's shim serves these six and drives these exports; a new
        # import or a lost Asyncify pass would break the page while every
        # WASI runtime still ran the module.
        record = Run(["-e"]).record
        self.assertEqual(sorted(record["imports"]), [
            f"wasi_snapshot_preview1.{name}" for name in
            ["args_get", "args_sizes_get", "fd_read", "fd_write", "poll_oneoff", "proc_exit"]])
        for name in ["memory", "_start", "ghtitle_asyncify_data", "asyncify_get_state",
                     "asyncify_start_unwind", "asyncify_stop_unwind",
                     "asyncify_start_rewind", "asyncify_stop_rewind"]:
            self.assertIn(name, record["exports"])


class OutputAndTheOneRead(unittest.TestCase):
    def test_texts_one_write_each_and_one_read(self):
        cases = [
            ("wait", (), (), INPUT, True),
            ("wait suspended in the read", (), ("--suspend",), INPUT, True),
            ("wait at the end of input", (), (), b"", True),
            ("wait ended by a failed read", (), (), None, True),
            ("no wait", ("-e",), (), INPUT, False),
        ]
        for name, arguments, options, stdin, prompt in cases:
            with self.subTest(name):
                run = Run(arguments, stdin, options)
                self.assertEqual(run.output, harness.expected(prompt))
                self.assertEqual((run.returncode, run.record["status"]), (0, 0))
                self.assertEqual(run.errors, b"")
                # The unwind saved the module's stack, so the read did wait.
                self.assertEqual(bool(run.record["suspended_bytes"]), "--suspend" in options)
                self.assertEqual(run.written(), harness.texts(prompt))
                self.assertEqual({call["fd"] for call in run.named("fd_write")}, {1})
                reads = run.named("fd_read")
                if prompt:
                    self.assertEqual([(call["fd"], call["buffer_bytes"]) for call in reads],
                                     [(0, WAIT_READ_SIZE)])
                    self.assertEqual(reads[0]["errno"] != 0, stdin is None, "the read failed")
                    # The read comes after the prompt and before the notice.
                    self.assertEqual(run.calls.index(reads[0]),
                                     run.calls.index(run.named("fd_write")[harness.BEFORE_WAIT - 1]) + 1)
                else:
                    self.assertEqual(reads, [])
                # What the one read left is the next reader's.
                self.assertEqual(run.input_offset,
                                 min(len(stdin or b""), WAIT_READ_SIZE) if prompt else 0)

    def test_only_an_exact_first_minus_e_skips_the_wait(self):
        for arguments, prompt in harness.ARGUMENT_CASES:
            with self.subTest(arguments=arguments):
                run = Run(arguments, INPUT)
                self.assertEqual(run.output, harness.expected(prompt))
                self.assertEqual(len(run.named("fd_read")), 1 if prompt else 0)
                self.assertEqual(run.returncode, 0)


class FailedWrites(unittest.TestCase):
    def test_each_failed_write_in_turn_gives_status_one_and_the_rest_written(self):
        for arguments, prompt in [((), True), (("-e",), False)]:
            texts = harness.texts(prompt)
            for failing in range(len(texts)):
                with self.subTest(arguments=arguments, failing=failing):
                    run = Run(arguments, INPUT, ("--fail-write", str(failing + 1)))
                    self.assertEqual(run.output, b"".join(texts[:failing] + texts[failing + 1:]))
                    # Tried once, not retried, and the run goes on to its end.
                    self.assertEqual(run.written(), texts)
                    self.assertEqual((run.returncode, run.record["status"]), (1, 1))
                    self.assertEqual(len(run.named("fd_read")), 1 if prompt else 0)


if __name__ == "__main__":
    harness.main()
