# SPDX-License-Identifier: MIT
"""The SBOM in dist/: a CycloneDX 1.5 document that CycloneDX's own
schema accepts, naming every other file of dist/ with its SHA-256, and in
each what is linked or bundled into it, at the version installed here,
with its licences."""

import hashlib
import json
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness
import packages

VALIDATOR = Path(__file__).with_name("validate_sbom.mjs")


def document_path():
    return packages.dist(f"ghtitle-{packages.VERSION}.cdx.json")


def validate(path):
    harness.require("node")
    return subprocess.run(["node", VALIDATOR, path], capture_output=True, text=True, timeout=120)


def installed_version(package):
    return subprocess.run(
        ["dpkg-query", "-W", "-f=${Version}", package],
        capture_output=True,
        text=True,
        check=True,
        timeout=60,
    ).stdout


class Sbom(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.document = json.loads(document_path().read_text(encoding="utf-8"))
        cls.files = {component["name"]: component for component in cls.document["components"]}

    def test_the_schema_accepts_it_and_refuses_a_broken_one(self):
        result = validate(document_path())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # The validator refuses what breaks the schema: a hash that is not one.
        broken = json.loads(document_path().read_text(encoding="utf-8"))
        broken["components"][0]["hashes"][0]["content"] = "not a hash"
        with tempfile.NamedTemporaryFile("w", suffix=".json") as copy:
            json.dump(broken, copy)
            copy.flush()
            self.assertEqual(validate(copy.name).returncode, 1)

    def test_every_other_file_of_dist_with_its_sha256(self):
        others = {
            path.name: path
            for path in packages.dist().iterdir()
            if path.name
            not in ("SHA256SUMS", "SHA256SUMS.asc", "ghtitle-release-key.asc", document_path().name)
        }
        self.assertEqual(sorted(self.files), sorted(others))
        for name, path in others.items():
            with self.subTest(name):
                self.assertEqual(
                    self.files[name]["hashes"],
                    [{"alg": "SHA-256", "content": hashlib.sha256(path.read_bytes()).hexdigest()}],
                )

    def parts(self, name):
        return {part["name"]: part for part in self.files[name].get("components", [])}

    def test_what_each_file_holds_at_the_installed_version(self):
        cases = [
            (packages.deb(a.arch).name, f"musl-dev:{a.arch}", "MIT")
            for a in packages.architectures()
        ]
        cases += [
            (packages.tarball(a.arch).name, f"musl-dev:{a.arch}", "MIT")
            for a in packages.architectures()
        ]
        cases += [
            (f"ghtitle-{packages.VERSION}-windows.zip", "mingw-w64-x86-64-dev", "ZPL-2.1"),
            ("ghtitle.wasm", "wasi-libc", "BSD-2-Clause"),
            (f"ghtitle-{packages.VERSION}-web.zip", "wasi-libc", "BSD-2-Clause"),
        ]
        for name, package, licence in cases:
            with self.subTest(name=name, package=package):
                parts = self.parts(name)
                self.assertIn(package.split(":")[0], parts)
                part = parts[package.split(":")[0]]
                self.assertEqual(part["version"], installed_version(package))
                self.assertIn(
                    f"arch={package.split(':')[1]}" if ":" in package else "arch=all", part["purl"]
                )
                self.assertIn({"license": {"id": licence}}, part["licenses"])

    def test_the_page_bundles_xterm_js_at_its_locked_version(self):
        locked = json.loads(
            (harness.SOURCE / "web" / "package-lock.json").read_text(encoding="utf-8")
        )
        version = locked["packages"]["node_modules/@xterm/xterm"]["version"]
        part = self.parts(f"ghtitle-{packages.VERSION}-web.zip")["@xterm/xterm"]
        self.assertEqual(part["version"], version)
        self.assertEqual(part["licenses"], [{"license": {"id": "MIT"}}])

    def test_files_that_link_nothing_hold_nothing(self):
        for name in ("GHTITLE.ZIP", f"ghtitle-{packages.VERSION}-source.zip"):
            with self.subTest(name):
                self.assertEqual(self.parts(name), {})


if __name__ == "__main__":
    harness.main()
