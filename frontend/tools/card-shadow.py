#!/usr/bin/env python3
"""Writes the card's shadow as a nine-slice PNG and prints it as the data: URL for index.css.

The shadow is the one box-shadow "0 10px 30px -18px rgb(0 0 0 / 0.6)" gives a card with a radius
of 16px: a rectangle 18px inside the card, 10px lower, blurred with a sigma of 15px, and only where
the card does not cover it. Drawn by the browser, that blur is computed again on every repaint of
a card; as an image it is only copied.
"""
import base64
import math
import struct
import sys
import zlib

SIGMA = 15.0
ALPHA = 0.6
INSET = 18.0  # the negative spread
DROP = 10.0  # the vertical offset
RADIUS = 16.0
# How far the image reaches outside the card (3 sigma past the rectangle) and inside it: the
# corners reach as far in as the blur still changes what shows beside the card by half a step of
# 255, so that cards down to 94px high take the corners unscaled. The middle is stretched.
OUT_SIDE, OUT_TOP, OUT_BOTTOM = 27, 17, 37
SLICE_X, SLICE_Y = 80, 74
MIDDLE = 4


def phi(z: float) -> float:
    return 0.5 * (1.0 + math.erf(z / math.sqrt(2.0)))


def along(i: int, out: int, shape_edge: float) -> tuple[float, float]:
    """Blur factor and the distance inside the card's edge of pixel i from one end of an axis."""
    inside = i + 0.5 - out
    return phi((inside - shape_edge) / SIGMA), inside


def axis(slice_: int, out_start: int, out_end: int, edge_start: float, edge_end: float):
    size = 2 * slice_ + MIDDLE
    values = []
    for i in range(size):
        if i < slice_:
            values.append(along(i, out_start, edge_start))
        elif i >= slice_ + MIDDLE:
            values.append(along(size - 1 - i, out_end, edge_end))
        else:
            values.append((1.0, 1000.0))
    return values


def covered(dx: float, dy: float) -> float:
    """How much of the pixel centred dx, dy inside the card's edges the card covers (4x4 samples)."""
    hits = 0
    for sx in range(4):
        for sy in range(4):
            x = dx - 0.5 + (sx + 0.5) / 4
            y = dy - 0.5 + (sy + 0.5) / 4
            if x <= 0 or y <= 0:
                continue
            if x < RADIUS and y < RADIUS and math.hypot(RADIUS - x, RADIUS - y) > RADIUS:
                continue
            hits += 1
    return hits / 16


def main() -> None:
    xs = axis(SLICE_X, OUT_SIDE, OUT_SIDE, INSET, INSET)
    ys = axis(SLICE_Y, OUT_TOP, OUT_BOTTOM, INSET + DROP, INSET - DROP)
    rows = []
    for fy, dy in ys:
        row = bytearray([0])
        for fx, dx in xs:
            a = ALPHA * fx * fy * (1.0 - covered(dx, dy))
            row += bytes([0, 0, 0, round(255 * a)])
        rows.append(bytes(row))

    def chunk(kind: bytes, data: bytes) -> bytes:
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", len(xs), len(ys), 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    if len(sys.argv) > 1:
        with open(sys.argv[1], "wb") as out:
            out.write(png)
    print("data:image/png;base64," + base64.b64encode(png).decode())


if __name__ == "__main__":
    main()
