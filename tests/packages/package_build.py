# SPDX-License-Identifier: MIT
"""Runs scripts/package on the tree as it is, and signs with a throwaway
key made for the run in a temporary GNUPGHOME, which goes with the folder:
the signature test has only the public key that scripts/package writes."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness

USER_ID = "ghtitle test signing key <signing-test@example.org>"


def gpg(home, *arguments):
    return subprocess.run(
        ["gpg", "--homedir", home, "--batch", *arguments],
        check=True,
        capture_output=True,
        text=True,
        stdin=subprocess.DEVNULL,
        timeout=120,
    ).stdout


class PackageBuild(unittest.TestCase):
    def test_scripts_package_writes_and_signs_dist(self):
        harness.require("gpg", "gpgconf")
        # In the temporary folder, not the build's: gpg-agent's socket lies
        # in the home folder, whose path must stay short for a socket's address.
        home = tempfile.mkdtemp(prefix="ghtitle-gnupg-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        self.addCleanup(
            subprocess.run, ["gpgconf", "--homedir", home, "--kill", "all"], capture_output=True
        )
        gpg(
            home,
            "--pinentry-mode",
            "loopback",
            "--passphrase",
            "",
            "--quick-generate-key",
            USER_ID,
            "ed25519",
            "sign",
            "1d",
        )
        fingerprint = next(
            line.split(":")[9]
            for line in gpg(home, "--with-colons", "--list-secret-keys").splitlines()
            if line.startswith("fpr:")
        )
        result = subprocess.run(
            [harness.SOURCE / "scripts/package", "--allow-dirty", "--sign", fingerprint],
            cwd=harness.SOURCE,
            stdin=subprocess.DEVNULL,
            timeout=1700,
            env={**os.environ, "GNUPGHOME": home},
        )
        self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    harness.main()
