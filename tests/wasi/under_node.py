# SPDX-License-Identifier: MIT
"""ghtitle.wasm under Node's WASI: the table of WASI cases in wasi_cases,
and what only this host can show: the module's imports and exports, and a
read that fails."""

import unittest

import harness
import wasi_cases


def setUpModule():
    harness.require("node")
    harness.require_program()


class NodeWasi(wasi_cases.Cases, unittest.TestCase):
    HOST = "node"
    # Standard input a folder, which node:wasi reads through the system and
    # the page's console cannot have.
    HOST_ROWS = [("wait ended by a failed read", (), (), None, True)]

    def test_imports_only_what_a_page_serves_and_exports_asyncify(self):
        # The page's shim serves these six and drives these exports; a new
        # import or a lost Asyncify pass would break the page while every
        # WASI runtime still ran the module.
        record = self.run_module(["-e"]).record
        self.assertEqual(
            sorted(record["imports"]),
            [
                f"wasi_snapshot_preview1.{name}"
                for name in [
                    "args_get",
                    "args_sizes_get",
                    "fd_read",
                    "fd_write",
                    "poll_oneoff",
                    "proc_exit",
                ]
            ],
        )
        for name in [
            "memory",
            "_start",
            "ghtitle_asyncify_data",
            "asyncify_get_state",
            "asyncify_start_unwind",
            "asyncify_stop_unwind",
            "asyncify_start_rewind",
            "asyncify_stop_rewind",
        ]:
            self.assertIn(name, record["exports"])


if __name__ == "__main__":
    harness.main()
