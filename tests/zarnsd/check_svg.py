#!/usr/bin/env python3
"""zarnsd plot output parsed as XML: an SVG root, five channel groups each with its name
and one non-empty trace, on generated recordings of several shapes."""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"


def run(zarnsd, *arguments):
    done = subprocess.run([zarnsd, *arguments], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"zarnsd {' '.join(arguments)} failed: {done.stderr}")


def check(path, names, expect_points):
    root = ElementTree.parse(path).getroot()
    assert root.tag == SVG + "svg", root.tag
    groups = [g for g in root.iter(SVG + "g") if g.get("class") == "channel"]
    assert len(groups) == 5, f"{len(groups)} channel groups"
    for number, (group, name) in enumerate(zip(groups, names), start=1):
        traces = [p for p in group.iter(SVG + "path") if p.get("class") == "trace"]
        assert len(traces) == 1, f"channel {number}: {len(traces)} traces"
        assert bool(traces[0].get("d")) == expect_points, f"channel {number}: trace {traces[0].get('d')!r}"
        labels = [t.text for t in group.iter(SVG + "text") if t.get("class") == "name"]
        assert labels == [f"{number} {name}"], labels


def main():
    zarnsd = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        cases = [
            ("sine", ["--duration", "30", "--rate", "100"], True),
            ("noise", ["--records", "5", "--content", "noise"], True),
            ("empty", ["--records", "0"], False),
        ]
        names = ["U&D", "<NS>", "E\"W", "AUX4", "AUX5"]
        for label, options, expect_points in cases:
            sd = os.path.join(work, label + ".sd")
            svg = os.path.join(work, label + ".svg")
            run(zarnsd, "gen", "-o", sd, "--names", *names, *options)
            run(zarnsd, "plot", sd, "-o", svg, "--width", "400")
            check(svg, names, expect_points)
    print("svg checks passed")


if __name__ == "__main__":
    main()
