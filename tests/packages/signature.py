# SPDX-License-Identifier: MIT
"""scripts/package --sign: SHA256SUMS.asc is a detached, armoured signature
of SHA256SUMS that gpgv accepts with the public key written beside it,
ghtitle-release-key.asc, and nothing else, and refuses for changed
checksums; a key that does not exist stops the run before anything is
built or written."""

import base64
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness
import packages

# The name under which docs/packages.md tells users to import the key.
KEY_FILE = "ghtitle-release-key.asc"


def dearmored(text):
    """The binary packets of an armoured OpenPGP block, which is what gpgv
    reads as a keyring: the base64 between the headers' blank line and the
    checksum line."""
    lines = text.strip().split("\n")
    assert lines[0] == "-----BEGIN PGP PUBLIC KEY BLOCK-----", lines[0]
    body = lines[lines.index("") + 1 : -1]
    return base64.b64decode("".join(line for line in body if not line.startswith("=")))


def gpgv(keyring, signature, data):
    return subprocess.run(
        ["gpgv", "--homedir", keyring.parent / "home", "--keyring", keyring, signature, data],
        capture_output=True,
        text=True,
        stdin=subprocess.DEVNULL,
        timeout=60,
    )


class Signature(unittest.TestCase):
    def test_gpgv_accepts_the_signature_with_the_published_key_alone(self):
        harness.require("gpgv")
        signature, sums = packages.dist("SHA256SUMS.asc"), packages.dist("SHA256SUMS")
        self.assertTrue(
            signature.read_text(encoding="ascii").startswith("-----BEGIN PGP SIGNATURE-----")
        )
        self.assertNotIn(
            KEY_FILE, sums.read_text(encoding="ascii"), "a signature cannot vouch for its own key"
        )
        with tempfile.TemporaryDirectory(prefix="ghtitle-sign-") as folder:
            # The one keyring gpgv is given; its GNUPGHOME is empty, so no
            # key of the machine's can stand in.
            keyring = Path(folder, "keyring.gpg")
            keyring.write_bytes(dearmored(packages.dist(KEY_FILE).read_text(encoding="ascii")))
            home = Path(folder, "home")
            home.mkdir(mode=0o700)
            result = gpgv(keyring, signature, sums)
            self.assertEqual(result.returncode, 0, result.stderr)
            changed = Path(folder, "SHA256SUMS")
            changed.write_bytes(sums.read_bytes().replace(b"  ", b"  x", 1))
            self.assertNotEqual(gpgv(keyring, signature, changed).returncode, 0)

    def test_a_missing_key_fails_before_anything_is_written(self):
        harness.require("git", "gpg")
        with tempfile.TemporaryDirectory(prefix="ghtitle-sign-") as folder:
            clone = Path(folder, "clone")
            packages.source_copy(clone, packages.tree_commit())
            home = Path(folder, "gnupg")
            home.mkdir(mode=0o700)
            result = subprocess.run(
                [clone / "scripts/package", "--sign", "no-such-key@example.org"],
                cwd=clone,
                stdin=subprocess.DEVNULL,
                capture_output=True,
                text=True,
                timeout=120,
                env={"PATH": "/usr/bin:/bin", "GNUPGHOME": str(home)},
            )
            subprocess.run(
                ["gpgconf", "--homedir", home, "--kill", "all"], capture_output=True, timeout=60
            )
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            self.assertIn("no secret key 'no-such-key@example.org'", result.stderr)
            self.assertEqual(
                sorted(path.name for path in clone.iterdir() if path.name in ("build", "dist")), []
            )
            self.assertEqual(result.stdout, "", "nothing built")


if __name__ == "__main__":
    harness.main()
