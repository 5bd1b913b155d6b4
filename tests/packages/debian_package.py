# SPDX-License-Identifier: MIT
"""The Debian package: its fields, files and owners, the program and the
documents in it, lintian's verdict, and a real install and removal."""

import email.utils
import gzip
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import harness  # noqa: E402

VERSION = os.environ.get("GHTITLE_VERSION", "")
# The one-line description of the CMake project, the package's synopsis.
DESCRIPTION = os.environ.get("GHTITLE_DESCRIPTION", "")

# Every file and its mode; directories are all drwxr-xr-x.
FILES = {
    "./usr/games/ghtitle": "-rwxr-xr-x",
    "./usr/share/man/man6/ghtitle.6.gz": "-rw-r--r--",
    "./usr/share/doc/ghtitle/copyright": "-rw-r--r--",
    "./usr/share/doc/ghtitle/changelog.gz": "-rw-r--r--",
    "./usr/share/doc/ghtitle/README": "-rw-r--r--",
    "./usr/share/doc/ghtitle/examples/example.sh": "-rw-r--r--",
    "./usr/share/lintian/overrides/ghtitle": "-rw-r--r--",
}

# Root's PATH on Debian, which leaves out the games.
ROOT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# The PATH that Debian's /etc/profile gives a user who is not root: the
# one on which a player finds a game.
USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **options)


def licence_terms(text):
    """The licence's terms, without its title and copyright lines."""
    lines = text.replace("\r", "").split("\n")
    start = next(n for n, line in enumerate(lines) if line.startswith("Copyright")) + 1
    return "\n".join(lines[start:]).strip()


def deb822(paragraph):
    """The fields of one paragraph, each continuation line joined on with
    its leading space taken off."""
    fields, name = {}, None
    for line in paragraph.split("\n"):
        if line.startswith(" "):
            fields[name] += "\n" + line.strip()
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


class PackageContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.require("dpkg-deb")
        cls.deb = harness.build_path("GHTITLE_DEB")
        cls.folder = tempfile.TemporaryDirectory(prefix="ghtitle-deb-")
        cls.root = Path(cls.folder.name)
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name], check=True).stdout.strip()

    def test_control_fields(self):
        architecture = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
        expected = {"Package": "ghtitle", "Version": VERSION, "Architecture": architecture,
                    "Section": "games", "Priority": "optional", "Depends": ""}
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(self.field(name), value)
        self.assertEqual(self.field("Description").split("\n")[0], DESCRIPTION)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@\s]+@[^@\s]+>$")

    def test_files_modes_and_owners(self):
        files = {}
        for line in run(["dpkg-deb", "-c", self.deb], check=True).stdout.splitlines():
            mode, owner, _size, _date, _time, path = line.split(maxsplit=5)
            with self.subTest(path):
                self.assertEqual(owner, "root/root")
                if mode.startswith("d"):
                    self.assertEqual(mode, "drwxr-xr-x")
                else:
                    files[path] = mode
        self.assertEqual(files, FILES)

    def test_program_runs_from_the_package(self):
        result = subprocess.run([self.root / "usr/games/ghtitle", "-e"],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        self.assertEqual(result.stdout, harness.expected(prompt=False))
        self.assertEqual(result.returncode, 0)
        symbols = run(["nm", self.root / "usr/games/ghtitle"])
        self.assertIn("no symbols", symbols.stderr, "the program is not stripped")

    def test_manual_page_and_changelog_are_compressed_copies(self):
        changelog = gzip.decompress(
            (self.root / "usr/share/doc/ghtitle/changelog.gz").read_bytes()).decode("utf-8")
        self.assertTrue(changelog.startswith(f"ghtitle ({VERSION}) "), changelog)
        trailer = changelog.rstrip("\n").split("\n")[-1]
        self.assertRegex(trailer, r"^ -- .+ <.+>  \w{3}, \d\d \w{3} \d{4} ")
        # The page is dated by the same commit as the changelog.
        date = email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1]).strftime("%Y-%m-%d")
        manual = gzip.decompress((self.root / "usr/share/man/man6/ghtitle.6.gz").read_bytes())
        page = (harness.SOURCE / "man/ghtitle.6.in").read_text(encoding="ascii")
        self.assertIn(f'"ghtitle {VERSION}"', manual.decode("ascii"), "the version in its header")
        self.assertEqual(manual.decode("ascii"),
                         page.replace("@PROJECT_VERSION@", VERSION).replace("@GHTITLE_DATE@", date)
                         .replace("@GHTITLE_READ_SIZE@", str(harness.READ_SIZE)))

    def test_copyright_is_machine_readable_and_holds_the_licence(self):
        text = (self.root / "usr/share/doc/ghtitle/copyright").read_text(encoding="utf-8")
        header, *paragraphs = [deb822(paragraph) for paragraph in text.rstrip("\n").split("\n\n")]
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        files = {paragraph["Files"]: paragraph for paragraph in paragraphs if "Files" in paragraph}
        self.assertEqual(set(files), {"*", "usr/games/ghtitle"})
        self.assertEqual(files["*"]["Copyright"], "2026 The ghtitle developers")
        # The static program holds musl too, whose holders are those in
        # Debian's musl package.
        program = files["usr/games/ghtitle"]["Copyright"].split("\n")
        musl = (Path("/usr/share/doc/musl/copyright").read_text(encoding="utf-8")
                .split("\n\n")[1])
        self.assertEqual(program, ["2026 The ghtitle developers",
                                   *deb822(musl)["Copyright"].split("\n")])
        self.assertEqual({paragraph["License"] for paragraph in files.values()}, {"Expat"})
        # The licence's own words, as DEP-5 folds them: a space before each
        # line, a lone full stop for a blank one.
        licence = [paragraph for paragraph in paragraphs if "Files" not in paragraph]
        self.assertEqual(len(licence), 1)
        name, terms = licence[0]["License"].split("\n", 1)
        self.assertEqual(name, "Expat")
        terms = "\n".join("" if line == "." else line for line in terms.split("\n"))
        self.assertEqual(terms.strip(), licence_terms((harness.SOURCE / "LICENSE").read_text(encoding="utf-8")))

    def test_lintian_finds_no_error_or_warning(self):
        harness.require("lintian")
        result = run(["lintian", "--info", "--pedantic", "--fail-on", "error,warning", self.deb])
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual([tag for tag in tags if tag[:2] in ("E:", "W:")], [])
        # An override that no longer matches would hide nothing and say
        # nothing, so a build that stopped being static would go unseen.
        self.assertEqual([tag for tag in tags if "override" in tag], [])


def dpkg(*arguments):
    """Runs dpkg as root, waiting out another package manager's lock on a
    shared machine."""
    deadline = time.monotonic() + 300
    while True:
        result = run(["dpkg", *arguments])
        if result.returncode == 0 or "lock" not in result.stderr or time.monotonic() > deadline:
            return result
        time.sleep(2)


def installed_status():
    return run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}", "ghtitle"]).stdout.strip()


class InstallsAndRemoves(unittest.TestCase):
    def test_dpkg_installs_runs_finds_the_manual_and_removes_all(self):
        if os.geteuid() != 0:
            harness.unavailable("not root: the install step with dpkg -i was skipped; "
                                "the package's contents were checked from dpkg-deb -x")
        harness.require("dpkg", "man")
        deb = harness.build_path("GHTITLE_DEB")
        if installed_status() not in ("", "un"):
            harness.unavailable("ghtitle is already installed here; the test leaves it alone")
        self.addCleanup(lambda: installed_status() not in ("", "un") and dpkg("--purge", "ghtitle"))

        result = dpkg("-i", deb)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(installed_status(), "ii")
        listed = run(["dpkg-query", "-L", "ghtitle"], check=True).stdout.split("\n")
        files = [path for path in listed if os.path.isfile(path)]
        self.assertEqual(sorted(files), sorted(path[1:] for path in FILES))

        program = shutil.which("ghtitle", path=USER_PATH)
        self.assertEqual(program, "/usr/games/ghtitle")
        output = subprocess.run([program, "-e"], stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        self.assertEqual(output.stdout, harness.expected(prompt=False))
        self.assertEqual(output.returncode, 0)
        manual = run(["man", "-w", "ghtitle"], env=dict(os.environ, PATH=USER_PATH))
        self.assertEqual(manual.stdout.strip(), "/usr/share/man/man6/ghtitle.6.gz", manual.stderr)

        # The example as a product would use it, beside its main program,
        # with root's PATH, which has no /usr/games.
        with tempfile.TemporaryDirectory() as product:
            script = Path(product) / "example.sh"
            shutil.copy("/usr/share/doc/ghtitle/examples/example.sh", script)
            (Path(product) / "main").write_text("#!/bin/sh\necho main program\n")
            (Path(product) / "main").chmod(0o755)
            started = subprocess.run(["sh", script], stdin=subprocess.DEVNULL, capture_output=True,
                                     timeout=10, env=dict(os.environ, PATH=ROOT_PATH))
        self.assertEqual(started.stdout, harness.expected() + b"main program\n", started.stderr)

        result = dpkg("-r", "ghtitle")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(installed_status(), ("", "un"), "dpkg still knows the package")
        self.assertEqual([path for path in files if os.path.lexists(path)], [])
        self.assertFalse(os.path.lexists("/usr/share/doc/ghtitle"))


if __name__ == "__main__":
    harness.main()
