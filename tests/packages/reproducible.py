# SPDX-License-Identifier: MIT
"""scripts/package makes the same bytes from the same commit: run from two
clones at paths of different lengths, the second with a blank and a "$" in
it, which a build's quoting must keep, one with TMPDIR on a tmpfs and one on
the disk, under different umasks and time zones, and as root, the second
run as another user.  A changed tree is refused, or with --allow-dirty
packaged as it is and dated by the run, not passed off as the commit.  And
the Debian package's Installed-Size, which the disk's blocks once decided,
is dpkg-gencontrol's."""

import email.utils
import gzip
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

import harness
import packages

TMPFS = Path("/dev/shm")


def git(*arguments, cwd=harness.SOURCE):
    return subprocess.run(["git", *arguments], cwd=cwd, check=True, capture_output=True, text=True,
                          timeout=120).stdout.strip()


def files(folder):
    return {path.name: path.read_bytes() for path in sorted(folder.iterdir())}


class SameBytesTwice(unittest.TestCase):
    def test_two_clones_make_identical_dist_folders(self):
        harness.require("git")
        if not TMPFS.is_dir() or subprocess.run(["stat", "-f", "-c", "%T", TMPFS], capture_output=True,
                                                 text=True).stdout.strip() != "tmpfs":
            harness.unavailable(f"{TMPFS} is not a tmpfs")
        # The tree as it is, which both clones check out; an unpacked source
        # archive is copied as it is.
        commit = packages.tree_commit()
        # Root can make the second run another user's, one who owns nothing.
        other_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
        if os.geteuid() == 0:
            harness.require("setpriv")
        # Each run takes its date from its commit: a SOURCE_DATE_EPOCH of
        # the caller's would date both alike and hide a run that does not.
        without_date = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
        dists = []
        for on_tmpfs, umask, zone, place, user in (
                (True, 0o077, "Pacific/Kiritimati", "a", []),
                (False, 0o002, "America/Los_Angeles", "b/a longer/pa$th",
                 other_user if os.geteuid() == 0 else [])):
            # The clones, their builds and npm's cache stay on the disk:
            # a tmpfs is often small, and only TMPDIR is asked to be one.
            scratch = Path(tempfile.mkdtemp(prefix="ghtitle-same-", dir=Path.cwd()))
            self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
            temporary = Path(tempfile.mkdtemp(prefix="ghtitle-same-", dir=TMPFS if on_tmpfs else scratch))
            self.addCleanup(shutil.rmtree, temporary, ignore_errors=True)
            clone = scratch / place
            # The umask applies to the checkout as well as to the run.
            packages.source_copy(clone, commit, umask=umask)
            if user:
                subprocess.run(["chown", "-R", "nobody:nogroup", scratch], check=True, timeout=60)
            result = subprocess.run(
                [*user, clone / "scripts/package"], cwd=clone, stdin=subprocess.DEVNULL, capture_output=True,
                text=True, timeout=900, preexec_fn=lambda umask=umask: os.umask(umask),
                env={**without_date, "TMPDIR": str(temporary), "TZ": zone, "HOME": str(scratch)})
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            dists.append(files(clone / "dist"))

        first, second = dists
        self.assertEqual(sorted(first), sorted(second))
        # The build record and the SBOM are compared like every other file.
        record = f"ghtitle-{packages.VERSION}-buildinfo.txt"
        for name in ("SHA256SUMS", record, f"ghtitle-{packages.VERSION}.cdx.json"):
            self.assertIn(name, first)
        if commit:
            self.assertIn(f"\nCommit: {commit}\n", first[record].decode("utf-8"))
        differing = [name for name in first if first[name] != second[name]]
        self.assertEqual(differing, [], "files that differ between the two runs")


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
                result = subprocess.run([clone / "scripts/package"], cwd=clone, stdin=subprocess.DEVNULL,
                                        capture_output=True, text=True, timeout=120)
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
            result = subprocess.run([clone / "scripts/package", "--allow-dirty"], cwd=clone,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=900)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn("uncommitted changes, dated", result.stderr)
            (archive,) = (clone / "dist").glob("*-source.zip")
            with zipfile.ZipFile(archive) as source:
                (readme,) = [name for name in source.namelist() if name.endswith("/README.md")]
                self.assertTrue(source.read(readme).endswith(b"An uncommitted line.\n"))
            (deb,) = (clone / "dist").glob(f"*_{packages.architectures()[0].arch}.deb")
            with tempfile.TemporaryDirectory(prefix="ghtitle-dirty-deb-") as unpacked:
                subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True, timeout=60)
                changelog = gzip.decompress(Path(unpacked, "usr/share/doc/ghtitle/changelog.gz").read_bytes())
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
                "Package: ghtitle\nArchitecture: any\nDescription: d\n d\n")
            (debian / "changelog").write_text(
                "ghtitle (1) unstable; urgency=medium\n\n  * c\n\n"
                " -- A <a@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\n")
            control = subprocess.run(["dpkg-gencontrol", "-pghtitle", "-Pdebian/ghtitle", "-O"], cwd=folder,
                                     check=True, capture_output=True, text=True, timeout=60).stdout
        expected = next(line.split(": ")[1] for line in control.splitlines() if line.startswith("Installed-Size:"))
        field = subprocess.run(["dpkg-deb", "-f", deb, "Installed-Size"], check=True, capture_output=True,
                               text=True, timeout=60).stdout.strip()
        self.assertEqual(field, expected)


if __name__ == "__main__":
    harness.main()
