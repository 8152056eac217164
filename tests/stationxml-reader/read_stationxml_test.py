#!/usr/bin/env python3
"""The outside StationXML reader (read-stationxml.mjs over seisplotjs) on hand-written
documents: every value it prints, exactly, and the documents it refuses, with its message,
nothing on stdout and status 1. The schema check runs beside it, to show where the two part.

Environment: STATION_SCHEMA names the StationXML schema (xmllint checks the fixtures)."""

import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
READER = HERE / "read-stationxml.mjs"
FIXTURES = HERE / "fixtures"


def read(path, *extra):
    node = shutil.which("node")
    if node is None:
        raise AssertionError("node is missing: scripts/setup-debian.sh installs it")
    if not (HERE / "node_modules" / "seisplotjs").is_dir():
        raise AssertionError("seisplotjs is not installed: run scripts/setup-npm.sh")
    return subprocess.run([node, str(READER), *map(str, [path, *extra])], capture_output=True,
                          text=True, timeout=60)


def schema_verdict(path):
    schema = os.environ.get("STATION_SCHEMA")
    if not schema:
        raise AssertionError("STATION_SCHEMA names no schema")
    return subprocess.run(["xmllint", "--noout", "--schema", schema, str(path)],
                          capture_output=True, text=True).returncode


def position(latitude, longitude, elevation):
    return {"latitude": latitude, "longitude": longitude, "elevation": elevation}


COMPLETE = {"networks": [{
    "code": "XZ", "startDate": "2024-03-01T08:15:00.000Z",
    "endDate": "2024-03-03T12:00:00.996Z",
    "stations": [{
        "code": "ZARN1", "startDate": "2024-03-01T08:15:00.000Z",
        "endDate": "2024-03-03T12:00:00.996Z", **position(-33.4567, 151.25, 42.5),
        "channels": [
            {"code": "HHZ", "locationCode": "00", "startDate": "2024-03-01T08:15:00.000Z",
             "endDate": "2024-03-03T12:00:00.996Z", **position(-33.4567, 151.25, 42.5),
             "depth": 1.5, "azimuth": 0, "dip": -90, "sampleRate": 250,
             "sensitivity": {"value": 2000, "frequency": 1, "inputUnits": "mV",
                             "outputUnits": "count"},
             "stages": []},
            # seisplotjs keeps dates to the millisecond; no end date is an open epoch.
            {"code": "HHE", "locationCode": "", "startDate": "2024-03-02T00:00:00.123Z",
             "endDate": None, **position(-33.4568, 151.2501, 41),
             "depth": 0, "azimuth": 90, "dip": 0, "sampleRate": 4321.123,
             "sensitivity": None, "stages": []},
        ],
    }],
}]}

IN_STAGES = {"networks": [{
    "code": "XZ", "startDate": "2024-03-01T08:15:00.000Z", "endDate": None,
    "stations": [{
        "code": "ZARN2", "startDate": "2024-03-01T08:15:00.000Z", "endDate": None,
        **position(47.25, -8.5, 512),
        "channels": [{
            "code": "HHN", "locationCode": "10", "startDate": "2024-03-01T08:15:00.000Z",
            "endDate": None, **position(47.25, -8.5, 512),
            "depth": 0, "azimuth": 0, "dip": 0, "sampleRate": 100,
            "sensitivity": {"value": 335544000, "frequency": 1, "inputUnits": "m/s",
                            "outputUnits": "count"},
            "stages": [
                {"gain": {"value": 800, "frequency": 1}, "inputUnits": "m/s",
                 "outputUnits": "V"},
                {"gain": {"value": 419430, "frequency": 1}, "inputUnits": "V",
                 "outputUnits": "count"},
            ],
        }],
    }],
}]}


class ReadsWhatIsWritten(unittest.TestCase):
    def test_every_value_of_valid_documents(self):
        for name, expected in [("complete.xml", COMPLETE),
                               ("sensitivity-in-stages.xml", IN_STAGES)]:
            with self.subTest(name):
                self.assertEqual(schema_verdict(FIXTURES / name), 0)
                done = read(FIXTURES / name)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertEqual(json.loads(done.stdout), expected)


# (what, fixture, replaced, replacement, the message names): documents the schema check
# alone would let through or that a careless writer could produce.
REFUSED = [
    ("a network without startDate, which the schema allows", "network-without-dates.xml",
     None, None, "XZ Attribute startDate not found"),
    ("a station without startDate", "complete.xml",
     '<Station code="ZARN1" startDate="2024-03-01T08:15:00Z"', '<Station code="ZARN1"',
     "ZARN1 Attribute startDate not found"),
    ("a date no reader can place", "complete.xml",
     "2024-03-02T00:00:00.123456Z", "2024-03-32T00:00:00Z",
     "XZ.ZARN1..HHE startDate: the date is not one seisplotjs can read"),
    ("a location code of one character", "complete.xml",
     'locationCode="00"', 'locationCode="0"', "locationCode must be 2 chars, or empty"),
    ("a sensitivity without its frequency", "complete.xml",
     "<Frequency>1</Frequency>", "", "Not all elements of Sensitivity exist"),
    ("another namespace, in which it would find no network at all", "complete.xml",
     "http://www.fdsn.org/xml/station/1", "http://www.fdsn.org/xml/station/2",
     "the root element is {http://www.fdsn.org/xml/station/2}FDSNStationXML"),
    ("a document cut short", "complete.xml", "</FDSNStationXML>", "",
     "not well-formed XML"),
]


class RefusesWhatItCannotRead(unittest.TestCase):
    def test_each_refusal_names_what_it_refuses(self):
        with tempfile.TemporaryDirectory() as folder:
            for what, fixture, replaced, replacement, message in REFUSED:
                with self.subTest(what):
                    text = (FIXTURES / fixture).read_text()
                    if replaced is not None:
                        self.assertIn(replaced, text)
                        text = text.replace(replaced, replacement, 1)
                    path = pathlib.Path(folder) / "case.xml"
                    path.write_text(text)
                    done = read(path)
                    self.assertEqual((done.returncode, done.stdout), (1, ""))
                    self.assertIn(message, done.stderr)
                    self.assertIn(str(path), done.stderr)

    def test_the_schema_allows_a_network_without_dates(self):
        self.assertEqual(schema_verdict(FIXTURES / "network-without-dates.xml"), 0)

    def test_a_missing_file_and_a_wrong_command_line(self):
        done = read(FIXTURES / "absent.xml")
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertIn("cannot read", done.stderr)
        done = read(FIXTURES / "complete.xml", "extra")
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertIn("usage:", done.stderr)


if __name__ == "__main__":
    unittest.main()
