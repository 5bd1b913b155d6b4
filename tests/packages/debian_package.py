# SPDX-License-Identifier: MIT
"""The Debian package of each architecture: its fields, files and owners,
the program and the documents in it, the notices of the musl parts linked
into it, lintian's verdict, and a real install and removal."""

import email.utils
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import debian.copyright
import harness
import licence
import packages

VERSION = packages.VERSION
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


ARCHITECTURES = packages.architectures()
NATIVE = run(["dpkg", "--print-architecture"], check=True).stdout.strip()


def source_version(package):
    return run(["dpkg-query", "-W", "-f=${source:Version}", package], check=True).stdout


# The licences whose short name in a Debian copyright file is not musl's.
DEP5_NAMES = {"MIT": "Expat"}

# gzip's flag of a header that holds the original file's name.
FNAME = 0x08

# A file of another package that the link took: a start-up object, or an
# archive with the member taken from it.  An archive named alone was only
# searched, and gave nothing.
LINKED_FILE = re.compile(r"(/usr/[^\s()]+\.(?:a|o))(\([^\s()]+\))?")


def linked_sources(link_map):
    """The source packages at their versions, as Static-Built-Using spells
    them, of every file from a Debian package that the link map shows was
    linked in: dpkg's owner of each file, and that package's source."""
    paths = sorted(
        {
            os.path.normpath(path)
            for path, member in LINKED_FILE.findall(link_map)
            if member or path.endswith(".o")
        }
    )
    owners = set()
    for line in run(["dpkg-query", "-S", *paths], check=True).stdout.splitlines():
        holders, _, path = line.partition(": ")
        if path in paths and "diversion" not in holders:
            owners.add(holders.split(", ")[0])
    found = run(
        ["dpkg-query", "-W", "-f=${source:Package} (= ${source:Version})\n", *sorted(owners)],
        check=True,
    ).stdout
    return sorted(set(found.splitlines()))


class PackageContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.require("dpkg-deb")
        cls.folder = tempfile.TemporaryDirectory(prefix="ghtitle-deb-")
        cls.roots = {}
        for architecture in ARCHITECTURES:
            root = Path(cls.folder.name) / architecture.arch
            subprocess.run(
                ["dpkg-deb", "-x", packages.deb(architecture.arch), root], check=True, timeout=60
            )
            cls.roots[architecture.arch] = root

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def each(self):
        """Each architecture's package in a subTest, with its unpacked tree."""
        for architecture in ARCHITECTURES:
            with self.subTest(architecture.arch):
                yield architecture, packages.deb(architecture.arch), self.roots[architecture.arch]

    @staticmethod
    def field(deb, name):
        return run(["dpkg-deb", "-f", deb, name], check=True).stdout.strip()

    def test_every_architecture_has_its_package(self):
        debs = sorted(path.name for path in packages.dist().glob("*.deb"))
        self.assertEqual(debs, sorted(packages.deb(a.arch).name for a in ARCHITECTURES))

    def test_control_fields(self):
        for architecture, deb, _ in self.each():
            expected = {
                "Package": "ghtitle",
                "Version": VERSION,
                "Architecture": architecture.arch,
                "Section": "games",
                "Priority": "optional",
                "Depends": "",
            }
            for name, value in expected.items():
                self.assertEqual(self.field(deb, name), value, name)
            self.assertEqual(self.field(deb, "Description").split("\n")[0], DESCRIPTION)
            self.assertRegex(self.field(deb, "Maintainer"), r"^[^<>]+ <[^@\s]+@[^@\s]+>$")
            # The musl of the package's own architecture, whichever others
            # the build machine has too, and the rest of the runtime that
            # its own link took: Debian's cross compiler's for another
            # processor, the build machine's own for amd64.
            built_using = self.field(deb, "Static-Built-Using").split(", ")
            self.assertIn(
                f"musl (= {source_version('musl-dev:' + architecture.arch)})", built_using
            )
            link_map = packages.link_map(architecture.preset).read_text(encoding="utf-8")
            self.assertEqual(sorted(built_using), linked_sources(link_map))

    def test_files_modes_and_owners(self):
        for _, deb, _ in self.each():
            files = {}
            for line in run(["dpkg-deb", "-c", deb], check=True).stdout.splitlines():
                mode, owner, _size, _date, _time, path = line.split(maxsplit=5)
                self.assertEqual(owner, "root/root", path)
                if mode.startswith("d"):
                    self.assertEqual(mode, "drwxr-xr-x", path)
                else:
                    files[path] = mode
            self.assertEqual(files, FILES)

    def test_program_runs_from_the_package(self):
        for architecture, _, root in self.each():
            program = root / "usr/games/ghtitle"
            result = packages.run_without_waiting(architecture, program)
            self.assertEqual(result.stdout, harness.expected(prompt=False))
            self.assertEqual(result.returncode, 0)
            symbols = run([f"{architecture.gnu}-nm", program])
            self.assertIn("no symbols", symbols.stderr, "the program is not stripped")

    def test_manual_page_and_changelog_are_compressed_copies(self):
        for _, _, root in self.each():
            changelog = gzip.decompress(
                (root / "usr/share/doc/ghtitle/changelog.gz").read_bytes()
            ).decode("utf-8")
            self.assertTrue(changelog.startswith(f"ghtitle ({VERSION}) "), changelog)
            trailer = changelog.rstrip("\n").split("\n")[-1]
            self.assertRegex(trailer, r"^ -- .+ <.+>  \w{3}, \d\d \w{3} \d{4} ")
            # The page is dated by the same commit as the changelog.
            date = email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1]).strftime(
                "%Y-%m-%d"
            )
            manual = gzip.decompress((root / "usr/share/man/man6/ghtitle.6.gz").read_bytes())
            page = (harness.SOURCE / "man/ghtitle.6.in").read_text(encoding="ascii")
            self.assertIn(
                f'"ghtitle {VERSION}"', manual.decode("ascii"), "the version in its header"
            )
            self.assertEqual(
                manual.decode("ascii"),
                page.replace("@PROJECT_VERSION@", VERSION)
                .replace("@GHTITLE_DATE@", date)
                .replace("@GHTITLE_READ_SIZE@", str(harness.READ_SIZE)),
            )

    def test_compressed_files_keep_no_time_or_name(self):
        # gzip's header: a time and the file's name would make the bytes
        # depend on when and from where the package was built.
        for _, _, root in self.each():
            for name in ("usr/share/man/man6/ghtitle.6.gz", "usr/share/doc/ghtitle/changelog.gz"):
                with self.subTest(name):
                    header = (root / name).read_bytes()[:10]
                    self.assertEqual(header[:3], b"\x1f\x8b\x08", "a gzip file of deflate")
                    self.assertEqual(header[3] & FNAME, 0, "the file's name is kept")
                    self.assertEqual(header[4:8], bytes(4), "the file's time is kept")

    def copyright(self, root):
        text = (root / "usr/share/doc/ghtitle/copyright").read_text(encoding="utf-8")
        # python3-debian, as strictly as it reads, finds it machine-readable.
        debian.copyright.Copyright(text.splitlines(keepends=True))
        header, *paragraphs = packages.deb822(text)
        files = {paragraph["Files"]: paragraph for paragraph in paragraphs if "Files" in paragraph}
        licences = {
            paragraph["License"].split("\n", 1)[0]: paragraph["License"]
            for paragraph in paragraphs
            if "Files" not in paragraph
        }
        return header, files, licences

    def test_copyright_is_machine_readable_and_holds_the_licences(self):
        musl = packages.deb822(
            Path("/usr/share/doc/musl-dev/copyright").read_text(encoding="utf-8")
        )
        musl_holders = next(p for p in musl if p.get("Files") == "*")["Copyright"].split("\n")
        for _, _, root in self.each():
            header, files, licences = self.copyright(root)
            self.assertEqual(
                header["Format"],
                "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
            )
            self.assertEqual(set(files), {"*", "usr/games/ghtitle"})
            self.assertEqual(files["*"]["Copyright"], str(licence.copyright()))
            self.assertEqual(files["*"]["License"], "Expat")
            # The static program holds musl too: ghtitle's holder first,
            # then those of musl's own paragraph at least.
            program = files["usr/games/ghtitle"]["Copyright"].split("\n")
            self.assertEqual(program[0], str(licence.copyright()))
            self.assertEqual([holder for holder in musl_holders if holder not in program], [])
            # Each licence the program's paragraph names has its text once.
            named = files["usr/games/ghtitle"]["License"].split(" and ")
            self.assertEqual(sorted(named), sorted(licences))
            # The licence's own words, as DEP-5 folds them: a lone full stop
            # for a blank line.
            terms = "\n".join(
                "" if line == "." else line for line in licences["Expat"].split("\n")[1:]
            )
            self.assertEqual(terms.strip(), licence.terms())

    def test_copyright_names_the_holders_and_licences_of_the_musl_parts_linked_in(self):
        for architecture in ARCHITECTURES:
            program = self.copyright(self.roots[architecture.arch])[1]["usr/games/ghtitle"]
            holders = program["Copyright"].split("\n")
            named = program["License"].split(" and ")
            for paragraph, links in packages.musl_paragraphs(architecture):
                with self.subTest(files=paragraph["Files"].split()[0], arch=architecture.arch):
                    for holder in paragraph["Copyright"].split("\n"):
                        self.assertEqual(holder in holders, links, holder)
                    if links:
                        name = paragraph["License"].split("\n")[0]
                        self.assertIn(DEP5_NAMES.get(name, name), named)

    def test_lintian_finds_no_error_or_warning(self):
        harness.require("lintian")
        for _, deb, _ in self.each():
            result = run(["lintian", "--info", "--pedantic", "--fail-on", "error,warning", deb])
            tags = [
                line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")
            ]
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
            harness.unavailable(
                "not root: the install step with dpkg -i was skipped; "
                "the package's contents were checked from dpkg-deb -x"
            )
        harness.require("dpkg", "man")
        deb = packages.deb(NATIVE)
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
        output = subprocess.run(
            [program, "-e"], stdin=subprocess.DEVNULL, capture_output=True, timeout=10
        )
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
            started = subprocess.run(
                ["sh", script],
                stdin=subprocess.DEVNULL,
                capture_output=True,
                timeout=10,
                env=dict(os.environ, PATH=ROOT_PATH),
            )
        self.assertEqual(started.stdout, harness.expected() + b"main program\n", started.stderr)

        result = dpkg("-r", "ghtitle")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(installed_status(), ("", "un"), "dpkg still knows the package")
        self.assertEqual([path for path in files if os.path.lexists(path)], [])
        self.assertFalse(os.path.lexists("/usr/share/doc/ghtitle"))


if __name__ == "__main__":
    harness.main()
