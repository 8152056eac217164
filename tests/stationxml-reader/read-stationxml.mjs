// Reads a StationXML file with seisplotjs, a reader written outside this project, and prints
// what it understood as JSON: every network, station and channel with its codes, dates,
// position, orientation, rate and instrument sensitivity. Exits 1 with the reader's message
// when it refuses the document, 2 when the command line is wrong.
//
// Usage: node read-stationxml.mjs FILE
import { readFileSync } from "node:fs";
import * as xmldom from "@xmldom/xmldom";

// seisplotjs is written for a browser: it tests nodes against the global Element and walks
// ParentNode's element-child members, which Node has no DOM for and xmldom does not define.
// The three getters below are those members as the DOM standard defines them.
function elementChildren(node) {
  return Array.from(node.childNodes).filter((child) => child.nodeType === child.ELEMENT_NODE);
}
for (const kind of [xmldom.Element, xmldom.Document, xmldom.DocumentFragment]) {
  for (const [name, get] of Object.entries({
    children() {
      return elementChildren(this);
    },
    firstElementChild() {
      return elementChildren(this)[0] ?? null;
    },
    childElementCount() {
      return elementChildren(this).length;
    },
  })) {
    if (!(name in kind.prototype)) {
      Object.defineProperty(kind.prototype, name, { get, configurable: true });
    }
  }
}
globalThis.DOMParser ??= xmldom.DOMParser;
globalThis.Element ??= xmldom.Element;
globalThis.Document ??= xmldom.Document;
globalThis.Node ??= xmldom.Node;
// Its bundle also defines a debugging custom element while it loads; reading StationXML never
// creates one, so an element class and a registry that keeps nothing are enough.
globalThis.HTMLDivElement ??= class HTMLDivElement {};
globalThis.customElements ??= { define() {}, get() {} };

const { stationxml } = await import("seisplotjs");

class Refusal extends Error {}

// An XML error of any level stops the parse: a document the parser had to repair is not the
// one that was written.
function parseXml(text) {
  let problem = null;
  const parser = new DOMParser({
    onError(level, message) {
      problem ??= `${level}: ${message}`;
      throw new Refusal(problem);
    },
  });
  let document;
  try {
    document = parser.parseFromString(text, "text/xml");
  } catch (error) {
    throw new Refusal(`not well-formed XML (${problem ?? error.message})`);
  }
  const root = document.documentElement;
  if (!root || root.localName !== "FDSNStationXML" || root.namespaceURI !== stationxml.STAML_NS) {
    const found = root ? `{${root.namespaceURI ?? ""}}${root.localName}` : "nothing";
    throw new Refusal(`the root element is ${found}, not FDSNStationXML in ${stationxml.STAML_NS}`);
  }
  return document;
}

// luxon, under seisplotjs, reads a date it cannot parse as an invalid date instead of failing.
function dateText(date, what) {
  if (date === null || date === undefined) {
    return null;
  }
  if (!date.isValid) {
    throw new Refusal(`${what}: the date is not one seisplotjs can read (${date.invalidExplanation})`);
  }
  return date.toISO();
}

function dates(item, what) {
  return {
    startDate: dateText(item.startDate, `${what} startDate`),
    endDate: dateText(item.endDate, `${what} endDate`),
  };
}

function sensitivityOf(response) {
  const sensitivity = response?.instrumentSensitivity;
  if (!sensitivity) {
    return null;
  }
  return {
    value: sensitivity.sensitivity,
    frequency: sensitivity.frequency,
    inputUnits: sensitivity.inputUnits,
    outputUnits: sensitivity.outputUnits,
  };
}

// A stage of nothing but a gain carries no units of its own.
function stageOf(stage) {
  return {
    gain: { value: stage.gain.value, frequency: stage.gain.frequency },
    inputUnits: stage.filter?.inputUnits ?? null,
    outputUnits: stage.filter?.outputUnits ?? null,
  };
}

function channelOf(channel, what) {
  return {
    code: channel.channelCode,
    locationCode: channel.locationCode,
    ...dates(channel, what),
    latitude: channel.latitude,
    longitude: channel.longitude,
    elevation: channel.elevation,
    depth: channel.depth,
    azimuth: channel.azimuth,
    dip: channel.dip,
    sampleRate: channel.sampleRate,
    sensitivity: sensitivityOf(channel.response),
    stages: (channel.response?.stages ?? []).map(stageOf),
  };
}

function stationOf(station, what) {
  return {
    code: station.stationCode,
    ...dates(station, what),
    latitude: station.latitude,
    longitude: station.longitude,
    elevation: station.elevation,
    channels: station.channels.map((channel) =>
      channelOf(channel, `${what}.${channel.locationCode}.${channel.channelCode}`),
    ),
  };
}

function networkOf(network) {
  return {
    code: network.networkCode,
    ...dates(network, network.networkCode),
    stations: network.stations.map((station) =>
      stationOf(station, `${network.networkCode}.${station.stationCode}`),
    ),
  };
}

function main(args) {
  if (args.length !== 1) {
    process.stderr.write("usage: read-stationxml.mjs FILE\n");
    return 2;
  }
  const [path] = args;
  let text;
  try {
    text = readFileSync(path, "utf8");
  } catch (error) {
    process.stderr.write(`read-stationxml: cannot read ${path}: ${error.message}\n`);
    return 1;
  }
  try {
    const networks = stationxml.parseStationXml(parseXml(text)).map(networkOf);
    process.stdout.write(JSON.stringify({ networks }, null, 2) + "\n");
    return 0;
  } catch (error) {
    const who = error instanceof Refusal ? "read-stationxml:" : "read-stationxml: seisplotjs refuses";
    process.stderr.write(`${who} ${path}: ${error.message}\n`);
    return 1;
  }
}

process.exitCode = main(process.argv.slice(2));
