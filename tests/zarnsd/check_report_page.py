#!/usr/bin/env python3
"""zarnsd report, dayplot and envelope on a generated card, read back from headless Chromium.

The card: instrument 201 at 10 Hz, hourly files from 00:00 with the 06:00 hour missing and a
full-scale sine at 03:00 that clips at 8388607; instrument 150, four hours at 0 counts (a dead
channel). The page is rendered with a harness script around it that records script errors,
opens every folded day plot, and measures every picture and box; the DOM Chromium dumps
after load is read for the counts, the planted figures and the measurements. A screenshot
of the page itself must be far from blank. The day plot and the envelope are rendered and
their pixels show the clipped event at 03:00 only and nothing drawn in the missing hour.

Usage: check_report_page.py ZARNSD [--with-archive] (the archive's pages too, where zarnsd
has the archive). Exits with 77 (skipped) when Chromium is absent."""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_availability_svg import SKIPPED, decode_png, render, run  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
START = 1767225600  # 2026-01-01T00:00:00Z
HOUR = 3600
LIVE_HOURS = [0, 1, 2, 3, 4, 5, 7, 8]  # instrument 201; 06:00 missing
CLIPPED_HOUR = 3
DEAD_HOURS = 4  # instrument 150
RED = (0xDD, 0x00, 0x00)
TRACE = (0x11, 0x22, 0x33)
GAP_GREY = (0xAA, 0xAA, 0xAA)
# The pictures' margins (left of the trace, above the first line).
LEFT, TOP, LINE, ROW = 56, 28, 28, 100


def plant_card(zarnsd, card):
    os.makedirs(card)
    for hour in LIVE_HOURS:
        clipped = hour == CLIPPED_HOUR
        run(zarnsd, "gen", "-o", os.path.join(card, f"A{hour}.sd"), "--instrument", "201",
            "--rate", "10", "--start", str(START + hour * HOUR), "--duration", str(HOUR),
            "--content", "sine" if clipped else "noise", "--frequency", "0.25",
            "--amplitude", "8388607" if clipped else "1000", "--seed", str(hour + 1))
    for hour in range(DEAD_HOURS):
        run(zarnsd, "gen", "-o", os.path.join(card, f"B{hour}.sd"), "--instrument", "150",
            "--rate", "10", "--start", str(START + hour * HOUR), "--duration", str(HOUR),
            "--amplitude", "0")
    return len(LIVE_HOURS) + DEAD_HOURS


# Runs before the page's own script and after everything: errors, folded plots opened, the
# boxes measured, written into the DOM for --dump-dom.
HARNESS_HEAD = """<script>
window.harnessErrors = [];
window.addEventListener("error", function (e) { window.harnessErrors.push(String(e.message)); });
</script>"""
HARNESS_TAIL = """<script>
(function () {
  var found = { errors: window.harnessErrors, outside: [], brokenImages: 0 };
  Array.prototype.forEach.call(document.images, function (img) {
    if (!img.complete || img.naturalWidth === 0) { found.brokenImages++; }
  });
  Array.prototype.forEach.call(document.querySelectorAll("details"), function (d) { d.open = true; });
  // Wide tables scroll in their own box; the page itself never needs a horizontal scroll.
  var root = document.documentElement;
  if (root.scrollWidth > root.clientWidth) { found.outside.push("page " + root.scrollWidth + " wide in " + root.clientWidth); }
  var pageRight = document.body.getBoundingClientRect().right + 1;
  Array.prototype.forEach.call(document.querySelectorAll("section > *, .wide, .figure"), function (box) {
    var r = box.getBoundingClientRect();
    if (r.right > pageRight) { found.outside.push(box.tagName + "." + box.className + " right " + r.right); }
  });
  Array.prototype.forEach.call(document.querySelectorAll(".figure > svg"), function (svg) {
    var w = svg.viewBox.baseVal.width, h = svg.viewBox.baseVal.height;
    Array.prototype.forEach.call(svg.querySelectorAll("rect, path, text, line"), function (el) {
      var b = el.getBBox();
      if (b.x < -0.01 || b.y < -0.01 || b.x + b.width > w + 0.01 || b.y + b.height > h + 0.01) {
        found.outside.push(svg.parentNode.title + ": " + el.tagName + " " + b.x + "," + b.y + " " + b.width + "x" + b.height);
      }
    });
  });
  // The sort: a click on "clipped high" twice puts the most clipped channel-day first.
  var heads = document.querySelectorAll("#quality thead th");
  var column = -1;
  Array.prototype.forEach.call(heads, function (th, i) { if (th.textContent === "clipped high") { column = i; } });
  if (column >= 0) { heads[column].click(); heads[column].click(); }
  var first = document.querySelector("#quality tbody tr");
  found.firstAfterSort = first ? first.cells[0].textContent : "";
  found.errors = window.harnessErrors;
  var out = document.createElement("pre");
  out.id = "harness";
  out.textContent = JSON.stringify(found);
  document.body.appendChild(out);
})();
</script>"""


def chromium_command(chromium, work, *extra):
    profile = tempfile.mkdtemp(dir=work)
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}", "--hide-scrollbars", "--force-device-scale-factor=1",
               *extra]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    return command


def dump_dom(chromium, page, work):
    command = chromium_command(chromium, work, "--window-size=1000,800",
                               "--virtual-time-budget=5000", "--dump-dom",
                               "file://" + os.path.abspath(page))
    done = subprocess.run(command, capture_output=True, text=True, timeout=180, check=True)
    return done.stdout


def rows_of(dom, table_id):
    body = re.search(r'<table id="' + table_id + r'"[^>]*>.*?<tbody>(.*?)</tbody>', dom, re.S)
    assert body, f"no table {table_id}"
    rows = []
    for classes, cells in re.findall(r'<tr(?: class="([^"]*)")?>(.*?)</tr>', body.group(1), re.S):
        rows.append((classes.split(), [html.unescape(c) for c in re.findall(r"<td>(.*?)</td>", cells, re.S)]))
    return rows


def check_page(chromium, zarnsd, card, work, recordings):
    page = os.path.join(work, "report.html")
    run(zarnsd, "report", card, "-o", page)
    with open(page, encoding="utf-8") as f:
        text = f.read()
    # Self-contained: nothing fetched from anywhere.
    assert not re.search(r'(src|href)\s*=\s*"(?!#)', text), "the page refers to another file"
    assert "http://" not in text.replace("http://www.w3.org/2000/svg", ""), "a network address"
    harnessed = os.path.join(work, "harnessed.html")
    with open(harnessed, "w", encoding="utf-8") as f:
        f.write(text.replace("<head>", "<head>" + HARNESS_HEAD, 1)
                .replace("</body>", HARNESS_TAIL + "</body>", 1))
    dom = dump_dom(chromium, harnessed, work)
    found = json.loads(html.unescape(re.search(r'<pre id="harness">(.*?)</pre>', dom, re.S).group(1)))
    assert found["errors"] == [], found["errors"]
    assert found["brokenImages"] == 0, found
    assert found["outside"] == [], found["outside"][:10]
    inventory = rows_of(dom, "inventory")
    assert sum(1 for classes, _ in inventory if "recording" in classes) == recordings, len(inventory)
    quality = rows_of(dom, "quality")
    channel_days = [cells for classes, cells in quality if "channel-day" in classes]
    assert len(channel_days) == 10, f"{len(channel_days)} channel-days shown"
    assert dom.count('<details class="dayplot"') == 10, "a day plot per channel-day"
    assert re.search(r"<dt>channel-days</dt><dd>10</dd>", dom), "summary's channel-days"
    assert re.search(r"<dt>recordings</dt><dd>" + str(recordings) + " ", dom), "summary's recordings"
    by_channel = {(cells[0], cells[1]): (classes, cells) for classes, cells in quality}
    header = [html.unescape(h) for h in re.findall(r"<th[^>]*>(.*?)</th>", re.search(
        r'<table id="quality".*?</thead>', dom, re.S).group(0))]
    column = {name: i for i, name in enumerate(header)}
    for c, name in enumerate(["UD", "NS", "EW", "AUX4", "AUX5"], start=1):
        classes, cells = by_channel[(f"150 ch{c} {name}", "2026-01-01")]
        assert "flat" in classes and cells[column["flat time s"]] == str(DEAD_HOURS * HOUR), cells
        assert cells[column["max count"]] == "0" and cells[column["min count"]] == "0", cells
    classes, cells = by_channel[("201 ch1 UD", "2026-01-01")]
    assert "clipped" in classes and int(cells[column["clipped high"]]) > 0, cells
    assert cells[column["max count"]] == "8388607", cells
    assert cells[column["gaps"]] == "2", cells  # 06:00 and after 09:00
    # After the sort the most clipped day leads.
    most = max(channel_days, key=lambda cells: int(cells[column["clipped high"]]))
    assert found["firstAfterSort"] == most[0], (found["firstAfterSort"], most[0])
    png = os.path.join(work, "report.png")
    subprocess.run(chromium_command(chromium, work, "--window-size=1400,2000",
                                    f"--screenshot={png}", "file://" + os.path.abspath(page)),
                   capture_output=True, timeout=180, check=True)
    pixels = decode_png(png)
    painted = sum(1 for row in pixels for p in row if p != (255, 255, 255))
    colours = len({p for row in pixels[::7] for p in row[::7]})
    assert painted > 1400 * 2000 // 50 and colours > 20, f"{painted} painted, {colours} colours"


def check_archive_pages(chromium, zarnsd, card, work):
    """The card archived as float32 and as Steim-2: each page shows its ten channel-days; the
    dead channel is flagged flat where the day files keep counts, and not where they keep host
    values alone (flatness is judged on counts)."""
    for encoding, flat in (("float32", False), ("steim2", True)):
        root = os.path.join(work, f"sds-{encoding}")
        run(zarnsd, "archive", card, "-o", root, "--network", "ZN", "--encoding", encoding)
        page = os.path.join(work, f"archive-{encoding}.html")
        run(zarnsd, "report", root, "-o", page)
        quality = rows_of(dump_dom(chromium, page, work), "quality")
        assert len(quality) == 10, f"{encoding}: {len(quality)} channel-days"
        dead = [classes for classes, cells in quality if cells[0].startswith("ZN.150.")]
        assert len(dead) == 5 and all(("flat" in c) == flat for c in dead), (encoding, dead)


def near(pixel, colour, within=40):
    return all(abs(a - b) <= within for a, b in zip(pixel, colour))


def columns_with(pixels, top, bottom, left, right, colour):
    return {x - left for y in range(top, bottom) for x in range(left, right)
            if near(pixels[y][x], colour)}


def check_day_plot(chromium, zarnsd, card, work):
    folder = os.path.join(work, "dayplots")
    width = 480
    run(zarnsd, "dayplot", card, "-o", folder, "--width", str(width))
    names = sorted(os.listdir(folder))
    assert len(names) == 10 and "I201-C1-2026-01-01.svg" in names, names
    svg = os.path.join(folder, "I201-C1-2026-01-01.svg")
    root = ElementTree.parse(svg).getroot()
    labels = [t.text for t in root.iter(SVG + "text")][1:]
    assert labels == [f"{h:02d}:00" for h in range(24)], labels
    png = os.path.join(work, "dayplot.png")
    render(chromium, svg, png, int(root.get("width")), int(root.get("height")), work)
    pixels = decode_png(png)
    for hour in range(24):
        top = TOP + hour * LINE
        band = (top + 1, top + LINE - 1)
        red = columns_with(pixels, *band, LEFT, LEFT + width, RED)
        drawn = columns_with(pixels, *band, LEFT, LEFT + width, TRACE) | red
        if hour == CLIPPED_HOUR:
            assert len(red) > width * 0.9, f"03:00: {len(red)} red columns"
        else:
            assert not red, f"{hour:02d}:00 has {len(red)} red columns"
        if hour in LIVE_HOURS:
            assert len(drawn) > width * 0.95, f"{hour:02d}:00: {len(drawn)} columns drawn"
        else:
            assert not drawn, f"{hour:02d}:00 should be blank, {len(drawn)} columns drawn"


def check_envelope(chromium, zarnsd, card, work):
    svg = os.path.join(work, "envelope.svg")
    hours = max(LIVE_HOURS) + 1  # a card's envelope spans its data: 00:00 to 09:00
    width = 100 * hours
    run(zarnsd, "envelope", card, "-o", svg, "--width", str(width))
    root = ElementTree.parse(svg).getroot()
    rows = [t.text for t in root.iter(SVG + "text")][1:11]
    assert rows[0] == "150 ch1 UD" and rows[5] == "201 ch1 UD", rows
    png = os.path.join(work, "envelope.png")
    render(chromium, svg, png, int(root.get("width")), int(root.get("height")), work)
    pixels = decode_png(png)
    per_hour = width // hours
    top = TOP + 5 * ROW
    red = columns_with(pixels, top + 1, top + ROW - 6, LEFT, LEFT + width, RED)
    marked = {x // per_hour for x in red}
    assert marked == {CLIPPED_HOUR}, f"clipped marks in hours {sorted(marked)}"
    grey = columns_with(pixels, top + ROW - 5, top + ROW - 1, LEFT, LEFT + width, GAP_GREY)
    inside = lambda hour: set(range(hour * per_hour + 1, (hour + 1) * per_hour - 1))
    assert inside(6) <= grey, "the missing hour is not marked a gap"
    for hour in LIVE_HOURS:
        assert not (inside(hour) & grey), f"{hour:02d}:00 marked a gap"
    trace = columns_with(pixels, top + 5, top + ROW - 6, LEFT, LEFT + width, TRACE)
    assert not (inside(6) & trace), "samples drawn in the missing hour"


def main():
    zarnsd = sys.argv[1]
    chromium = shutil.which("chromium")
    if chromium is None:
        print("chromium not found: the report page check is skipped")
        return SKIPPED
    with tempfile.TemporaryDirectory() as work:
        card = os.path.join(work, "card")
        recordings = plant_card(zarnsd, card)
        check_page(chromium, zarnsd, card, work, recordings)
        if "--with-archive" in sys.argv[2:]:
            check_archive_pages(chromium, zarnsd, card, work)
        check_day_plot(chromium, zarnsd, card, work)
        check_envelope(chromium, zarnsd, card, work)
    print("report page, day plot and envelope checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
