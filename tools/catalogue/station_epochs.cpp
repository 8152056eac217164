/*
 * Turns a list of channel recordings into networks, stations and channel epochs. The recordings
 * are sorted by stream and time, cut into runs of equal stream, rate, scale and gain, and each run
 * is cut again where a confirmed position leaves the epoch's place. The epochs are then grouped by
 * network and station code, and the time spans widen from channel to station to network. The runs
 * hold pointers into the sorted vector, so it must not change while they are in use.
 */
#include "station_epochs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace zarn::catalogue {
namespace {

constexpr double kMetresPerDegree = 111195.0;  // on a sphere of the Earth's mean radius

// A total order on floats, NaN included: by their bits.
std::uint32_t bitsOf(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// Stream and start time lead, which puts each stream's recordings together in time order. The
// remaining fields break ties, down to the name, so that the input order cannot show in the
// result. Bits stand in for floating-point values because a NaN would break the strict order
// std::sort needs.
auto orderKey(const ChannelRecording& r) {
  return std::tuple(r.stream, r.span.first, r.span.last, std::bit_cast<std::uint64_t>(r.rate),
                    bitsOf(r.scale), bitsOf(r.gain), bitsOf(r.position.latitude),
                    bitsOf(r.position.longitude), bitsOf(r.position.elevation), r.name);
}

// Compares bits, so a NaN scale equals the same NaN in the next recording and does not start a run
// at each one.
bool sameProperties(const ChannelRecording& a, const ChannelRecording& b) {
  return a.stream == b.stream &&
         std::bit_cast<std::uint64_t>(a.rate) == std::bit_cast<std::uint64_t>(b.rate) &&
         bitsOf(a.scale) == bitsOf(b.scale) && bitsOf(a.gain) == bitsOf(b.gain);
}

// The lower median, so that it is a value some recording gave.
float medianOf(std::vector<float> values) {
  // Needs at least one value and no NaN; medianPosition turns away the empty list, and the
  // positions collected have passed positionCounts. Of four values the index is (4 - 1) / 2 = 1,
  // the second smallest.
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

std::optional<Position> medianPosition(const std::vector<Position>& positions) {
  if (positions.empty()) {
    return std::nullopt;
  }
  std::vector<float> latitudes, longitudes, elevations;
  for (const Position& p : positions) {
    latitudes.push_back(p.latitude);
    longitudes.push_back(p.longitude);
    elevations.push_back(p.elevation);
  }
  return Position{medianOf(latitudes), medianOf(longitudes), medianOf(elevations)};
}

// How many recordings with a position, either side, may confirm one: two, so that a
// position right after an outlier is still confirmed by the one before the outlier.
constexpr std::size_t kConfirmingNeighbours = 2;

// Which recordings of a run of equal properties have a position that counts and that a
// neighbour confirms; all that count when none is confirmed.
std::vector<bool> confirmedPositions(const std::vector<const ChannelRecording*>& run) {
  // Indices into the run of the recordings whose position counts. Neighbours are taken from this
  // list, so recordings without a usable position do not use up the window.
  std::vector<std::size_t> counting;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (positionCounts(run[i]->position)) {
      counting.push_back(i);
    }
  }
  std::vector<bool> confirmed(run.size(), false);
  bool any = false;
  for (std::size_t k = 0; k < counting.size(); ++k) {
    const Position& here = run[counting[k]]->position;
    bool near = false;
    // The window is cut off at both ends of the list: k = 1 starts at 0, k = 3 looks at 1 to 5.
    // For places A, B, A the last A is confirmed by the first, two steps back, while B stays
    // unconfirmed.
    for (std::size_t other = k > kConfirmingNeighbours ? k - kConfirmingNeighbours : 0;
         other <= k + kConfirmingNeighbours && other < counting.size(); ++other) {
      near = near || (other != k && samePlace(run[counting[other]]->position, here));
    }
    confirmed[counting[k]] = near;
    any = any || near;
  }
  // A lone recording has no neighbour, for instance; its position is still used.
  if (!any) {
    for (const std::size_t i : counting) {
      confirmed[i] = true;
    }
  }
  return confirmed;
}

struct EpochBuilder {
  ChannelEpoch epoch;
  std::vector<Position> positions;
  // Stays fixed while the epoch grows, so a slow drift still ends it: with steps of 30 m in one
  // direction, the third position is 60 m from the anchor and starts a new epoch.
  std::optional<Position> anchor;  // the first confirmed position: where the epoch stands
};

ChannelEpoch finished(EpochBuilder& builder) {
  builder.epoch.position = medianPosition(builder.positions);
  return builder.epoch;
}

EpochBuilder startEpoch(const ChannelRecording& first) {
  return {{first.stream, first.name, first.rate, first.scale, first.gain, std::nullopt,
           first.span.first, first.span.last},
          {},
          std::nullopt};
}

// The epochs of one run of recordings of equal codes, rate, scale and gain, in time order.
void epochsOfRun(const std::vector<const ChannelRecording*>& run, std::vector<ChannelEpoch>& into) {
  // Needs a run that is not empty. Each recording widens the epoch open at its turn, but only
  // confirmed positions can split the epoch or enter its median; an unconfirmed one just adds its
  // time span.
  const std::vector<bool> confirmed = confirmedPositions(run);
  EpochBuilder builder = startEpoch(*run.front());
  for (std::size_t i = 0; i < run.size(); ++i) {
    const ChannelRecording& recording = *run[i];
    if (confirmed[i]) {
      if (builder.anchor && !samePlace(*builder.anchor, recording.position)) {
        into.push_back(finished(builder));
        builder = startEpoch(recording);
      }
      if (!builder.anchor) {
        builder.anchor = recording.position;
      }
      builder.positions.push_back(recording.position);
    }
    builder.epoch.start = std::min(builder.epoch.start, recording.span.first);
    // The order is by first sample, so an earlier recording may end later than this one; the
    // maximum keeps its end.
    builder.epoch.end = std::max(builder.epoch.end, recording.span.last);
  }
  into.push_back(finished(builder));
}

std::vector<ChannelEpoch> channelEpochs(std::vector<ChannelRecording>& recordings) {
  std::sort(recordings.begin(), recordings.end(),
            [](const ChannelRecording& a, const ChannelRecording& b) {
              return orderKey(a) < orderKey(b);
            });
  std::vector<ChannelEpoch> epochs;
  std::vector<const ChannelRecording*> run;
  for (const ChannelRecording& recording : recordings) {
    // Comparing with the previous recording alone keeps runs contiguous in time: a gain going from
    // 1 to 2 and back to 1 gives three runs, not two.
    if (!run.empty() && !sameProperties(*run.back(), recording)) {
      epochsOfRun(run, epochs);
      run.clear();
    }
    run.push_back(&recording);
  }
  if (!run.empty()) {
    epochsOfRun(run, epochs);
  }
  return epochs;
}

StationEpochs stationOf(std::vector<ChannelEpoch> channels) {
  StationEpochs station{channels.front().stream.network,
                        channels.front().stream.station,
                        channels.front().start,
                        channels.front().end,
                        std::nullopt,
                        {}};
  const ChannelEpoch* latest = nullptr;
  for (const ChannelEpoch& channel : channels) {
    station.start = std::min(station.start, channel.start);
    station.end = std::max(station.end, channel.end);
    // Channels without a position are passed over, however late they end. On equal ends the first
    // in the list stays.
    if (channel.position && (latest == nullptr || channel.end > latest->end)) {
      latest = &channel;
    }
  }
  if (latest != nullptr) {
    station.position = latest->position;
  }
  station.channels = std::move(channels);
  return station;
}

}  // namespace

bool positionCounts(const Position& p) {
  // Only both coordinates at zero rule a position out: latitude 0 with longitude 30 counts.
  return std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::isfinite(p.elevation) &&
         std::fabs(p.latitude) <= 90.0f && std::fabs(p.longitude) <= 180.0f &&
         !(p.latitude == 0.0f && p.longitude == 0.0f);
}

// Not transitive: two positions can each be within the limit of a third and yet lie farther apart
// than it. Northward, 0.0004 degrees is about 44 m and the same place, 0.0005 about 56 m and
// another.
bool samePlace(const Position& a, const Position& b) {
  const double north = (double{a.latitude} - double{b.latitude}) * kMetresPerDegree;
  double eastDegrees = std::fabs(double{a.longitude} - double{b.longitude});
  // Longitudes 179.9999 and -179.9999 differ by 359.9998 degrees, which becomes 0.0002.
  eastDegrees = std::min(eastDegrees, 360.0 - eastDegrees);  // across the date line
  // Degrees of longitude shrink with latitude, so the east distance is scaled by the cosine of the
  // mean latitude, in radians: at 60 degrees it is halved.
  const double middle = (double{a.latitude} + double{b.latitude}) / 2 * std::numbers::pi / 180;
  const double east = eastDegrees * kMetresPerDegree * std::cos(middle);
  return std::hypot(north, east) <= kSamePlaceMetres &&
         std::fabs(double{a.elevation} - double{b.elevation}) <= kSamePlaceMetres;
}

std::vector<NetworkEpochs> stationEpochs(std::vector<ChannelRecording> recordings) {
  std::map<std::pair<std::string, std::string>, std::vector<ChannelEpoch>> byStation;
  for (ChannelEpoch& epoch : channelEpochs(recordings)) {
    byStation[{epoch.stream.network, epoch.stream.station}].push_back(std::move(epoch));
  }
  std::vector<NetworkEpochs> networks;
  for (auto& [codes, channels] : byStation) {
    StationEpochs station = stationOf(std::move(channels));
    // The map is ordered by network, then station, so a network's stations come one after another
    // and looking at the last network is enough.
    if (networks.empty() || networks.back().network != station.network) {
      networks.push_back({station.network, station.start, station.end, {}});
    }
    NetworkEpochs& network = networks.back();
    network.start = std::min(network.start, station.start);
    network.end = std::max(network.end, station.end);
    network.stations.push_back(std::move(station));
  }
  return networks;
}

}  // namespace zarn::catalogue
