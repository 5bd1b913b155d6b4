# SPDX-License-Identifier: MIT
"""GHTITLE.COM in DOSBox: its bytes with DOS line endings, the arguments as
DOS hands them over in the command tail, and the exit status."""

import os
import shutil
import subprocess
import unittest
from pathlib import Path

import dosbox
import harness

NO_INPUT = "EMPTY.TXT"
TYPED_AHEAD = "TYPED.TXT"
# The full disk has one cluster free: the write that crosses it, the
# eleventh of a run with -e, is the one that comes back short.  The writes
# after it find the disk completely full, which DOSBox 0.74 reports as a
# success, a fault of its own that no test here relies on.

# (name, command tail, standard input, prompt expected).  The tail goes to
# the program as written here, quotes and leading blanks included.
CASES = [
    ("no_wait_switch", " -e", TYPED_AHEAD, False),
    ("input_at_its_end", "", NO_INPUT, True),
    ("input_with_data", "", TYPED_AHEAD, True),
    ("upper_case_switch", " -E", NO_INPUT, True),
    ("switch_in_second_place", " x -e", NO_INPUT, True),
    ("switch_then_more", " -e x", TYPED_AHEAD, False),
    ("leading_blanks", "    -e", TYPED_AHEAD, False),
    ("leading_tab", "\t-e", TYPED_AHEAD, False),
    ("quoted_switch", ' "-e"', TYPED_AHEAD, False),
    ("quoted_blank_joins", ' "-e x"', NO_INPUT, True),
]


def system_tool(name):
    """A tool that Debian keeps in sbin, which a user's PATH may lack."""
    found = shutil.which(
        name, path=os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
    )
    if found is None:
        harness.unavailable(harness.missing(name))
    return found


def free_bytes(image):
    listing = subprocess.run(
        ["mdir", "-i", str(image), "::"], check=True, capture_output=True, text=True
    ).stdout
    line = next(line for line in listing.splitlines() if line.endswith("bytes free"))
    return int("".join(character for character in line if character.isdigit()))


def floppy_with_one_free_cluster(image):
    """Makes IMAGE a 160 KB FAT12 floppy, one sector a cluster, on which a
    file leaves exactly one cluster free; returns its size in bytes."""
    harness.require("mcopy", "mdir")
    subprocess.run(
        [
            system_tool("mkfs.fat"),
            "-C",
            "-s",
            "1",
            "-r",
            "64",
            "-g",
            "1/8",
            "-M",
            "0xFE",
            "-D",
            "0",
            "-n",
            "GHTITLE",
            str(image),
            "160",
        ],
        check=True,
        capture_output=True,
    )
    # The boot sector's bytes a sector and sectors a cluster.
    boot = Path(image).read_bytes()[:14]
    cluster = int.from_bytes(boot[11:13], "little") * boot[13]
    filler = Path(image).with_name("FILLER")
    filler.write_bytes(bytes(free_bytes(image) - cluster))
    subprocess.run(
        ["mcopy", "-i", str(image), str(filler), "::FILLER"], check=True, capture_output=True
    )
    filler.unlink()
    free = free_bytes(image)
    assert free == cluster, f"the image has {free} bytes free, not one cluster of {cluster}"
    return cluster


class RunsInDosbox(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.drive = dosbox.Drive(
            {
                **dosbox.program_files(),
                NO_INPUT: b"",
                TYPED_AHEAD: b"typed ahead\r\n",
            }
        )
        cls.free_bytes = floppy_with_one_free_cluster(cls.drive.path / "FULL.IMG")
        cases = [dosbox.Case(f"GHTITLE{tail} < {stdin} > OUT.TXT") for _, tail, stdin, _ in CASES]
        # A full disk is the write failure DOS programs meet in practice.
        cases.append(
            dosbox.Case("GHTITLE -e > A:\\OUT.TXT", after=("copy A:\\OUT.TXT OUT.TXT > NUL",))
        )
        *cls.outcomes, cls.full_disk = dosbox.run_cases(
            cls.drive,
            cases,
            keep=["OUT.TXT"],
            mounts=[f'imgmount a "{cls.drive.path / "FULL.IMG"}" -t floppy'],
        )

    @classmethod
    def tearDownClass(cls):
        cls.drive.cleanup()

    def test_output_matches_table_with_crlf(self):
        for outcome, (name, tail, stdin, prompt) in zip(self.outcomes, CASES):
            with self.subTest(name, tail=tail, stdin=stdin):
                self.assertEqual(
                    outcome.read("OUT.TXT"), harness.expected(prompt=prompt, crlf=True)
                )

    def test_exit_status_is_zero_when_all_was_written(self):
        for outcome, (name, *_) in zip(self.outcomes, CASES):
            with self.subTest(name):
                self.assertEqual(outcome.status, 0)

    def test_full_disk_gives_status_one(self):
        self.assertEqual(self.full_disk.status, harness.STATUS_WRITE_FAILED)
        self.assertEqual(
            self.full_disk.read("OUT.TXT"),
            harness.expected(prompt=False, crlf=True)[: self.free_bytes],
        )


if __name__ == "__main__":
    harness.main()
