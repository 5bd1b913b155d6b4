# SPDX-License-Identifier: MIT
"""What the package tests share: the architectures that scripts/package
packs (cmake/architectures), where each file of dist/ lies, and the
paragraphs of Debian's copyright files as scripts/notices finds them."""

import os
import subprocess
from pathlib import Path

import architectures as table
import harness
import notices
from commit import in_checkout
from debian import deb822 as deb822_module

architectures = table.architectures

VERSION = os.environ.get("GHTITLE_VERSION", "")


def dist(name=""):
    """A file of dist/, or the folder itself."""
    return Path(harness.build_path("GHTITLE_DIST")) / name


def deb(arch):
    return dist(f"ghtitle_{VERSION}_{arch}.deb")


def tarball(arch):
    return dist(f"ghtitle-{VERSION}-linux-{arch}.tar.gz")


def link_map(preset):
    """The link map that the preset's build leaves beside its program."""
    return Path(harness.build_path("GHTITLE_BUILDS")) / preset / "ghtitle.map"


def run_without_waiting(architecture, program):
    """Runs a packed program of that architecture with "-e", under its
    qemu-user where it is foreign here."""
    emulator = table.emulator(architecture)
    harness.require(*emulator[:1])
    harness.require_cpu_model(emulator)
    return subprocess.run(
        [*emulator, program, "-e"], stdin=subprocess.DEVNULL, capture_output=True, timeout=60
    )


def deb822(text):
    """The paragraphs of a deb822 text, as python3-debian reads them, each a
    dict whose values have their continuation lines without the leading
    blanks."""
    return [unfolded(paragraph) for paragraph in deb822_module.Deb822.iter_paragraphs(text)]


def unfolded(paragraph):
    return {
        name: "\n".join(line.strip() for line in paragraph[name].strip("\n").split("\n"))
        for name in paragraph
    }


MUSL_COPYRIGHT = Path("/usr/share/doc/musl-dev/copyright")

# Paragraphs of Debian's musl copyright file that a program links parts
# of: (a source file the paragraph covers, what the link map shows of
# such a part, the architectures that link it, None for every one).  The
# notices of a package of each of those architectures must carry the
# paragraph, and of every other must not.
MUSL_PARAGRAPHS = [
    ("src/unistd/write.c", "libc.a(write.lo)", None),
    ("crt/Scrt1.c", "Scrt1.o", None),
    ("src/thread/x86_64/__set_thread_area.s", "libc.a(__set_thread_area.lo)", {"amd64"}),
    ("src/string/arm/memcpy.S", "libc.a(memcpy.lo)", {"armel", "armhf"}),
    ("src/unistd/mips64/write.c", "libc.a(write.lo)", {"mips64el"}),
]


def musl_paragraphs(architecture):
    """The paragraphs of MUSL_PARAGRAPHS, each with whether a program of the
    architecture links a part of it; fails when the link map lacks the part
    that a case says it links, so the table cannot go stale unseen."""
    linked = link_map(architecture.preset).read_text(encoding="utf-8")
    found = []
    for source, part, arches in MUSL_PARAGRAPHS:
        links = arches is None or architecture.arch in arches
        if links and part not in linked:
            raise AssertionError(
                f"{architecture.arch} no longer links {part}: tests/lib/packages.py"
            )
        found.append((copyright_paragraph(MUSL_COPYRIGHT, source), links))
    return found


def copyright_paragraph(path, source):
    """The paragraph of a Debian copyright file that covers the source file,
    as scripts/notices finds it, as a dict like deb822's."""
    found = notices.Copyright(Path(path)).covering(source)
    return None if found is None else unfolded(found)


def tree_commit():
    """The tree as it is, changes and all, as a commit that a clone sharing
    the objects can check out though no branch holds it; a clean tree gives
    none and is its HEAD.  None in an unpacked source archive."""
    if not in_checkout(harness.SOURCE):
        return None
    return _git("stash", "create") or _git("rev-parse", "HEAD")


def _git(*arguments):
    return subprocess.run(
        ["git", *arguments],
        cwd=harness.SOURCE,
        check=True,
        capture_output=True,
        text=True,
        timeout=120,
    ).stdout.strip()


def source_copy(destination, commit, umask=None):
    """The sources again at destination: a clone of the checkout at commit
    (tree_commit's), or in an unpacked source archive a copy of its files."""
    options = {
        "check": True,
        "capture_output": True,
        "timeout": 300,
        "preexec_fn": None if umask is None else lambda: os.umask(umask),
    }
    if in_checkout(harness.SOURCE):
        # A clone of its own objects, which another user can read though
        # the checkout lies in a private folder, and which a chown leaves
        # the checkout's own.
        subprocess.run(
            [
                "git",
                "clone",
                "--quiet",
                "--no-hardlinks",
                "--no-checkout",
                harness.SOURCE,
                destination,
            ],
            **options,
        )
        subprocess.run(["git", "checkout", "--quiet", commit], cwd=destination, **options)
    else:
        files = subprocess.run(
            [harness.SOURCE / "scripts/source-files"], check=True, capture_output=True, timeout=60
        ).stdout
        Path(destination).mkdir(parents=True)
        packed = subprocess.run(
            ["tar", "-c", "--null", "-T", "-"],
            cwd=harness.SOURCE,
            input=files,
            stdout=subprocess.PIPE,
            check=True,
            timeout=300,
        ).stdout
        subprocess.run(["tar", "-x", "-C", destination], input=packed, **options)
