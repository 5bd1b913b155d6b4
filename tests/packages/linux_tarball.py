# SPDX-License-Identifier: MIT
"""The static tarball of each architecture, for other Linux distributions:
one folder of the program the Debian package holds, its manual page, a
README and LICENSE with the notices of the musl parts linked in; owned by
no one and dated by the commit; the program runs from it."""

import io
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path

import harness
import licence
import packages

MODES = {"ghtitle": 0o755, "ghtitle.6": 0o644, "LICENSE": 0o644, "README": 0o644}


class Tarballs(unittest.TestCase):
    def test_every_architecture_has_its_tarball(self):
        tarballs = sorted(path.name for path in packages.dist().glob("*-linux-*.tar.gz"))
        self.assertEqual(
            tarballs, sorted(packages.tarball(a.arch).name for a in packages.architectures())
        )

    def test_contents_owners_and_times(self):
        # Dated as the Debian package's files are, by the commit.
        deb = packages.deb(packages.architectures()[0].arch)
        for architecture in packages.architectures():
            with self.subTest(architecture.arch), tarfile.open(
                packages.tarball(architecture.arch)
            ) as tar:
                top = f"ghtitle-{packages.VERSION}-linux-{architecture.arch}"
                members = {member.name: member for member in tar.getmembers()}
                self.assertEqual(set(members), {top, *(f"{top}/{name}" for name in MODES)})
                self.assertTrue(members[top].isdir())
                for name, mode in MODES.items():
                    member = members[f"{top}/{name}"]
                    self.assertTrue(member.isfile(), name)
                    self.assertEqual(member.mode, mode, name)
                self.assertEqual(
                    {(m.uid, m.gid, m.uname, m.gname) for m in members.values()}, {(0, 0, "", "")}
                )
                self.assertEqual(len({m.mtime for m in members.values()}), 1, "one date for all")
                self.assertEqual(
                    tar.extractfile(f"{top}/README").read(),
                    (harness.SOURCE / "packaging/linux/README").read_bytes(),
                )
                self.assertEqual(
                    tar.extractfile(f"{top}/ghtitle.6").read(),
                    (
                        Path(harness.build_path("GHTITLE_BUILDS"))
                        / architecture.preset
                        / "ghtitle.6"
                    ).read_bytes(),
                )
        with tarfile.open(packages.tarball(packages.architectures()[0].arch)) as tar:
            stamp = tar.getmembers()[0].mtime
        contents = subprocess.run(
            ["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True, timeout=60
        ).stdout
        with tarfile.open(fileobj=io.BytesIO(contents)) as inner:
            self.assertEqual(inner.getmember("./usr/games/ghtitle").mtime, stamp)

    def test_program_is_the_debian_packages_and_runs(self):
        for architecture in packages.architectures():
            with self.subTest(architecture.arch), tempfile.TemporaryDirectory(
                prefix="ghtitle-tar-"
            ) as folder:
                with tarfile.open(packages.tarball(architecture.arch)) as tar:
                    tar.extractall(folder)
                program = Path(
                    folder, f"ghtitle-{packages.VERSION}-linux-{architecture.arch}", "ghtitle"
                )
                unpacked = Path(folder, "deb")
                subprocess.run(
                    ["dpkg-deb", "-x", packages.deb(architecture.arch), unpacked],
                    check=True,
                    timeout=60,
                )
                self.assertEqual(
                    program.read_bytes(), (unpacked / "usr/games/ghtitle").read_bytes()
                )
                result = packages.run_without_waiting(architecture, program)
                self.assertEqual(result.stdout, harness.expected(prompt=False))
                self.assertEqual(result.returncode, 0)

    def test_licence_carries_ghtitles_terms_and_the_musl_notices(self):
        for architecture in packages.architectures():
            with self.subTest(architecture.arch), tarfile.open(
                packages.tarball(architecture.arch)
            ) as tar:
                top = f"ghtitle-{packages.VERSION}-linux-{architecture.arch}"
                text = tar.extractfile(f"{top}/LICENSE").read().decode("utf-8")
                self.assertTrue(text.startswith(licence.text()), "LICENSE itself comes first")
                self.assertIn(f"musl-dev:{architecture.arch}", text)
                # Each paragraph of a part linked in, with its holders; none
                # of a part that is not.
                for paragraph, links in packages.musl_paragraphs(architecture):
                    files = paragraph["Files"].split()[0]
                    with self.subTest(files=files):
                        self.assertEqual(f"Files: {files}" in text, links)
                        for holder in paragraph["Copyright"].split("\n"):
                            self.assertEqual(holder in text, links, holder)


if __name__ == "__main__":
    harness.main()
