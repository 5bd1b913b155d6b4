# SPDX-License-Identifier: MIT
"""The browsers' screenshots through Pillow (Debian's python3-pil): cut to
an element's box where the engine's driver can only shoot the whole
viewport, and compared nearly rather than byte for byte."""

import io
import math

import harness

try:
    from PIL import Image, ImageChops
except ImportError:
    Image = None


def require():
    """Makes sure Pillow is there, as harness.unavailable() says."""
    if Image is None:
        harness.unavailable("missing: the Python module PIL (Debian package python3-pil)")


def _opened(picture):
    image = Image.open(io.BytesIO(picture))
    image.load()
    return image


def cropped(picture, box, scale):
    """The PNG of box ({x, y, width, height} in CSS pixels, as
    getBoundingClientRect gives it) cut out of a screenshot of the viewport
    taken at scale device pixels to the CSS pixel: from the device pixel
    that holds the box's top left corner, as many as the box's size rounds
    to, less what lies beyond the picture's edges."""
    image = _opened(picture)
    left, top = math.floor(box["x"] * scale), math.floor(box["y"] * scale)
    right, bottom = left + round(box["width"] * scale), top + round(box["height"] * scale)
    # Pillow would fill what lies outside with black.
    inside = (max(0, left), max(0, top), min(image.width, right), min(image.height, bottom))
    out = io.BytesIO()
    image.crop(inside).save(out, "PNG")
    return out.getvalue()


def alike(first, second, levels):
    """Whether two PNGs are of one size and kind of pixel and differ in no
    channel of any pixel by more than levels."""
    if first == second:
        return True
    ours, theirs = _opened(first), _opened(second)
    if (ours.size, ours.mode) != (theirs.size, theirs.mode):
        return False
    extremes = ImageChops.difference(ours, theirs).getextrema()
    # A picture of one channel has one pair, not a pair for each channel.
    if len(ours.getbands()) == 1:
        extremes = [extremes]
    return all(high <= levels for _, high in extremes)


def colours(picture):
    """The set of the PNG's colours, as (red, green, blue), whatever its alpha."""
    image = _opened(picture).convert("RGB")
    return {colour for _, colour in image.getcolors(image.width * image.height)}
