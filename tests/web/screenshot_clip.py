# SPDX-License-Identifier: MIT
"""The clip that tests/web/webdriver_page.mjs cuts out of WebKit's
screenshot, on which the pictures of one row in WebKit rest: the pixels
of the rectangle, through every PNG row filter, in RGB and RGBA, against
pictures made here, as tests/lib/png.py reads them."""

import base64
import json
import random
import struct
import subprocess
import unittest
import zlib

import harness
import png

CROP = """
import { cropped } from "./tests/web/webdriver_page.mjs";
const input = Buffer.from(process.argv[1], "base64");
process.stdout.write(cropped(input, JSON.parse(process.argv[2])).toString("base64"));
"""


def filtered(kind, row, above, channels):
    """The row as a PNG encoder writes it with filter kind (0 to 4)."""
    out = bytearray()
    for i, value in enumerate(row):
        left = row[i - channels] if i >= channels else 0
        corner = above[i - channels] if i >= channels else 0
        predictor = (0, left, above[i], (left + above[i]) // 2, png.paeth(left, above[i], corner))[
            kind
        ]
        out.append((value - predictor) % 256)
    return bytes([kind]) + bytes(out)


def chunk(name, body):
    return struct.pack(">I", len(body)) + name + body + struct.pack(">I", zlib.crc32(name + body))


def encoded(rows, width, channels):
    """A PNG of the rows, each row with the next filter in turn, so that
    every filter follows every other."""
    above = bytes(width * channels)
    data = b""
    for number, row in enumerate(rows):
        data += filtered(number * 3 % 5, row, above, channels)
        above = row
    header = struct.pack(">IIBBBBB", width, len(rows), 8, 6 if channels == 4 else 2, 0, 0, 0)
    return (
        png.SIGNATURE
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(data))
        + chunk(b"IEND", b"")
    )


class Clip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.require("node")

    def test_the_clip_holds_the_rectangle_s_pixels(self):
        # Noise, so that each filter's predictor matters; the same on every run.
        generator = random.Random(0)
        width, height = 61, 47
        cases = [
            # (x, y, width, height) as getBoundingClientRect gives them, and the pixels meant
            ((0, 0, width, height), (0, 0, width, height)),
            ((5, 3, 7, 4), (5, 3, 7, 4)),
            ((width - 1, height - 1, 1, 1), (width - 1, height - 1, 1, 1)),
            ((2.6, 1.2, 6.4, 3.5), (2, 1, 6, 4)),
            # reaching past the picture's edges
            ((width - 5, height - 4, 10, 10), (width - 5, height - 4, 5, 4)),
        ]
        for channels in (3, 4):
            rows = [
                bytes(generator.randrange(256) for _ in range(width * channels))
                for _ in range(height)
            ]
            picture = encoded(rows, width, channels)
            with self.subTest(channels=channels, read="whole"):
                self.assertEqual(png.pixels(picture), (width, height, channels, rows))
            for clip, (x, y, w, h) in cases:
                with self.subTest(channels=channels, clip=clip):
                    argument = json.dumps(dict(zip(("x", "y", "width", "height"), clip)))
                    out = subprocess.run(
                        [
                            "node",
                            "--input-type=module",
                            "-e",
                            CROP,
                            base64.b64encode(picture).decode(),
                            argument,
                        ],
                        capture_output=True,
                        text=True,
                        cwd=harness.SOURCE,
                        check=True,
                    ).stdout
                    shown = png.pixels(base64.b64decode(out))
                    expected = [row[x * channels : (x + w) * channels] for row in rows[y : y + h]]
                    self.assertEqual(shown, (w, h, channels, expected))


if __name__ == "__main__":
    harness.main()
