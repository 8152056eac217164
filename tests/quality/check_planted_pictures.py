#!/usr/bin/env python3
"""The day plot and the envelope of a planted channel-day, rendered by headless Chromium and
checked from the pixels: the clipped event's red marks on its hour line and in its columns,
the gap's band blank, the other lines drawn, nothing painted outside the picture's box.

Usage: check_planted_pictures.py PLANTED_PICTURES. Exits with 77 (skipped) when Chromium
is absent."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

SVG = "{http://www.w3.org/2000/svg}"
SKIPPED = 77
MARGIN = 100  # window beyond the picture, to see that nothing is painted there


def decode_png(path):
    """RGB(A) 8-bit, non-interlaced PNG to rows of (r, g, b) tuples."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, current = line[0], bytearray(line[1:])
        if kind == 2:
            current = bytearray((c + u) & 0xFF for c, u in zip(current, previous))
        elif kind != 0:
            for i in range(stride):
                left = current[i - channels] if i >= channels else 0
                up = previous[i]
                corner = previous[i - channels] if i >= channels else 0
                if kind == 1:
                    current[i] = (current[i] + left) & 0xFF
                elif kind == 3:
                    current[i] = (current[i] + (left + up) // 2) & 0xFF
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                    current[i] = (current[i] + predictor) & 0xFF
        rows.append([tuple(current[x * channels:x * channels + 3]) for x in range(width)])
        previous = current
    return rows


def render(chromium, svg, width, height, work):
    profile = tempfile.mkdtemp(dir=work)
    png = svg[:-4] + ".png"
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}", "--hide-scrollbars", "--force-device-scale-factor=1",
               f"--window-size={width + MARGIN},{height + MARGIN}", f"--screenshot={png}",
               "file://" + os.path.abspath(svg)]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    subprocess.run(command, capture_output=True, timeout=120, check=True)
    return decode_png(png)


def red(p):
    return p[0] > 170 and p[1] < 80 and p[2] < 80


def white(p):
    return min(p) >= 245


def dark(p):
    return max(p) < 120


def plot_box(path):
    """The picture's size and the frame around its plot area: x, y, width, height."""
    root = ElementTree.parse(path).getroot()
    frames = [r for r in root.iter(SVG + "rect") if r.get("fill") == "none"]
    assert frames, f"{path}: no frame"
    f = frames[0]
    box = (int(float(f.get("x"))), int(float(f.get("y"))), int(f.get("width")) + 1,
           int(f.get("height")) + 1)
    return int(root.get("width")), int(root.get("height")), box


def check_outside_blank(pixels, width, height, name):
    for y, row in enumerate(pixels):
        for x, p in enumerate(row):
            if (x >= width or y >= height) and not white(p):
                sys.exit(f"{name}: painted at ({x}, {y}), outside the {width}x{height} picture")


def where(pixels, test, x_range, y_range):
    return [(x, y) for y in y_range for x in x_range if test(pixels[y][x])]


def check_day_plot(pixels, width, height, box, planted):
    x0, y0, columns, plot_height = box
    assert columns == planted["columns"], (columns, planted)
    lines = 24
    line_height = plot_height // lines
    assert line_height * lines == plot_height, (plot_height, lines)
    check_outside_blank(pixels, width, height, "day plot")
    # The clipped event: red only on its hour's line, only in its minutes' columns, and in
    # nearly all of them.
    hour = planted["event_hour"]
    first = planted["event_minutes"][0] * columns // 60
    last = planted["event_minutes"][1] * columns // 60
    reds = where(pixels, red, range(width), range(height))
    assert reds, "day plot: no red mark of the clipped event"
    for x, y in reds:
        assert y0 + hour * line_height <= y < y0 + (hour + 1) * line_height, \
            f"day plot: red at ({x}, {y}), off the {hour:02d}:00 line"
        assert x0 + first - 1 <= x <= x0 + last, f"day plot: red at ({x}, {y}), outside the event"
    red_columns = {x for x, _ in reds}
    assert len(red_columns) >= 0.9 * (last - first), f"day plot: {len(red_columns)} red columns"
    # The gap's lines blank inside the frame; the lines around them drawn.
    gap_from, gap_to = planted["gap_hours"]
    painted = where(pixels, lambda p: not white(p), range(x0 + 1, x0 + columns - 1),
                    range(y0 + gap_from * line_height, y0 + gap_to * line_height))
    assert not painted, f"day plot: the gap's band is painted at {painted[:5]}"
    for line in (0, gap_from - 1, gap_to, lines - 1):
        band = range(y0 + line * line_height + 1, y0 + (line + 1) * line_height - 1)
        drawn = {x for x, _ in where(pixels, dark, range(x0 + 1, x0 + columns - 1), band)}
        assert len(drawn) > 0.9 * columns, f"day plot: line {line} drawn in {len(drawn)} columns"


def check_envelope(pixels, width, height, box, planted):
    x0, y0, columns, row_height = box
    check_outside_blank(pixels, width, height, "envelope")
    per_hour = columns / 24
    event = planted["event_hour"] * 60 + planted["event_minutes"][0], \
        planted["event_hour"] * 60 + planted["event_minutes"][1]
    first = int(event[0] * per_hour / 60)
    last = int(event[1] * per_hour / 60)
    reds = where(pixels, red, range(width), range(height))
    assert reds, "envelope: no red mark of the clipped event"
    for x, y in reds:
        assert x0 + first <= x <= x0 + last, f"envelope: red at ({x}, {y}), outside the event"
        assert y0 <= y < y0 + row_height, f"envelope: red at ({x}, {y}), outside the row"
    gap_first = int(planted["gap_hours"][0] * per_hour)
    gap_last = int(planted["gap_hours"][1] * per_hour) - 1
    gap_columns = range(x0 + gap_first + 1, x0 + gap_last)
    # Blank above the gap mark along the bottom of the row, and the mark there.
    painted = where(pixels, lambda p: not white(p), gap_columns, range(y0 + 1, y0 + row_height - 6))
    assert not painted, f"envelope: the gap is painted at {painted[:5]}"
    marked = where(pixels, lambda p: not white(p), gap_columns,
                   range(y0 + row_height - 5, y0 + row_height - 1))
    assert len({x for x, _ in marked}) == len(gap_columns), "envelope: the gap mark is incomplete"
    # A quiet trace is a thin line, lighter where it falls between pixel rows.
    drawn = {x for x, _ in where(pixels, lambda p: not white(p), range(x0 + 1, x0 + columns - 1),
                                 range(y0 + 20, y0 + row_height - 6))}
    expected = columns - (gap_last - gap_first + 1)
    assert len(drawn) > 0.9 * expected, f"envelope: drawn in {len(drawn)} columns"


def main():
    writer = sys.argv[1]
    chromium = shutil.which("chromium")
    with tempfile.TemporaryDirectory() as work:
        done = subprocess.run([writer, work], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{writer} failed ({done.returncode}): {done.stderr}")
        planted = json.loads(done.stdout)
        if chromium is None:
            print("chromium not found: the rendering check is skipped")
            return SKIPPED
        for name, check in (("day_plot.svg", check_day_plot), ("envelope.svg", check_envelope)):
            svg = os.path.join(work, name)
            width, height, box = plot_box(svg)
            check(render(chromium, svg, width, height, work), width, height, box, planted)
    print("planted day plot and envelope checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
