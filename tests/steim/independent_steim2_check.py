#!/usr/bin/env python3
"""Our Steim-2 frames read by the project's own outside reader of miniSEED, the Steim-2
decoder of tests/zarnsd/independent_mseed_check.py (written from the byte layout, without
libmseed): every case's frames, record by record, must decode into exactly its counts, and
each record must end at its reverse integration constant.

Usage: independent_steim2_check.py <write_steim2_frames> <independent_mseed_check.py>"""
import importlib.util
import os
import struct
import subprocess
import sys
import tempfile


def load_reader(path):
    found = importlib.util.spec_from_file_location("independent_mseed_check", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def decoded(reader, frames_path):
    data = open(frames_path, "rb").read()
    samples, at = [], 0
    while at < len(data):
        count, length = struct.unpack_from("<II", data, at)
        words = struct.unpack_from(f">{length // 4}I", data, at + 8)
        samples += reader.steim2(words, count)
        at += 8 + length
    return samples


def main():
    writer, reader_path = sys.argv[1], sys.argv[2]
    reader = load_reader(reader_path)
    failed = 0
    with tempfile.TemporaryDirectory() as directory:
        subprocess.run([writer, directory], check=True)
        names = sorted(n[:-len(".counts")] for n in os.listdir(directory) if n.endswith(".counts"))
        assert names, "the writer wrote no case"
        for name in names:
            raw = open(os.path.join(directory, name + ".counts"), "rb").read()
            counts = list(struct.unpack(f"<{len(raw) // 4}i", raw))
            try:
                samples = decoded(reader, os.path.join(directory, name + ".frames"))
            except AssertionError as error:
                print(f"{name}: {error}")
                failed = 1
                continue
            if samples != counts:
                first = next((i for i, (a, b) in enumerate(zip(samples, counts)) if a != b),
                             min(len(samples), len(counts)))
                print(f"{name}: sample {first} differs ({len(samples)} decoded, {len(counts)} packed)")
                failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
