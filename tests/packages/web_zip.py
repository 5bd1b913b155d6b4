# SPDX-License-Identifier: MIT
"""The web zip and the module beside it: the page exactly as the wasm build
assembles it, and the page unpacked from the zip and served as any static
host would, in headless Chromium up to the prompt."""

import tempfile
import unittest
import zipfile
from pathlib import Path

import browser
import harness
import packages
import terminal


class Contents(unittest.TestCase):
    def test_zip_holds_the_files_of_the_built_page_at_its_top(self):
        page = Path(browser.page_directory())
        built = {
            path.relative_to(page).as_posix(): path for path in page.rglob("*") if path.is_file()
        }
        with zipfile.ZipFile(harness.build_path("GHTITLE_WEB_ZIP")) as package:
            self.assertIsNone(package.testzip())
            self.assertEqual(sorted(package.namelist()), sorted(built))
            for name, path in built.items():
                with self.subTest(name):
                    self.assertEqual(package.read(name), path.read_bytes())

    def test_module_is_the_wasm_build(self):
        packed = Path(harness.build_path("GHTITLE_DIST_WASM")).read_bytes()
        self.assertEqual(packed, Path(harness.build_path("GHTITLE_WASM")).read_bytes())


class Notices(unittest.TestCase):
    def test_notices_cover_the_wasi_libc_parts_linked_in_and_xterm_js(self):
        with zipfile.ZipFile(harness.build_path("GHTITLE_WEB_ZIP")) as package:
            text = package.read("NOTICES").decode("utf-8")
            xterm = package.read("xterm-LICENSE").decode("utf-8")
        wasi = Path("/usr/share/doc/wasi-libc/copyright")
        linked = packages.link_map("wasm").read_text(encoding="utf-8")
        # (source in wasi-libc, its libc.a member): the read of the wait,
        # from cloudlibc, and the string compare of the switch, from musl.
        for source, member in (
            ("libc-bottom-half/cloudlibc/src/libc/unistd/read.c", "read.o"),
            ("libc-top-half/musl/src/string/strcmp.c", "strcmp.o"),
        ):
            with self.subTest(source):
                self.assertIn(f"libc.a({member})", linked)
                paragraph = packages.copyright_paragraph(wasi, source)
                self.assertIn("Files: " + paragraph["Files"], text)
                self.assertIn(source, text, "named among the parts linked in")
                for holder in paragraph["Copyright"].split("\n"):
                    self.assertIn(holder, text)
        # Of wasi-libc's paragraphs, one for a part not linked in.
        self.assertNotIn("libc-top-half/musl/src/crypt/crypt_des.c", text)
        self.assertIn(xterm.strip().replace("\r", ""), text)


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
        self.assertEqual(
            terminal.described(browser.cells(shown)),
            terminal.described(terminal.expected_cells()[:-1]),
        )
        self.assertEqual(chromium.problems(), [], "errors in the page's console")


if __name__ == "__main__":
    harness.main()
