# SPDX-License-Identifier: MIT
"""The web zip and the module beside it: the page exactly as the wasm build
assembles it, and the page unpacked from the zip and served as any static
host would, in headless Chromium up to the prompt."""

import tempfile
import unittest
import zipfile
from pathlib import Path

import browser  # noqa: E402
import harness  # noqa: E402
import terminal  # noqa: E402


class Contents(unittest.TestCase):
    def test_zip_holds_the_files_of_the_built_page_at_its_top(self):
        page = Path(browser.page_directory())
        built = {path.relative_to(page).as_posix(): path for path in page.rglob("*") if path.is_file()}
        with zipfile.ZipFile(harness.build_path("GHTITLE_WEB_ZIP")) as package:
            self.assertIsNone(package.testzip())
            self.assertEqual(sorted(package.namelist()), sorted(built))
            for name, path in built.items():
                with self.subTest(name):
                    self.assertEqual(package.read(name), path.read_bytes())

    def test_module_is_the_wasm_build(self):
        packed = Path(harness.build_path("GHTITLE_DIST_WASM")).read_bytes()
        self.assertEqual(packed, Path(harness.build_path("GHTITLE_WASM")).read_bytes())


class RunsFromTheZip(unittest.TestCase):
    def test_page_shows_the_prompt_and_waits(self):
        folder = tempfile.TemporaryDirectory(prefix="ghtitle-web-")
        self.addCleanup(folder.cleanup)
        with zipfile.ZipFile(harness.build_path("GHTITLE_WEB_ZIP")) as package:
            package.extractall(folder.name)
        server = browser.Server(folder.name)
        self.addCleanup(server.close)
        chromium = browser.Browser("chromium", server.url)
        self.addCleanup(chromium.close)
        chromium.open()
        self.assertEqual(chromium.until(states=["waiting", "ended", "failed"])["state"], "waiting")
        shown = chromium.screen()
        self.assertEqual(terminal.described(browser.cells(shown)),
                         terminal.described(terminal.expected_cells()[:-1]))
        self.assertEqual(chromium.problems(), [], "errors in the page's console")


if __name__ == "__main__":
    harness.main()
