# SPDX-License-Identifier: MIT
"""Which commit the sources are and when it was made: the one reader that the
build (the manual page's date), scripts/package, scripts/source-files and
the tests ask.

The sources are a git checkout when they are the top of a git work tree
of their own; otherwise an unpacked source archive, into whose
cmake/commit-time and cmake/commit git archive wrote the commit's time and
id.  The time that dates everything is, in this order: SOURCE_DATE_EPOCH,
as a packager sets it; the checkout's last commit; the archive's recorded
time.

Usage: python3 scripts/lib/commit.py checkout [SOURCES]
           exits 0 in a git checkout, 1 elsewhere
       python3 scripts/lib/commit.py time [SOURCES]
           the time as above, in seconds since 1970; nothing when there is none
       python3 scripts/lib/commit.py package [--allow-dirty] [SOURCES]
           for scripts/package, one line: checkout (true or false), changed
           (true or false), the time, and the commit that the build record
           names; a changed checkout fails without --allow-dirty, and with
           it is dated now
"""

import os
import re
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent.parent


class Unusable(Exception):
    """Sources that cannot be dated or packaged as they are."""


def git(source, *arguments):
    """git's answer in the sources, or None when it fails (no git, no
    repository, a repository another user owns).  No timeout: with one,
    subprocess waits in short sleeps, and under a shifted clock (faketime,
    as the reproducible build runs) such a sleep has failed with EINVAL;
    these queries end on their own."""
    try:
        result = subprocess.run(["git", *arguments], cwd=source, capture_output=True, text=True)
    except FileNotFoundError:
        return None
    return result.stdout.strip() if result.returncode == 0 else None


def in_checkout(source=SOURCE):
    """Only the sources' own checkout: an archive unpacked inside another
    work tree is not that tree's commit (its prefix there is not empty)."""
    return (Path(source) / ".git").exists() and git(source, "rev-parse", "--show-prefix") == ""


def recorded(source, name, pattern):
    """What git archive wrote into cmake/NAME, or None where it wrote nothing
    (a checkout keeps the placeholder).  Any other line is a fault of the
    archive, named by its line, not a tree to be dated today."""
    path = Path(source) / "cmake" / name
    lines = path.read_text(encoding="ascii").splitlines() if path.is_file() else []
    for number, line in enumerate(lines, 1):
        if not line or line.startswith("#") or re.fullmatch(r"\$Format:%\w+\$", line):
            continue
        if re.fullmatch(pattern, line):
            return line
        raise Unusable(f"cmake/{name}:{number}: {line!r} is not what git archive writes there")
    return None


def recorded_time(source=SOURCE):
    return recorded(source, "commit-time", r"[0-9]+")


def recorded_commit(source=SOURCE):
    return recorded(source, "commit", r"[0-9a-f]{40}")


def given_time():
    """SOURCE_DATE_EPOCH, which an empty value does not set."""
    given = os.environ.get("SOURCE_DATE_EPOCH") or None
    if given is not None and not re.fullmatch(r"[0-9]+", given):
        raise Unusable(f"SOURCE_DATE_EPOCH={given!r} is no number of seconds since 1970")
    return given


def commit_time(source=SOURCE):
    """The time that dates the sources, or None: a tree that is neither a
    checkout nor an archive."""
    if given_time():
        return given_time()
    if in_checkout(source):
        return git(source, "log", "-1", "--format=%ct", "HEAD") or None
    return recorded_time(source)


def for_package(source=SOURCE, allow_dirty=False):
    """(checkout, changed, time, commit) for scripts/package."""
    if in_checkout(source):
        head = git(source, "rev-parse", "HEAD")
        # A changed tree is not the commit: stamped with the commit's date
        # it would pass for it.  Untracked files count, as a new source may
        # be one.
        changes = git(source, "status", "--porcelain")
        if head is None or changes is None:
            raise Unusable(f"git cannot read the checkout {source}")
        if not changes:
            return True, False, commit_time(source), head
        if not allow_dirty:
            raise Unusable(
                "the tree has uncommitted changes, so the packages would not be those of the "
                "commit; commit them, or pass --allow-dirty:\n" + changes
            )
        return True, True, given_time() or str(int(time.time())), f"{head} with uncommitted changes"
    if recorded_time(source) is None:
        raise Unusable(
            f"{source} is neither a git checkout nor a source archive "
            "(cmake/commit-time holds no time)"
        )
    return False, False, commit_time(source), recorded_commit(source) or "unknown"


def main(arguments):
    allow_dirty = "--allow-dirty" in arguments
    arguments = [argument for argument in arguments if argument != "--allow-dirty"]
    if (
        len(arguments) not in (1, 2)
        or arguments[0] not in ("checkout", "time", "package")
        or (allow_dirty and arguments[0] != "package")
    ):
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    source = Path(arguments[1]) if len(arguments) == 2 else SOURCE
    try:
        if arguments[0] == "checkout":
            sys.exit(0 if in_checkout(source) else 1)
        if arguments[0] == "time":
            print(commit_time(source) or "")
            return
        checkout, changed, when, commit = for_package(source, allow_dirty)
    except Unusable as error:
        sys.exit(f"scripts/lib/commit.py: {error}")
    print("true" if checkout else "false", "true" if changed else "false", when, commit)


if __name__ == "__main__":
    main(sys.argv[1:])
