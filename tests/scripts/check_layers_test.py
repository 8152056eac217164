#!/usr/bin/env python3
"""The include-layer check over small planted trees: it passes a tree whose includes point
down and names each include that points up, sideways, out of the core or into tests."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

GOOD_TREE = {
    "src/bytes/codec.h": "",
    "src/platform/file_input.h": "",
    "src/sdfile/zarn02_head.h": '#include "bytes/codec.h"\n',
    "src/tsheader/time_series_header.h": '#include "bytes/codec.h"\n',
    "src/host/kob_host.h": '#include "platform/file_input.h"\n',
    "src/import/import_file.h": '#include "sdfile/zarn02_head.h"\n#include "host/kob_host.h"\n',
    "src/plugin/exports.h": '#include "import/import_file.h"\n',
    "tools/sdwriter/sd_writer.h": "",
    "tools/common/time.h": "",
    "tools/card/sd_recording.h": '#include "common/time.h"\n#include "import/import_file.h"\n',
    "tools/steim/steim2_frames.h": "",
    "tools/seed/mseed_records.h": '#include "common/time.h"\n',
    "tools/seed/mseed_records.cpp": '#include "seed/mseed_records.h"\n#include "steim/steim2_frames.h"\n',
    "tools/zarnsd/gen.h": '#include "sd_writer.h"\n#include "card/sd_recording.h"\n',
    "tools/zarnsd/export/export.h": '#include "seed/mseed_records.h"\n#include "zarnsd/gen.h"\n',
    "tools/quality/day_plot.h": "",
    "tools/zarnsd/scan/quality.h": '#include "quality/day_plot.h"\n',
    "tests/support/sd_fixture.h": '#include "sdfile/zarn02_head.h"\n',
}


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for name, text in tree.items():
            path = pathlib.Path(root) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckLayers(unittest.TestCase):
    def test_a_tree_whose_includes_point_down_passes(self):
        self.assertEqual(run(GOOD_TREE), (0, ""))

    def test_each_wrong_include_is_named(self):
        cases = [
            ("up a layer", "src/sdfile/zarn02_head.h", '#include "import/import_file.h"\n'),
            ("sideways", "src/tsheader/time_series_header.h", '#include "sdfile/zarn02_head.h"\n'),
            ("bottom to middle", "src/bytes/codec.h", '#include "host/kob_host.h"\n'),
            ("out of the core", "src/host/kob_host.h", '#include "sd_fixture.h"\n'),
            ("a folder outside the layers", "src/extra/x.h", '#include "bytes/codec.h"\n'),
            ("a tool into tests", "tools/zarnsd/gen.h", '#include "../../tests/support/sd_fixture.h"\n'),
            ("the writer into the core", "tools/sdwriter/sd_writer.h", '#include "bytes/codec.h"\n'),
            ("the base into the card library", "tools/common/time.h", '#include "card/sd_recording.h"\n'),
            ("the base into the program", "tools/common/time.h", '#include "zarnsd/gen.h"\n'),
            ("the card library into the SEED library", "tools/card/sd_recording.h",
             '#include "seed/mseed_records.h"\n'),
            ("the card library into the program", "tools/card/sd_recording.h", '#include "zarnsd/gen.h"\n'),
            ("the SEED library into the card library", "tools/seed/mseed_records.h",
             '#include "card/sd_recording.h"\n'),
            ("the SEED library into the core", "tools/seed/mseed_records.h", '#include "bytes/codec.h"\n'),
            ("the SEED library beside its includer", "tools/seed/mseed_records.h", '#include "../card/sd_recording.h"\n'),
            ("the program into the core", "tools/zarnsd/export/export.h", '#include "sdfile/zarn02_head.h"\n'),
            ("the Steim-2 library into the SEED library", "tools/steim/steim2_frames.h",
             '#include "seed/mseed_records.h"\n'),
            ("the quality library into the base", "tools/quality/day_plot.h", '#include "common/time.h"\n'),
        ]
        for what, name, text in cases:
            with self.subTest(what):
                code, errors = run({**GOOD_TREE, name: GOOD_TREE.get(name, "") + text})
                self.assertEqual(code, 1)
                self.assertIn(name, errors)


if __name__ == "__main__":
    unittest.main()
