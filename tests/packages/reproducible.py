# SPDX-License-Identifier: MIT
"""scripts/package makes the same bytes from the same commit: run from a
clone, from a second clone whose path holds what a build's quoting must
keep (blanks, two in a row, "$", "'", "&", parentheses and a letter outside
ASCII), and from the first run's own source archive, unpacked with no git,
an empty HOME and the network cut.  The runs differ in TMPDIR (a tmpfs and
the disk), umask, time zone, locale (Turkish, whose [A-Z] leaves out I),
user (as root, the second run is nobody's, under a folder that need not be
open to all) and day (the second run's clock moved on, so that a date taken
from the clock shows).  A changed tree is refused, or with --allow-dirty
packaged as it is and dated by the run, not passed off as the commit.  And
the Debian package's Installed-Size, which the disk's blocks once decided,
is dpkg-gencontrol's."""

import base64
import email.utils
import gzip
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import tarfile
import tempfile
import threading
import time
import unittest
import zipfile
from pathlib import Path

import harness
import packages

TMPFS = Path("/dev/shm")
# The second run's folder: every character that a shell, windres or CMake's
# quoting has been seen to lose.
AWKWARD = "a clone with a space  $d 'e' & (g) ü"
# How far the second run's clock is ahead, more than a day in every zone.
DAYS_LATER = 3
# What a source archive holds beside the sources: the page's npm packages.
NPM_TARBALLS = "web/npm-tarballs"


def git(*arguments, cwd=harness.SOURCE):
    return subprocess.run(
        ["git", *arguments], cwd=cwd, check=True, capture_output=True, text=True, timeout=120
    ).stdout.strip()


def files(folder):
    return {path.name: path.read_bytes() for path in sorted(folder.iterdir())}


def open_to_all(folder):
    """Whether every user may pass through each folder above and into it."""
    return all(os.stat(part).st_mode & stat.S_IXOTH for part in (folder, *folder.parents))


def scratch_base():
    """A folder on the disk under which another user can reach a run's
    files: the build's own, unless it lies in a private folder (a checkout
    in /root, or in a mktemp -d), and the temporary folder or /var/tmp
    then."""
    for folder in (Path.cwd(), Path(tempfile.gettempdir()), Path("/var/tmp"), Path("/tmp")):
        if folder.is_dir() and open_to_all(folder):
            return folder
    harness.unavailable("no folder on this machine that user nobody can reach")


def turkish_locale(folder):
    """The variables that put a run in tr_TR.UTF-8, generated into folder
    from the locales' sources, which leaves the machine's own locales as
    they are; checked to be in force: [A-Z] leaves out I there."""
    harness.require("localedef")
    if not Path("/usr/share/i18n/locales/tr_TR").is_file():
        harness.unavailable("no /usr/share/i18n/locales/tr_TR (Debian package locales)")
    subprocess.run(
        ["localedef", "-i", "tr_TR", "-f", "UTF-8", folder / "tr_TR.UTF-8"],
        check=True,
        capture_output=True,
        timeout=120,
    )
    variables = {"LOCPATH": str(folder), "LC_ALL": "tr_TR.UTF-8"}
    matched = subprocess.run(
        ["grep", "-c", "^[A-Z]$"],
        input="I\n",
        capture_output=True,
        text=True,
        env={**os.environ, **variables},
        timeout=60,
    ).stdout.strip()
    assert matched == "0", "tr_TR.UTF-8 is not in force: [A-Z] takes I"
    return variables


def later_clock():
    """The command that runs another with the clock DAYS_LATER days on, and
    its variables: the files' own times stay true, since every time the
    packages hold comes from the commit and must be seen to; checked to be
    in force."""
    harness.require("faketime")
    command = ["faketime", "-f", f"+{DAYS_LATER}d"]
    variables = {"NO_FAKE_STAT": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}
    shown = int(
        subprocess.run(
            [*command, "date", "+%s"],
            capture_output=True,
            text=True,
            check=True,
            timeout=60,
            env={**os.environ, **variables},
        ).stdout
    )
    assert shown - time.time() > (DAYS_LATER - 1) * 86400, "faketime did not move the clock"
    return command, variables


def without_network():
    """The command that runs another in a network namespace of its own,
    which has only a loopback device that is down; checked to be so."""
    harness.require("unshare")
    command = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    devices = subprocess.run(
        [*command, "cat", "/proc/net/dev"], capture_output=True, text=True, timeout=60
    )
    if devices.returncode != 0:
        harness.unavailable(
            f"{' '.join(command)} cannot make a network namespace: {devices.stderr.strip()}"
        )
    names = [line.split(":")[0].strip() for line in devices.stdout.splitlines()[2:]]
    assert names == ["lo"], names
    return command


def traced():
    """The command that runs another under strace, which writes every
    program started to GHTITLE_PACKAGE_TRACE; only execve is stopped at,
    through seccomp."""
    harness.require("strace")
    trace = Path(harness.build_path("GHTITLE_PACKAGE_TRACE"))
    trace.unlink(missing_ok=True)
    return [
        "strace",
        "--seccomp-bpf",
        "-f",
        "-qq",
        "-e",
        "trace=execve",
        "-e",
        "signal=none",
        "-s",
        "4096",
        "-o",
        str(trace),
    ]


class Run:
    """One run of scripts/package in a tree of its own, in a thread, so that
    two runs that do not wait on each other overlap."""

    def __init__(self, test, tree, *, wrapper=(), env, umask):
        self.test, self.tree, self.result = test, tree, None
        self.thread = threading.Thread(target=self._run, args=(list(wrapper), env, umask))
        self.thread.start()

    def _run(self, wrapper, env, umask):
        try:
            self.result = subprocess.run(
                [*wrapper, self.tree / "scripts/package"],
                cwd=self.tree,
                stdin=subprocess.DEVNULL,
                capture_output=True,
                text=True,
                timeout=1200,
                env=env,
                preexec_fn=lambda: os.umask(umask),
            )
        except subprocess.TimeoutExpired as error:
            self.result = error

    def dist(self):
        self.thread.join()
        if isinstance(self.result, subprocess.TimeoutExpired):
            self.test.fail(
                f"{self.tree}: scripts/package ran for more than {self.result.timeout} s"
            )
        output = self.result.stdout[-4000:] + self.result.stderr[-4000:]
        self.test.assertEqual(self.result.returncode, 0, f"{self.tree}: {output}")
        return files(self.tree / "dist")


class SameBytesTwice(unittest.TestCase):
    def test_clones_and_the_offline_source_archive_make_identical_dist_folders(self):
        harness.require("git", "unzip")
        if (
            not TMPFS.is_dir()
            or subprocess.run(
                ["stat", "-f", "-c", "%T", TMPFS], capture_output=True, text=True
            ).stdout.strip()
            != "tmpfs"
        ):
            harness.unavailable(f"{TMPFS} is not a tmpfs")
        # Root can make the second run another user's, one who owns nothing.
        other_user = []
        if os.geteuid() == 0:
            harness.require("setpriv")
            other_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
        # The tree as it is, which both clones check out; an unpacked source
        # archive is copied as it is.
        commit = packages.tree_commit()
        # Each run takes its date from its commit: a SOURCE_DATE_EPOCH of
        # the caller's would date both alike and hide a run that does not.
        caller = {
            name: value
            for name, value in os.environ.items()
            if name not in ("SOURCE_DATE_EPOCH", "LC_ALL", "LANG", "LANGUAGE")
        }

        def scratch():
            # Open to all, as a home folder need not be: nobody's run must
            # reach its own tree.
            folder = Path(tempfile.mkdtemp(prefix="ghtitle-same-", dir=scratch_base()))
            self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
            folder.chmod(0o755)
            return folder

        # The first: a clone, TMPDIR on a tmpfs, the narrowest umask.
        first = scratch()
        temporary = Path(tempfile.mkdtemp(prefix="ghtitle-same-", dir=TMPFS))
        self.addCleanup(shutil.rmtree, temporary, ignore_errors=True)
        packages.source_copy(first / "a", commit, umask=0o077)
        env = {
            **caller,
            "TMPDIR": str(temporary),
            "TZ": "Pacific/Kiritimati",
            "HOME": str(first),
            "LC_ALL": "C",
        }
        # Under strace, for the build record's test: a fresh clone runs
        # every tool, where a build tree that is up to date runs few.
        first_run = Run(self, first / "a", wrapper=traced(), env=env, umask=0o077)

        # The second: a clone at the awkward path, TMPDIR on the disk, in
        # Turkish, days later and, as root, as nobody.
        second = scratch()
        tree = second / "b" / AWKWARD
        packages.source_copy(tree, commit, umask=0o002)
        (second / "home").mkdir()
        (second / "tmp").mkdir()
        (second / "locales").mkdir()
        clock, clock_variables = later_clock()
        env = {
            **caller,
            **turkish_locale(second / "locales"),
            **clock_variables,
            "TMPDIR": str(second / "tmp"),
            "TZ": "America/Los_Angeles",
            "HOME": str(second / "home"),
        }
        if other_user:
            subprocess.run(["chown", "-R", "nobody:nogroup", second], check=True, timeout=60)
        second_run = Run(self, tree, wrapper=[*other_user, *clock], env=env, umask=0o002)

        # The third: the first run's source archive, unpacked where no git
        # repository is, rebuilt with an empty HOME and no network.
        dists = {"a clone": first_run.dist()}
        archive = next(name for name in dists["a clone"] if name.endswith("-source.zip"))
        third = scratch()
        unpacked = third / "c ü"
        unpacked.mkdir()
        (third / "home").mkdir()
        (third / "tmp").mkdir()
        (third / archive).write_bytes(dists["a clone"][archive])
        subprocess.run(["unzip", "-q", third / archive, "-d", unpacked], check=True, timeout=120)
        (source,) = unpacked.iterdir()
        self.assertFalse((source / ".git").exists(), "no git repository in the archive")
        env = {
            **caller,
            "TMPDIR": str(third / "tmp"),
            "TZ": "Asia/Kathmandu",
            "HOME": str(third / "home"),
            "GIT_CEILING_DIRECTORIES": str(third),
            "LC_ALL": "C.UTF-8",
        }
        third_run = Run(self, source, wrapper=without_network(), env=env, umask=0o022)
        dists["a clone at an awkward path, in Turkish, days later"] = second_run.dist()
        dists["its source archive, offline"] = third_run.dist()

        (name, expected), *others = dists.items()
        # The build record and the SBOM are compared like every other file.
        record = f"ghtitle-{packages.VERSION}-buildinfo.txt"
        for listed in (
            "SHA256SUMS",
            record,
            f"ghtitle-{packages.VERSION}.cdx.json",
            archive,
            f"ghtitle-{packages.VERSION}-source.tar.gz",
        ):
            self.assertIn(listed, expected)
        if commit:
            self.assertIn(f"\nCommit: {commit}\n", expected[record].decode("utf-8"))
        for other, found in others:
            with self.subTest(other):
                self.assertEqual(sorted(found), sorted(expected))
                differing = [file for file in expected if found.get(file) != expected[file]]
                self.assertEqual(differing, [], f"files that differ between {name} and {other}")


def started(trace):
    """Each program that the traced run started: (its parent's pid, its
    own, its arguments), from strace's execve, clone and fork lines, a call
    printed in two halves joined up by its process."""
    text = Path(trace).read_text(encoding="utf-8", errors="replace")
    parents, calls, pending = {}, [], {}
    for line in text.splitlines():
        pid, _, rest = line.partition(" ")
        rest = rest.lstrip()
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest.removesuffix("<unfinished ...>")
            continue
        if rest.startswith("<... "):
            rest = pending.pop(pid, "") + rest.split("resumed>", 1)[1]
        if match := re.match(r"(?:clone3?|v?fork)\(.*\) += (\d+)$", rest):
            parents[match[1]] = pid
        elif rest.startswith("execve(") and rest.endswith(" = 0"):
            listed = re.search(r"\[(.*?)\](?:\.\.\.)?, ", rest)
            arguments = [
                re.sub(r"\\(.)", r"\1", argument)
                for argument in re.findall(r'"((?:[^"\\]|\\.)*)"', listed[1])
            ]
            calls.append((pid, arguments))
    return [(parents.get(pid), pid, arguments) for pid, arguments in calls]


class AnyPath(unittest.TestCase):
    def test_windres_is_handed_the_resource_whole_at_an_awkward_path(self):
        # windres starts its preprocessor from a command line that it
        # splits at blanks, and has handed it bits of memory past a path
        # with several: each argument it hands on must be an option or a
        # file that is there.  A build that passes proves nothing.
        harness.require("git", "strace", "cmake", "ninja", "x86_64-w64-mingw32-windres")
        folder = Path(tempfile.mkdtemp(prefix="ghtitle-path-", dir=scratch_base()))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        tree = folder / AWKWARD
        packages.source_copy(tree, packages.tree_commit())
        trace = folder / "trace"
        for command in (
            ["cmake", "--preset", "windows"],
            [
                "strace",
                "-f",
                "-qq",
                "-e",
                "trace=execve,clone,clone3,fork,vfork",
                "-e",
                "signal=none",
                "-s",
                "4096",
                "-o",
                trace,
                "cmake",
                "--build",
                "--preset",
                "windows",
            ],
        ):
            result = subprocess.run(
                command,
                cwd=tree,
                capture_output=True,
                text=True,
                timeout=600,
                stdin=subprocess.DEVNULL,
            )
            self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
        calls = started(trace)
        windres = {
            pid for _, pid, arguments in calls if arguments and arguments[0].endswith("windres")
        }
        self.assertTrue(windres, "the build ran no windres")
        build = tree / "build" / "windows"
        handed = [arguments for parent, _, arguments in calls if parent in windres]
        self.assertTrue(handed, "windres started no preprocessor")
        for arguments in handed:
            with self.subTest(arguments[0]):
                self.assertEqual(
                    [
                        argument
                        for argument in arguments[1:]
                        if not argument.startswith("-") and not (build / argument).exists()
                    ],
                    [],
                    f"arguments of {arguments} that are neither an option nor a file",
                )


class SourceArchives(unittest.TestCase):
    """The zip and the tarball hold the same files, with the modes git
    gives them, and the page's npm packages, each the lock's."""

    def test_zip_and_tarball_hold_the_sources_and_the_locked_npm_tarballs(self):
        top = f"ghtitle-{packages.VERSION}/"
        with zipfile.ZipFile(harness.build_path("GHTITLE_SOURCE_ZIP")) as archive:
            in_zip = {
                info.filename: (archive.read(info), info.external_attr >> 16)
                for info in archive.infolist()
                if not info.is_dir()
            }
            comment = archive.comment.decode("utf-8").rstrip("\n")
        with tarfile.open(harness.build_path("GHTITLE_SOURCE_TARBALL")) as archive:
            in_tarball = {
                member.name: (archive.extractfile(member).read(), member.mode | stat.S_IFREG)
                for member in archive.getmembers()
                if member.isfile()
            }
        self.assertEqual(sorted(in_zip), sorted(in_tarball))
        self.assertEqual([name for name in in_zip if in_zip[name] != in_tarball[name]], [])
        self.assertEqual(
            [name for name in in_zip if not name.startswith(top)], [], "all in one folder"
        )
        self.assertEqual({oct(mode) for _, mode in in_zip.values()}, {"0o100644", "0o100755"})
        # The zip's comment names the commit, as the build record does.
        record = packages.dist(f"ghtitle-{packages.VERSION}-buildinfo.txt").read_text(
            encoding="utf-8"
        )
        self.assertIn(f"\nCommit: {comment}\n", record)
        self.assertRegex(comment, r"^[0-9a-f]{40}")
        lock = json.loads((harness.SOURCE / "web/package-lock.json").read_text(encoding="utf-8"))
        carried = {
            name: data
            for name, (data, _) in in_zip.items()
            if name.startswith(top + NPM_TARBALLS + "/")
        }
        locked = {path: entry for path, entry in lock["packages"].items() if path}
        self.assertEqual(len(carried), len(locked), sorted(carried))
        digests = {
            "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode("ascii")
            for data in carried.values()
        }
        self.assertEqual(digests, {entry["integrity"] for entry in locked.values()})


class ChangedTree(unittest.TestCase):
    def test_uncommitted_changes_are_refused_with_the_reason(self):
        harness.require("git")
        # A changed file that git tracks, and a new one that it does not.
        for name, change in (("README.md", "a line more\n"), ("src/new.cpp", "// a new source\n")):
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="ghtitle-dirty-") as folder:
                clone = Path(folder) / "clone"
                git("clone", "--quiet", "--shared", str(harness.SOURCE), str(clone))
                with open(clone / name, "a", encoding="ascii") as changed:
                    changed.write(change)
                result = subprocess.run(
                    [clone / "scripts/package"],
                    cwd=clone,
                    stdin=subprocess.DEVNULL,
                    capture_output=True,
                    text=True,
                    timeout=120,
                )
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn("uncommitted changes", result.stderr)
                self.assertIn("--allow-dirty", result.stderr)
                self.assertIn(name, result.stderr)
                self.assertFalse((clone / "dist").exists(), "nothing is built or written")

    def test_allowed_changes_are_dated_now_and_go_into_the_source_archive(self):
        harness.require("git")
        with tempfile.TemporaryDirectory(prefix="ghtitle-dirty-") as folder:
            clone = Path(folder) / "clone"
            git("clone", "--quiet", "--shared", str(harness.SOURCE), str(clone))
            with open(clone / "README.md", "a", encoding="ascii") as changed:
                changed.write("An uncommitted line.\n")
            started = int(time.time())
            result = subprocess.run(
                [clone / "scripts/package", "--allow-dirty"],
                cwd=clone,
                stdin=subprocess.DEVNULL,
                capture_output=True,
                text=True,
                timeout=900,
            )
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn("uncommitted changes, dated", result.stderr)
            (archive,) = (clone / "dist").glob("*-source.zip")
            with zipfile.ZipFile(archive) as source:
                (readme,) = [name for name in source.namelist() if name.endswith("/README.md")]
                self.assertTrue(source.read(readme).endswith(b"An uncommitted line.\n"))
            (deb,) = (clone / "dist").glob(f"*_{packages.architectures()[0].arch}.deb")
            with tempfile.TemporaryDirectory(prefix="ghtitle-dirty-deb-") as unpacked:
                subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True, timeout=60)
                changelog = gzip.decompress(
                    Path(unpacked, "usr/share/doc/ghtitle/changelog.gz").read_bytes()
                )
            trailer = changelog.decode("utf-8").rstrip("\n").split("\n")[-1]
            dated = email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1]).timestamp()
            self.assertGreaterEqual(dated, started, "dated by the commit, not by the run")


class InstalledSize(unittest.TestCase):
    def test_installed_size_is_what_dpkg_gencontrol_computes(self):
        harness.require("dpkg-deb", "dpkg-gencontrol")
        deb = harness.build_path("GHTITLE_DEB")
        with tempfile.TemporaryDirectory(prefix="ghtitle-size-") as folder:
            # The least of a source package that dpkg-gencontrol reads, with
            # the unpacked package as the tree it counts.
            debian = Path(folder) / "debian"
            debian.mkdir()
            subprocess.run(["dpkg-deb", "-x", deb, debian / "ghtitle"], check=True, timeout=60)
            (debian / "control").write_text(
                "Source: ghtitle\nMaintainer: A <a@example.org>\n\n"
                "Package: ghtitle\nArchitecture: any\nDescription: d\n d\n"
            )
            (debian / "changelog").write_text(
                "ghtitle (1) unstable; urgency=medium\n\n  * c\n\n"
                " -- A <a@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\n"
            )
            control = subprocess.run(
                ["dpkg-gencontrol", "-pghtitle", "-Pdebian/ghtitle", "-O"],
                cwd=folder,
                check=True,
                capture_output=True,
                text=True,
                timeout=60,
            ).stdout
        expected = next(
            line.split(": ")[1]
            for line in control.splitlines()
            if line.startswith("Installed-Size:")
        )
        field = subprocess.run(
            ["dpkg-deb", "-f", deb, "Installed-Size"],
            check=True,
            capture_output=True,
            text=True,
            timeout=60,
        ).stdout.strip()
        self.assertEqual(field, expected)


if __name__ == "__main__":
    harness.main()
