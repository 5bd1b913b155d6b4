# SPDX-License-Identifier: MIT
"""The one Wine prefix of a test run: `setup` makes it and `cleanup` ends
its server and removes it; CTest runs them before and after the tests that
need Wine, and tests/lib/wine.py finds the prefix through the note."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import harness
from terminal import TIMEOUT
from wine import PREFIX_NOTE, WINE, prefix_environment


def setup():
    """Makes a fresh prefix in a temporary folder and keeps its server up
    until cleanup, so that no run pays for starting Wine anew."""
    harness.require(WINE, "wineserver")
    cleanup()
    prefix = tempfile.mkdtemp(prefix="ghtitle-wine-")
    # Noted at once, so that cleanup removes even a prefix that failed.
    PREFIX_NOTE.write_text(prefix + "\n")
    env = prefix_environment(prefix)
    log = Path(prefix).with_suffix(".log")
    try:
        with open(log, "wb") as out:
            # The server must be started persistent: once one runs, -p is refused.
            subprocess.run(
                ["wineserver", "-p"],
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=out,
                env=env,
                timeout=TIMEOUT,
                check=True,
            )
            subprocess.run(
                [WINE, "wineboot", "--init"],
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=out,
                env=env,
                timeout=300,
                check=True,
            )
    except subprocess.SubprocessError:
        sys.stdout.write(log.read_text(errors="replace"))
        raise
    finally:
        log.unlink()


def cleanup():
    """Ends the prefix's Wine server and removes the prefix."""
    if not PREFIX_NOTE.exists():
        return
    prefix = PREFIX_NOTE.read_text().strip()
    if shutil.which("wineserver") is not None:
        subprocess.run(
            ["wineserver", "-k"],
            env=prefix_environment(prefix),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=TIMEOUT,
        )
    shutil.rmtree(prefix, ignore_errors=True)
    PREFIX_NOTE.unlink()


if __name__ == "__main__":
    if sys.argv[1:] not in (["setup"], ["cleanup"]):
        sys.exit("usage: wine_prefix.py setup|cleanup (CTest runs both around the Wine tests)")
    try:
        {"setup": setup, "cleanup": cleanup}[sys.argv[1]]()
    except unittest.SkipTest as skip:
        # As harness.main() tells CTest of a skip; on CI require() fails instead.
        print(f"skipped: {skip}")
        sys.exit(77)
