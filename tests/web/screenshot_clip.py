# SPDX-License-Identifier: MIT
"""The clip that tests/lib/png.py cuts out of a screenshot of the whole
viewport, as WebKit's driver gives it, on which the pictures of one row in
WebKit rest: the pixels of the rectangle, in RGB and RGBA and at a device
scale, against pictures made here."""

import io
import random
import unittest

import harness
import png


class Clip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        png.require()

    def test_the_clip_holds_the_rectangle_s_pixels(self):
        # Noise, so that a pixel off by one shows; the same on every run.
        generator = random.Random(0)
        width, height = 61, 47
        cases = [
            # (x, y, width, height) as getBoundingClientRect gives them, the
            # device scale, and the device pixels meant
            ((0, 0, width, height), 1, (0, 0, width, height)),
            ((5, 3, 7, 4), 1, (5, 3, 7, 4)),
            ((width - 1, height - 1, 1, 1), 1, (width - 1, height - 1, 1, 1)),
            ((2.6, 1.2, 6.4, 3.5), 1, (2, 1, 6, 4)),
            # reaching past the picture's edges, as a margin round the
            # console may
            ((width - 5, height - 4, 10, 10), 1, (width - 5, height - 4, 5, 4)),
            ((-2, -3, 6, 7), 1, (0, 0, 4, 4)),
            # at twice the CSS pixel, as under a device scale of 2
            ((5, 3, 7, 4), 2, (10, 6, 14, 8)),
            ((2.6, 1.2, 6.4, 3.5), 2, (5, 2, 13, 7)),
            ((20, 15, 20, 20), 2, (40, 30, width - 40, height - 30)),
        ]
        for mode in ("RGB", "RGBA"):
            channels = len(mode)
            rows = [
                bytes(generator.randrange(256) for _ in range(width * channels))
                for _ in range(height)
            ]
            whole = io.BytesIO()
            png.Image.frombytes(mode, (width, height), b"".join(rows)).save(whole, "PNG")
            for clip, scale, (x, y, w, h) in cases:
                with self.subTest(mode=mode, clip=clip, scale=scale):
                    box = dict(zip(("x", "y", "width", "height"), clip))
                    shown = png.Image.open(io.BytesIO(png.cropped(whole.getvalue(), box, scale)))
                    expected = [row[x * channels : (x + w) * channels] for row in rows[y : y + h]]
                    self.assertEqual((shown.mode, shown.size), (mode, (w, h)))
                    self.assertEqual(shown.tobytes(), b"".join(expected))


if __name__ == "__main__":
    harness.main()
