#!/usr/bin/env python3
"""zarnsd scan --svg on a generated card: the picture parsed as XML (a bar per imported
recording, gap and overlap marks, ticks in UTC), then rendered by headless Chromium and
checked pixel by pixel (not blank, and along each row as many bars as recordings).

Usage: check_availability_svg.py ZARNSD. Exits with 77 (skipped) when Chromium is absent."""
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
BAR_COLOURS = [(0x3B, 0x73, 0xB0), (0x6A, 0x9F, 0xD4)]
START = 1767225600  # 2026-01-01T00:00:00Z
HOUR = 3600


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}): {done.stderr}")
    return done.stdout


def plant_card(zarnsd, card):
    """Instrument 201: five hourly files with a gap after the second, the fifth overlapping
    the fourth by ten minutes. Instrument 301: two files, a day apart."""
    os.makedirs(card)
    planted = [
        ("a.sd", 201, START, HOUR),
        ("b.sd", 201, START + HOUR, HOUR),
        ("c.sd", 201, START + 4 * HOUR, HOUR),
        ("d.sd", 201, START + 5 * HOUR, HOUR),
        ("e.sd", 201, START + 6 * HOUR - 600, HOUR),
        ("f.sd", 301, START + 2 * HOUR, 2 * HOUR),
        ("g.sd", 301, START + 5 * HOUR, 2 * HOUR),
    ]
    for name, instrument, start, seconds in planted:
        run(zarnsd, "gen", "-o", os.path.join(card, name), "--instrument", str(instrument),
            "--start", str(start), "--rate", "1", "--duration", str(seconds))
    return {201: 5, 301: 2}


def classes(element):
    return (element.get("class") or "").split()


def check_svg(path, bars_per_row):
    root = ElementTree.parse(path).getroot()
    assert root.tag == SVG + "svg", root.tag
    rows = [g for g in root.iter(SVG + "g") if "row" in classes(g)]
    assert len(rows) == len(bars_per_row), f"{len(rows)} rows"
    geometry = []
    for row, (instrument, bars) in zip(rows, sorted(bars_per_row.items())):
        labels = [t.text for t in row.iter(SVG + "text") if "instrument" in classes(t)]
        assert labels == [f"instrument {instrument}"], labels
        rects = [r for r in row.iter(SVG + "rect") if "recording" in classes(r)]
        assert len(rects) == bars, f"instrument {instrument}: {len(rects)} bars"
        for r in rects:
            assert float(r.get("width")) >= 1, r.attrib
        geometry.append((float(rects[0].get("y")), float(rects[0].get("height"))))
    gaps = [r for r in root.iter(SVG + "rect") if "gap" in classes(r)]
    overlaps = [r for r in root.iter(SVG + "rect") if "overlap" in classes(r)]
    # 201: 02:00-04:00; 301: 04:00-05:00.
    assert len(gaps) == 2, f"{len(gaps)} gaps"
    assert len(overlaps) == 1, f"{len(overlaps)} overlaps"
    ticks = [t.text for g in root.iter(SVG + "g") if "tick" in classes(g)
             for t in g.iter(SVG + "text")]
    assert ticks and all(t.startswith("01-01 ") for t in ticks), ticks
    return int(float(root.get("width"))), int(float(root.get("height"))), geometry


# Digits, the widest characters of the labels, are 0.636 em in DejaVu Sans, the sans-serif
# face of Debian; 0.64 em bounds every character of the picture's text.
WIDEST_EM = 0.64


def check_inside(path):
    """Every text and rectangle lies inside the picture, a text as wide as WIDEST_EM allows."""
    root = ElementTree.parse(path).getroot()
    width = float(root.get("width"))
    height = float(root.get("height"))
    base_size = float(root.get("font-size"))
    for r in root.iter(SVG + "rect"):
        if r.get("x") is None:
            continue  # the background
        x, w = float(r.get("x")), float(r.get("width"))
        y, h = float(r.get("y")), float(r.get("height"))
        assert 0 <= x and x + w <= width and 0 <= y and y + h <= height, (path, r.attrib)
    for t in root.iter(SVG + "text"):
        size = float(t.get("font-size") or base_size)
        extent = len(t.text) * WIDEST_EM * size
        x = float(t.get("x"))
        anchor = t.get("text-anchor") or "start"
        left = {"start": x, "middle": x - extent / 2, "end": x - extent}[anchor]
        assert left >= 0 and left + extent <= width, (path, t.text, x, anchor, width)
        assert size <= float(t.get("y")) <= height, (path, t.text, t.get("y"))


def check_suspect_apart(zarnsd, work):
    """Twelve hourly files and, named among them, one stamped 2020-01-01 by a clock reset:
    the axis spans the twelve hours, the suspect is a mark of its own inside the picture."""
    card = os.path.join(work, "reset")
    os.makedirs(card)
    for hour in range(12):
        run(zarnsd, "gen", "-o", os.path.join(card, f"F{hour:04d}.sd"), "--instrument", "201",
            "--start", str(START + hour * HOUR), "--rate", "1", "--duration", str(HOUR))
    run(zarnsd, "gen", "-o", os.path.join(card, "F0005a.sd"), "--instrument", "201",
        "--start", "1577836800", "--rate", "1", "--duration", "600")
    svg = os.path.join(work, "reset.svg")
    run(zarnsd, "scan", card, "--svg", svg)
    check_inside(svg)
    root = ElementTree.parse(svg).getroot()
    ticks = [t.text for g in root.iter(SVG + "g") if "tick" in classes(g)
             for t in g.iter(SVG + "text")]
    assert len(ticks) >= 4 and all(t.startswith("01-01 ") for t in ticks), ticks
    suspects = [r for r in root.iter(SVG + "rect") if "suspect" in classes(r)]
    assert len(suspects) == 1, f"{len(suspects)} suspect marks"
    assert "2020-01-01T00:00:00Z" in suspects[0].find(SVG + "title").text
    bars = [r for r in root.iter(SVG + "rect") if "recording" in classes(r)]
    assert len(bars) == 12, f"{len(bars)} bars"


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
        for i in range(stride):
            left = current[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                current[i] = (current[i] + left) & 0xFF
            elif kind == 2:
                current[i] = (current[i] + up) & 0xFF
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


def bar_shade(pixel):
    for shade, colour in enumerate(BAR_COLOURS):
        if all(abs(a - b) <= 12 for a, b in zip(pixel, colour)):
            return shade
    return None


def bars_along(line):
    """Runs of one bar shade; a change of shade or any other pixel ends a run."""
    runs, last = 0, None
    for pixel in line:
        shade = bar_shade(pixel)
        if shade is not None and shade != last:
            runs += 1
        last = shade
    return runs


def render(chromium, svg, png, width, height, work):
    profile = tempfile.mkdtemp(dir=work)
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}", "--hide-scrollbars", "--force-device-scale-factor=1",
               f"--window-size={width},{height + 100}", f"--screenshot={png}",
               "file://" + os.path.abspath(svg)]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    subprocess.run(command, capture_output=True, timeout=120, check=True)


def main():
    zarnsd = sys.argv[1]
    chromium = shutil.which("chromium")
    with tempfile.TemporaryDirectory() as work:
        card = os.path.join(work, "card")
        bars_per_row = plant_card(zarnsd, card)
        svg = os.path.join(work, "availability.svg")
        run(zarnsd, "scan", card, "--svg", svg, "--width", "900")
        width, height, geometry = check_svg(svg, bars_per_row)
        # 1200 pixels put a tick on 07:00, where the data end, at the right end of the axis;
        # 300 pixels leave the legend no room beside the title.
        for narrow_or_wide in ("1200", "300", "900"):
            other = os.path.join(work, f"availability-{narrow_or_wide}.svg")
            run(zarnsd, "scan", card, "--svg", other, "--width", narrow_or_wide)
            check_svg(other, bars_per_row)
            check_inside(other)
        check_suspect_apart(zarnsd, work)
        if chromium is None:
            print("chromium not found: the SVG was parsed, the rendering check is skipped")
            return SKIPPED
        png = os.path.join(work, "availability.png")
        render(chromium, svg, png, width, height, work)
        pixels = decode_png(png)
        painted = sum(1 for row in pixels[:height] for p in row if p != (255, 255, 255))
        assert painted > width * 10, f"only {painted} painted pixels: blank picture"
        for (y, bar_height), bars in zip(geometry, [bars_per_row[k] for k in sorted(bars_per_row)]):
            # Below the overlap marks (upper half of a bar), above any bar drawn inside another.
            line = pixels[int(y + bar_height * 0.58)]
            found = bars_along(line)
            assert found == bars, f"row at y={y}: {found} bars in the picture, {bars} expected"
    print("availability picture checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
