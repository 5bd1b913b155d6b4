# SPDX-License-Identifier: MIT
"""The readers of the sources' facts that the build, scripts/package and
scripts/notices ask: LICENSE's years and holder (a malformed line fails
with the file and its line), which commit the sources are and the time
that dates them, in each kind of tree (a checkout, changed or not, an
unpacked archive, one inside another checkout, SOURCE_DATE_EPOCH over
them), and which paragraph of a Debian copyright file covers a file."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

import commit
import harness
import licence
import notices

MIT_TERMS = "Permission is hereby granted, free of charge, to any person obtaining a copy"

# (LICENSE's text, its years, holder and terms, or None and the line number
# a failure names)
LICENCES = [
    (
        f"MIT License\n\nCopyright (c) 2026 The ghtitle developers\n\n{MIT_TERMS}\n",
        "2026",
        "The ghtitle developers",
        MIT_TERMS,
    ),
    (f"Copyright (C) 2019-2026 A. Person\n{MIT_TERMS}\n", "2019-2026", "A. Person", MIT_TERMS),
    (f"Copyright © 2019, 2021 X\n{MIT_TERMS}\n", "2019, 2021", "X", MIT_TERMS),
    (f"Copyright 2024,2026 Someone Else\n{MIT_TERMS}\n", "2024,2026", "Someone Else", MIT_TERMS),
    # A checkout with CR LF line ends: no CR in the holder or the terms.
    (f"MIT License\r\n\r\nCopyright (c) 2026 H\r\n\r\n{MIT_TERMS}\r\n", "2026", "H", MIT_TERMS),
    # Only the first copyright line is the project's; the rest are terms.
    (
        f"Copyright (c) 2026 First\nCopyright (c) 2020 Second\n{MIT_TERMS}\n",
        "2026",
        "First",
        f"Copyright (c) 2020 Second\n{MIT_TERMS}",
    ),
    ("MIT License\n\nCopyright (c) 2026 Holder \n", None, 3, None),
    ("MIT License\n\nCopyright (c) 2026\n", None, 3, None),
    ("Copyright (c) 26 Holder\n", None, 1, None),
    ("Copyright (c)  2026 Holder\n", None, 1, None),
    ("Copyright (c) Holder 2026\n", None, 1, None),
    ("MIT License\n\nPermission is hereby granted\n", None, None, None),
]

COMMIT = "0123456789abcdef0123456789abcdef01234567"
ARCHIVED_TIME = "1700000000"
COMMITTED_TIME = "1500000000"
GIVEN_TIME = "1600000000"


class Licence(unittest.TestCase):
    def licence_file(self, text):
        folder = tempfile.TemporaryDirectory(prefix="ghtitle-licence-")
        self.addCleanup(folder.cleanup)
        path = Path(folder.name, "LICENSE")
        path.write_bytes(text.encode("utf-8"))
        return path

    def test_years_holder_and_terms_or_the_line_at_fault(self):
        for text, years, holder, terms in LICENCES:
            with self.subTest(text=text):
                path = self.licence_file(text)
                if years is None:
                    with self.assertRaises(licence.Malformed) as raised:
                        licence.copyright(path)
                    at = f"{path}:{holder}:" if holder else f"{path}: no line"
                    self.assertIn(at, str(raised.exception))
                    continue
                found = licence.copyright(path)
                self.assertEqual((found.years, found.holder), (years, holder))
                self.assertEqual(str(found), f"{years} {holder}")
                self.assertEqual(licence.terms(path), terms)
                self.assertEqual(licence.text(path), text.replace("\r\n", "\n"))

    def test_command_line_answers_and_fails_as_the_module(self):
        good = self.licence_file(LICENCES[1][0])
        bad = self.licence_file(LICENCES[6][0])
        for arguments, status, output in (
            (["holder", good], 0, "A. Person\n"),
            (["years", good], 0, "2019-2026\n"),
            (["copyright", good], 0, "2019-2026 A. Person\n"),
            (["holder", bad], 1, f"{bad}:3:"),
            (["owner", good], 2, "Usage:"),
        ):
            with self.subTest(arguments=arguments):
                result = subprocess.run(
                    [sys.executable, harness.SOURCE / "scripts/lib/licence.py", *arguments],
                    capture_output=True,
                    text=True,
                    timeout=60,
                )
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(output, result.stdout if status == 0 else result.stderr)


def git(folder, *arguments):
    environment = {
        **os.environ,
        "GIT_AUTHOR_NAME": "t",
        "GIT_AUTHOR_EMAIL": "t@example.org",
        "GIT_COMMITTER_NAME": "t",
        "GIT_COMMITTER_EMAIL": "t@example.org",
        "GIT_AUTHOR_DATE": f"@{COMMITTED_TIME} +0000",
        "GIT_COMMITTER_DATE": f"@{COMMITTED_TIME} +0000",
    }
    return subprocess.run(
        ["git", *arguments],
        cwd=folder,
        env=environment,
        check=True,
        capture_output=True,
        text=True,
        timeout=60,
    ).stdout.strip()


class CommitTime(unittest.TestCase):
    def setUp(self):
        harness.require("git")
        folder = tempfile.TemporaryDirectory(prefix="ghtitle-commit-")
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)
        self.trees = {}

    def tree(self, kind):
        """Sources of one kind: "archive" (what git archive wrote into
        cmake/), "unfilled" (the placeholders, with no git), "checkout",
        "changed" (a checkout with an untracked file), "committed archive"
        (an archive's files committed to a new repository), or "nested" (an
        archive unpacked inside another checkout), made once a test."""
        if kind not in self.trees:
            self.trees[kind] = self.make_tree(kind)
        return self.trees[kind]

    def make_tree(self, kind):
        top = self.folder / kind.replace(" ", "-")
        sources = top / "ghtitle" if kind == "nested" else top
        (sources / "cmake").mkdir(parents=True)
        filled = kind in ("archive", "committed archive", "nested")
        (sources / "cmake/commit-time").write_text(
            "# SPDX-License-Identifier: MIT\n# The time.\n"
            + (ARCHIVED_TIME if filled else "$Format:%ct$")
            + "\n"
        )
        (sources / "cmake/commit").write_text(
            "# SPDX-License-Identifier: MIT\n" + (COMMIT if filled else "$Format:%H$") + "\n"
        )
        if kind in ("checkout", "changed", "committed archive", "nested"):
            git(top, "init", "--quiet")
            git(top, "add", ".")
            git(top, "commit", "--quiet", "-m", "sources")
        if kind == "changed":
            (sources / "new.cpp").write_text("\n")
        return sources

    def answers(self, sources, given=None, allow_dirty=False):
        environment = {"SOURCE_DATE_EPOCH": given} if given is not None else {}
        with mock.patch.dict(os.environ, environment):
            if given is None:
                os.environ.pop("SOURCE_DATE_EPOCH", None)
            try:
                package = commit.for_package(sources, allow_dirty)
            except commit.Unusable as error:
                package = str(error)
            return commit.in_checkout(sources), commit.commit_time(sources), package

    def test_time_and_commit_of_each_kind_of_tree(self):
        for kind, given, expected_checkout, expected_time, expected_package in (
            ("archive", None, False, ARCHIVED_TIME, (False, False, ARCHIVED_TIME, COMMIT)),
            ("archive", GIVEN_TIME, False, GIVEN_TIME, (False, False, GIVEN_TIME, COMMIT)),
            # An empty SOURCE_DATE_EPOCH sets nothing.
            ("archive", "", False, ARCHIVED_TIME, (False, False, ARCHIVED_TIME, COMMIT)),
            ("unfilled", None, False, None, "neither a git checkout nor a source archive"),
            ("unfilled", GIVEN_TIME, False, GIVEN_TIME, "neither a git checkout"),
            ("checkout", None, True, COMMITTED_TIME, (True, False, COMMITTED_TIME, "HEAD")),
            ("checkout", GIVEN_TIME, True, GIVEN_TIME, (True, False, GIVEN_TIME, "HEAD")),
            (
                "committed archive",
                None,
                True,
                COMMITTED_TIME,
                (True, False, COMMITTED_TIME, "HEAD"),
            ),
            ("nested", None, False, ARCHIVED_TIME, (False, False, ARCHIVED_TIME, COMMIT)),
            ("changed", None, True, COMMITTED_TIME, "uncommitted changes"),
        ):
            with self.subTest(kind=kind, SOURCE_DATE_EPOCH=given):
                sources = self.tree(kind)
                checkout, time, package = self.answers(sources, given)
                if isinstance(expected_package, tuple) and expected_package[3] == "HEAD":
                    expected_package = (*expected_package[:3], git(sources, "rev-parse", "HEAD"))
                self.assertEqual((checkout, time), (expected_checkout, expected_time))
                if isinstance(expected_package, str):
                    self.assertIn(expected_package, package)
                else:
                    self.assertEqual(package, expected_package)

    def test_changed_checkout_packaged_when_allowed_dated_as_given(self):
        sources = self.tree("changed")
        head = git(sources, "rev-parse", "HEAD")
        _, _, package = self.answers(sources, GIVEN_TIME, allow_dirty=True)
        self.assertEqual(package, (True, True, GIVEN_TIME, f"{head} with uncommitted changes"))
        _, _, package = self.answers(sources, None, allow_dirty=True)
        self.assertEqual(package[:2], (True, True))
        self.assertNotEqual(package[2], COMMITTED_TIME, "a changed tree dated as its commit")

    def test_malformed_record_of_an_archive_fails_by_its_line(self):
        # name, what stands where git archive writes, and the line it is on
        for name, line, number in (
            ("commit-time", "1234x", 3),
            ("commit-time", "-1", 3),
            ("commit", "abc", 2),
            ("commit", COMMIT.upper(), 2),
        ):
            with self.subTest(name=name, line=line):
                sources = self.folder / f"malformed {name} {line}"
                shutil.copytree(self.tree("archive"), sources)
                path = sources / "cmake" / name
                record = path.read_text().splitlines()[number - 1]
                path.write_text(path.read_text().replace(record, line))
                with self.assertRaisesRegex(commit.Unusable, f"^cmake/{name}:{number}: "):
                    commit.for_package(sources)

    def test_source_date_epoch_that_is_no_time_fails(self):
        sources = self.tree("archive")
        for given in ("soon", "-1", "1.5"):
            with self.subTest(given), mock.patch.dict(os.environ, {"SOURCE_DATE_EPOCH": given}):
                with self.assertRaisesRegex(commit.Unusable, "SOURCE_DATE_EPOCH"):
                    commit.commit_time(sources)

    def test_command_line_as_cmake_and_the_scripts_ask_it(self):
        archive, checkout = self.tree("archive"), self.tree("checkout")
        environment = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        for arguments, status, output in (
            (["checkout", checkout], 0, ""),
            (["checkout", archive], 1, ""),
            (["time", archive], 0, ARCHIVED_TIME + "\n"),
            (["time", checkout], 0, COMMITTED_TIME + "\n"),
            (["package", archive], 0, f"false false {ARCHIVED_TIME} {COMMIT}\n"),
        ):
            with self.subTest(arguments=arguments):
                result = subprocess.run(
                    [sys.executable, harness.SOURCE / "scripts/lib/commit.py", *arguments],
                    capture_output=True,
                    text=True,
                    env=environment,
                    timeout=60,
                )
                self.assertEqual(
                    (result.returncode, result.stdout), (status, output), result.stderr
                )


# A machine-readable copyright file: a later paragraph overrides an earlier
# one for the files both match, "*" crosses folders, "?" is one character.
COPYRIGHT = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: example

Files: *
Copyright: 2020 Everyone
License: MIT

Files: src/*/arm/*
       src/string/x86_64/memcpy.s
Copyright: 2021 ARM's
License: BSD-2-clause

Files: src/math/?.c
Copyright: 2022 One letter
License: ISC
 Permission to use.
 .
 Indented:
   kept.

Files: debian/*
Copyright: 2023 Packager
License: MIT

License: MIT
 The MIT terms.
"""

# (a file, the first pattern of the paragraph that covers it)
COVERED = [
    ("src/unistd/write.c", "*"),
    ("src/string/arm/memcpy.S", "src/*/arm/*"),
    ("src/thread/deep/arm/a/b.c", "src/*/arm/*"),
    ("src/string/x86_64/memcpy.s", "src/*/arm/*"),
    ("src/string/x86_64/memset.s", "*"),
    ("src/math/a.c", "src/math/?.c"),
    ("src/math/ab.c", "*"),
    ("debian/rules", "debian/*"),
]


class CopyrightParagraphs(unittest.TestCase):
    def copyright(self, text):
        folder = tempfile.TemporaryDirectory(prefix="ghtitle-copyright-")
        self.addCleanup(folder.cleanup)
        path = Path(folder.name, "copyright")
        path.write_text(text, encoding="utf-8")
        return notices.Copyright(path)

    def test_the_last_matching_paragraph_covers_a_file(self):
        found = self.copyright(COPYRIGHT)
        self.assertTrue(found.machine_readable)
        for source, pattern in COVERED:
            with self.subTest(source):
                self.assertEqual(found.covering(source).files[0], pattern)

    def test_licence_texts_unfolded_inline_and_stand_alone(self):
        found = self.copyright(COPYRIGHT)
        self.assertEqual(found.licence("MIT"), "The MIT terms.")
        paragraph = found.covering("src/math/b.c")
        self.assertEqual(paragraph.license.synopsis, "ISC")
        self.assertEqual(
            notices.plain(paragraph.license.text), "Permission to use.\n\nIndented:\n  kept."
        )

    def test_a_file_not_in_the_format_is_no_machine_readable_one(self):
        # GCC's runtime has such a file; only it may.
        found = self.copyright(
            "This is the Debian prepackaged version of a compiler.\n\nIt is free.\n"
        )
        self.assertFalse(found.machine_readable)
        self.assertEqual(found.files, [])

    def test_a_paragraph_without_a_licence_is_read_leniently(self):
        # LLVM's declare the format and have such paragraphs.
        found = self.copyright(
            COPYRIGHT.replace(
                "Copyright: 2023 Packager\nLicense: MIT\n", "Copyright: 2023 Packager\n"
            )
        )
        self.assertTrue(found.machine_readable)
        self.assertEqual(found.covering("debian/rules").files[0], "debian/*")
        self.assertEqual(found.covering("src/unistd/write.c").license.synopsis, "MIT")


if __name__ == "__main__":
    harness.main()
