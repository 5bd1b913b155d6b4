# SPDX-License-Identifier: MIT
"""The build record tells the truth about the tools: every program that
a run of scripts/package in a fresh clone (the reproducible test's first)
started, as strace saw it, comes
from a package that the record's Installed-Build-Depends names, at the
version dpkg reports, or from the minimal system that every Debian has
(Essential, or of Priority required); the record names no package whose
programs the run did not start; and a program that no package installed
is named with its path.  How scripts/notices reads dpkg-query: a program
that a diversion moved is named by the package whose file lies at its
path, and a package that dpkg answers nothing whole for stops it."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness
import packages

# Run by scripts/package, but rightly not in the record, by source package.
NOT_RECORDED = {
    # An unpacked source archive has no git, and must make the same record;
    # what git gives is the commit's own files, which the checksums hold.
    "git": "only a checkout runs it",
    # The signature is made after the record, and a release rebuilt
    # without the key must make the same record.
    "gnupg2": "it signs after the record is written",
}


def dpkg_query(*arguments, env=None):
    return subprocess.run(
        ["dpkg-query", *arguments],
        capture_output=True,
        text=True,
        timeout=120,
        env=env or {**os.environ, "LC_ALL": "C.UTF-8"},
    )


def started_programs(trace):
    """The path of every program that an execve of the trace started: a
    call that strace printed in two halves, as another process's call came
    between, is joined up by its process."""
    started, pending = set(), {}
    call = re.compile(r'^(\d+) +execve\("((?:[^"\\]|\\.)*)", (.*)$')
    resumed = re.compile(r"^(\d+) +<\.\.\. execve resumed>.*\) += (-?\d+)")
    for line in Path(trace).read_text(encoding="utf-8", errors="replace").splitlines():
        if match := call.match(line):
            pid, path, rest = match.groups()
            if rest.endswith("<unfinished ...>"):
                pending[pid] = path
            elif re.search(r"\) += 0$", rest):
                started.add(path)
        elif (match := resumed.match(line)) and match[1] in pending:
            path = pending.pop(match[1])
            if match[2] == "0":
                started.add(path)
    return started


def first_program(trace):
    line = Path(trace).read_text(encoding="utf-8", errors="replace").split("\n", 1)[0]
    return re.match(r'^\d+ +execve\("((?:[^"\\]|\\.)*)"', line)[1]


def owners(paths):
    """The Debian package of each file that one holds, by dpkg-query -S of
    it or, on a merged /usr, of its name before the merge."""
    found = {}
    for path in paths:
        for candidate in (path, path.removeprefix("/usr")):
            result = dpkg_query("-S", candidate)
            holders = [
                line.split(": ", 1)[0].split(", ")[0]
                for line in result.stdout.splitlines()
                if line.endswith(f": {candidate}")
                and not line.startswith(("diversion ", "local diversion "))
            ]
            if holders:
                found[path] = holders[0]
                break
    return found


def fields(package, *names):
    return dpkg_query(
        "-W", "-f=" + "\t".join(f"${{{name}}}" for name in names), package
    ).stdout.split("\t")


def record_depends(record):
    """The lines of the record's Installed-Build-Depends field."""
    lines = record.split("\n")
    depends = []
    for line in lines[lines.index("Installed-Build-Depends:") + 1 :]:
        if not line.startswith(" "):
            break
        depends.append(line.strip())
    return depends


class Tools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.require("dpkg-query")
        trace = Path(harness.build_path("GHTITLE_PACKAGE_TRACE"))
        if not trace.is_file():
            harness.unavailable(
                f"no trace of a fresh run in {trace}, which the reproducible test leaves"
            )
        record = packages.dist(f"ghtitle-{packages.VERSION}-buildinfo.txt").read_text(
            encoding="utf-8"
        )
        cls.record = record
        cls.depends = record_depends(record)
        # The project's own scripts are the sources, not tools: the clone's,
        # started by a path relative to it or inside it, which the first
        # program, its scripts/package, names.
        started = started_programs(trace)
        clone = Path(first_program(trace)).parents[1]
        cls.programs = {
            os.path.realpath(path)
            for path in started
            if path.startswith("/") and not Path(path).is_relative_to(clone)
        }
        cls.owner = owners(sorted(cls.programs))

    def test_the_trace_saw_the_build(self):
        # A trace that missed the build would pass everything below.
        for program in ("nasm", "x86_64-w64-mingw32-windres", "dpkg-deb", "zip"):
            with self.subTest(program):
                self.assertIn(
                    os.path.realpath(shutil.which(program, path="/usr/bin:/bin")), self.programs
                )

    def test_every_started_tool_is_recorded_at_dpkgs_version(self):
        recorded = {}
        for line in self.depends:
            match = re.fullmatch(r"(\S+) \(= (\S+)\)(, .*)?", line)
            if match:
                recorded[match[1]] = match[2]
        for package, version in recorded.items():
            with self.subTest(package):
                self.assertEqual(fields(package, "Version"), [version], "the version dpkg reports")
        recorded_sources = {fields(package, "source:Package")[0] for package in recorded}
        unrecorded = {}
        for program, package in sorted(self.owner.items()):
            essential, priority, source = fields(package, "Essential", "Priority", "source:Package")
            if essential == "yes" or priority == "required" or source in NOT_RECORDED:
                continue
            if source not in recorded_sources:
                unrecorded.setdefault(f"{package} (source {source})", []).append(program)
        self.assertEqual(
            unrecorded, {}, "programs the build started whose packages the record leaves out"
        )
        # Nor a package whose programs it did not start.
        started_sources = {fields(package, "source:Package")[0] for package in self.owner.values()}
        self.assertEqual(
            sorted(recorded_sources - started_sources),
            [],
            "packages in the record that the build started no program of",
        )

    def test_a_program_that_no_package_installed_is_named_with_its_path(self):
        for program in sorted(self.programs - set(self.owner)):
            with self.subTest(program):
                self.assertIn(f"({program}), from no Debian package", self.record)


class ReadingDpkg(unittest.TestCase):
    """scripts/notices against a dpkg database of the test's own
    (DPKG_ADMINDIR), with a program that a package diverted."""

    def setUp(self):
        harness.require("dpkg-query", "dpkg-divert")
        folder = Path(self.enterContext(tempfile.TemporaryDirectory(prefix="ghtitle-dpkg-")))
        self.admin = folder / "dpkg"
        (self.admin / "info").mkdir(parents=True)
        (self.admin / "updates").mkdir()
        (self.admin / "diversions").write_text("")
        # A real program, so that the command is found on PATH, which
        # binutils-multiarch diverts on a real machine.
        self.program = "/usr/bin/x86_64-linux-gnu-strip"
        if not Path(self.program).is_file():
            harness.unavailable(
                f"missing: {self.program} (Debian package binutils-x86-64-linux-gnu)"
            )

    def package(self, name, status="install ok installed", files=()):
        with open(self.admin / "status", "a", encoding="utf-8") as database:
            database.write(
                f"Package: {name}\nStatus: {status}\nPriority: optional\n"
                "Maintainer: A <a@example.org>\n"
                f"Architecture: amd64\nVersion: 1.0-1\nDescription: d\n\n"
            )
        (self.admin / "info" / f"{name}.list").write_text("".join(f"{path}\n" for path in files))

    def notices_tools(self):
        # apt is told of the same database, as it reads dpkg's own.
        apt = self.admin / "apt.conf"
        apt.write_text(f'Dir::State::status "{self.admin / "status"}";\n')
        return subprocess.run(
            [harness.SOURCE / "scripts/notices", "tools", Path(self.program).name],
            capture_output=True,
            text=True,
            timeout=300,
            env={
                **os.environ,
                "DPKG_ADMINDIR": str(self.admin),
                "APT_CONFIG": str(apt),
                "PATH": "/usr/bin:/bin",
            },
        )

    def test_a_diverted_program_is_the_diverting_packages(self):
        self.package("binutils-x86-64-linux-gnu", files=[self.program])
        self.package("binutils-multiarch", files=[self.program])
        subprocess.run(
            [
                "dpkg-divert",
                "--admindir",
                self.admin,
                "--package",
                "binutils-multiarch",
                "--no-rename",
                "--divert",
                self.program + ".single",
                "--add",
                self.program,
            ],
            check=True,
            capture_output=True,
            timeout=60,
        )
        result = self.notices_tools()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^binutils-multiarch:amd64 \(= 1\.0-1\)")

    def test_a_package_that_is_not_installed_whole_stops_it(self):
        self.package(
            "binutils-x86-64-linux-gnu", status="deinstall ok half-installed", files=[self.program]
        )
        result = self.notices_tools()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("dpkg-query -W binutils-x86-64-linux-gnu", result.stderr)
        self.assertEqual(result.stdout, "", "no field written")


if __name__ == "__main__":
    harness.main()
