# SPDX-License-Identifier: MIT
"""The pixels of the browsers' screenshots, for the tests that compare them
nearly rather than byte for byte: 8-bit RGB or RGBA PNGs without
interlacing, as Chromium, Firefox and WebKit write them."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def paeth(left, up, corner):
    estimate = left + up - corner
    distances = (abs(estimate - left), abs(estimate - up), abs(estimate - corner))
    return (left, up, corner)[distances.index(min(distances))]


def pixels(picture):
    """(width, height, channels, rows), each row its bytes with the PNG's
    filters undone."""
    if not picture.startswith(SIGNATURE):
        raise ValueError("not a PNG")
    width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", picture[16:29])
    if depth != 8 or kind not in (2, 6) or interlace:
        raise ValueError(f"a PNG of depth {depth}, colour type {kind}, interlace {interlace}")
    channels = 4 if kind == 6 else 3
    data, at = b"", len(SIGNATURE)
    while at < len(picture):
        (length,) = struct.unpack(">I", picture[at : at + 4])
        # A viewer refuses a chunk whose CRC is wrong; so does this.
        (crc,) = struct.unpack(">I", picture[at + 8 + length : at + 12 + length])
        if zlib.crc32(picture[at + 4 : at + 8 + length]) != crc:
            raise ValueError(f"the CRC of the {picture[at + 4:at + 8]!r} chunk is wrong")
        if picture[at + 4 : at + 8] == b"IDAT":
            data += picture[at + 8 : at + 8 + length]
        at += 12 + length
    data = zlib.decompress(data)
    stride = width * channels
    rows, above = [], bytes(stride)
    for y in range(height):
        kind = data[y * (stride + 1)]
        row = bytearray(data[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            corner = above[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + above[i]) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + above[i]) // 2) & 0xFF
            elif kind == 4:
                row[i] = (row[i] + paeth(left, above[i], corner)) & 0xFF
        rows.append(bytes(row))
        above = rows[-1]
    return width, height, channels, rows


def alike(first, second, levels):
    """Whether two PNGs are of one size and differ in no channel of any pixel
    by more than levels."""
    if first == second:
        return True
    (width, height, channels, ours), (*size, theirs) = pixels(first), pixels(second)
    if tuple(size) != (width, height, channels):
        return False
    return all(abs(a - b) <= levels for row, other in zip(ours, theirs) for a, b in zip(row, other))
