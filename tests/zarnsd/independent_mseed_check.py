#!/usr/bin/env python3
"""zarnsd's miniSEED read back without libmseed, as an outside reader would: the SD
recordings and the records are decoded here from their byte layouts, and every sample, every
record's start (to the microsecond, from the trace's first sample), its sequence number, codes,
length, quality and flags are compared with what the recordings hold. Covers export -f mseed
in both encodings and archive's day files split at midnight."""
import os
import struct
import subprocess
import sys
import tempfile
from datetime import datetime, timedelta, timezone
from fractions import Fraction

EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)
US = 1000000
CHANNELS = ["EHZ", "EHN", "EHE", "EH4", "EH5"]


def float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Recording:
    """The SD file: a 1024-byte header, then 15-byte records of five signed 24-bit samples."""

    def __init__(self, path):
        data = open(path, "rb").read()
        self.rate, self.start = struct.unpack_from("<fi", data, 8)
        self.scales = struct.unpack_from("<5f", data, 16)
        instrument = struct.unpack_from("<h", data, 60)[0]
        self.instrument = instrument if instrument > 0 else 100
        lead = self.instrument
        while lead >= 10:
            lead //= 10
        offset = 1025 if lead == 1 else 1024
        count = (len(data) - offset) // 15
        self.counts = [[], [], [], [], []]
        for k in range(count):
            for c in range(5):
                p = offset + 15 * k + 3 * c
                s = int.from_bytes(data[p:p + 3], "little", signed=True)
                self.counts[c].append(s)

    def float_bits(self, c):
        # What the host receives: (s x 256 as float32) x (scale x 3.90625 as float32), rounded
        # once (the product of two float32 is exact in a double).
        g = float32(self.scales[c] * 3.90625)
        return [struct.unpack("<I", struct.pack("<f", g * (s * 256)))[0] for s in self.counts[c]]


def steim2(words, nsamples):
    """Steim-2 frames: differences by the 2-bit codes of each frame's first word, X0 and Xn
    in the first frame; the samples integrate from X0 and must end at Xn."""
    def signed(v, bits):
        return v - (1 << bits) if v >> (bits - 1) & 1 else v

    layouts = {(2, 1): (1, 30), (2, 2): (2, 15), (2, 3): (3, 10),
               (3, 0): (5, 6), (3, 1): (6, 5), (3, 2): (7, 4)}
    diffs = []
    x0 = xn = None
    for f in range(len(words) // 16):
        for i in range(1, 16):
            w = words[16 * f + i]
            code = words[16 * f] >> (30 - 2 * i) & 3
            if f == 0 and i in (1, 2):
                x0, xn = (signed(w, 32), xn) if i == 1 else (x0, signed(w, 32))
            elif code == 1:
                diffs += [signed(w >> (24 - 8 * j) & 0xFF, 8) for j in range(4)]
            elif code in (2, 3):
                n, bits = layouts[(code, w >> 30)]
                diffs += [signed(w >> (bits * (n - 1 - j)) & ((1 << bits) - 1), bits)
                          for j in range(n)]
    samples = [x0]
    for d in diffs[1:nsamples]:
        samples.append(samples[-1] + d)
    assert samples[-1] == xn, f"reverse integration: last {samples[-1]}, Xn {xn}"
    return samples


def records(path):
    """Every record of a file: the 48-byte fixed header, blockettes 1000, 100 and 1001."""
    data = open(path, "rb").read()
    assert len(data) % 4096 == 0, f"{path}: {len(data)} bytes"
    for at in range(0, len(data), 4096):
        rec = data[at:at + 4096]
        (year, day, hour, minute, second, _, fract, nsamp, factor, multiplier, activity, io,
         quality_flags, nblockettes, correction, begin, blockette) = struct.unpack_from(
            ">HHBBBBHHhhBBBBiHH", rec, 20)
        found = {}
        while blockette:
            kind, following = struct.unpack_from(">HH", rec, blockette)
            found[kind] = blockette
            assert following == 0 or following > blockette, "blockettes run backwards"
            blockette = following
        assert sorted(found) == [100, 1000, 1001] and nblockettes == 3, found
        encoding, order, length = struct.unpack_from(">BBB", rec, found[1000] + 4)
        assert (order, length) == (1, 12), (order, length)
        assert (activity, io, quality_flags, correction) == (0, 0, 0, 0)
        assert factor != 0 and multiplier != 0
        microseconds = struct.unpack_from(">b", rec, found[1001] + 5)[0]
        days = (datetime(year, 1, 1, tzinfo=timezone.utc) - EPOCH).days + day - 1
        start = (days * 86400 + hour * 3600 + minute * 60 + second) * US + fract * 100
        if encoding == 4:
            samples = list(struct.unpack_from(f">{nsamp}I", rec, begin))
        else:
            assert encoding == 11, encoding
            samples = steim2(struct.unpack_from(f">{(4096 - begin) // 4}I", rec, begin), nsamp)
        yield dict(sequence=rec[0:6].decode(), quality=rec[6:8].decode(),
                   codes=(rec[18:20].decode(), rec[8:13].decode(), rec[13:15].decode(),
                          rec[15:18].decode()),
                   start=start + microseconds,
                   rate=struct.unpack_from(">f", rec, found[100] + 4)[0], encoding=encoding,
                   samples=samples)


def sample_time(start, k, rate):
    """start (whole seconds) + k / rate, to the nearest microsecond, exactly."""
    t = Fraction(start * US) + Fraction(k * US) / Fraction(rate)
    return int(t + Fraction(1, 2)) if t >= 0 else -int(-t + Fraction(1, 2))


def check_stream(files, rec, channel, steim, station, day_split):
    """The records of one channel, over `files` in order, against the recording `rec`."""
    want = rec.counts[channel] if steim else rec.float_bits(channel)
    k = 0
    for path in files:
        mine = [r for r in records(path) if r["codes"][3] == CHANNELS[channel]]
        for number, r in enumerate(mine, start=1):
            where = f"{os.path.basename(path)} record {number}"
            assert r["codes"] == ("ZN", station.ljust(5), "00", CHANNELS[channel]), where
            assert r["sequence"] == f"{number:06d}" and r["quality"] == "D ", where
            assert r["encoding"] == (11 if steim else 4) and r["rate"] == rec.rate, where
            expected = sample_time(rec.start, k, rec.rate)
            assert r["start"] == expected, f"{where}: starts {r['start']}, not {expected}"
            n = len(r["samples"])
            assert r["samples"] == want[k:k + n], f"{where}: samples from {k} differ"
            if day_split:
                last = sample_time(rec.start, k + n - 1, rec.rate)
                assert expected // (86400 * US) == last // (86400 * US), f"{where} crosses midnight"
                name_day = datetime.strptime(path[-8:], "%Y.%j").replace(tzinfo=timezone.utc)
                assert EPOCH + timedelta(microseconds=expected) - name_day < timedelta(days=1)
            k += n
    assert k == len(want), f"channel {channel}: {k} samples of {len(want)}"


def run(zarnsd, *arguments):
    done = subprocess.run([zarnsd, *arguments], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"zarnsd {' '.join(arguments)} failed: {done.stderr}")


def main():
    zarnsd = sys.argv[1]
    codes = ["--network", "ZN", "--location", "00", "--channels", *CHANNELS]
    with tempfile.TemporaryDirectory() as work:
        # Rates whose samples fall between microseconds; 24-bit extremes; 2024-02-29 to 03-01
        # and 2024-12-31 to 2025-01-01 at midnight.
        cases = [("a.sd", ["--rate", "4321.123", "--start", "1709251197", "--records", "13001",
                           "--content", "noise", "--amplitude", "8388607", "--instrument", "150",
                           "--trailing-bytes", "7"]),
                 ("b.sd", ["--rate", "33.333", "--start", "1735689000", "--records", "40000",
                           "--content", "sine", "--scale", "0.3", "1e-7", "-2.5", "1e10", "0"])]
        for name, options in cases:
            path = os.path.join(work, name)
            run(zarnsd, "gen", "-o", path, *options)
            rec = Recording(path)
            for encoding in ("float32", "steim2"):
                out = f"{path}.{encoding}.mseed"
                run(zarnsd, "export", path, "-f", "mseed", "-o", out, "--encoding", encoding,
                    "--station", "ST1", *codes)
                by_channel = {}
                for r in records(out):
                    by_channel.setdefault(r["codes"][3], []).append(r)
                assert list(by_channel) == CHANNELS, list(by_channel)
                for c in range(5):
                    check_stream([out], rec, c, encoding == "steim2", "ST1", False)
                root = os.path.join(work, f"sds-{name}-{encoding}")
                card = os.path.join(work, f"card-{name}")
                os.makedirs(card, exist_ok=True)
                if not os.path.exists(os.path.join(card, name)):
                    os.link(path, os.path.join(card, name))
                run(zarnsd, "archive", card, "-o", root, "--encoding", encoding, *codes)
                station = str(rec.instrument)
                for c in range(5):
                    # ROOT/YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DOY, in day order
                    files = sorted((os.path.join(folder, n) for folder, _, names in os.walk(root)
                                    for n in names), key=lambda f: f[-8:])
                    files = [f for f in files
                             if os.path.relpath(f, root).split(os.sep)[1:] ==
                             ["ZN", station, CHANNELS[c] + ".D",
                              f"ZN.{station}.00.{CHANNELS[c]}.D.{f[-8:]}"]]
                    assert len(files) == 2 and all(f[-8:-4] == os.path.relpath(f, root)[:4]
                                                   for f in files), files
                    check_stream(files, rec, c, encoding == "steim2", station, True)
    print("miniSEED read back independently: every sample and record start as the recordings give")


if __name__ == "__main__":
    main()
