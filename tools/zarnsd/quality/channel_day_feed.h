// The samples of cards or of an archive, per channel and UTC day, as the quality figures and
// the day pictures take them: a plan of groups (one instrument's five channels, or one
// archive stream, on one day) and the reading of a group's runs in time order. A card's file
// and an archive's day file are each read once in all, a group's pieces by whichever thread
// works on the group, with memory for one block of samples whatever the span.
//
// Cards: the recordings the inventory finds, as the archive takes them: duplicates are
// skipped (the original is read), suspect ones are taken, recordings without an end time
// are left out with a note; a recording stored before 1970 lies where the host places it.
// Counts are the stored 24-bit samples, values the floats the plug-in's kernels give.
//
// Archives: ROOT/YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DOY day files. A Steim-2 file
// holds counts and no host values; a float32 file holds the host values and no counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "card/card_inventory.h"
#include "quality/sample_runs.h"
#include "seed/mseed_codes.h"

namespace zarn::sdtool {

enum class FeedSource { card, archive };

struct FeedChannel {
  // Cards: the instrument as the host receives it, the channel 1..5 and its name as the
  // host receives it. Archives: the stream's codes, the channel code as the name.
  std::int16_t instrument = 0;
  std::int32_t channel = 0;
  std::string name;
  StreamCodes codes;
};

// Records [firstRecord, firstRecord + records) of a card's recording, those in the day.
struct CardPiece {
  std::size_t recording = 0;  // into ChannelDayFeed::inventory.recordings
  std::int64_t firstRecord = 0;
  std::int64_t records = 0;
};

struct FeedGroup {
  std::int64_t day = 0;               // days since 1970-01-01 (quality's numbering)
  std::vector<FeedChannel> channels;  // cards: five; archives: one
  std::vector<CardPiece> pieces;      // cards, in time order
  std::string dayFile;                // archives
};

struct ChannelDayFeed {
  FeedSource source = FeedSource::card;
  CardInventory inventory;        // cards
  std::vector<FeedGroup> groups;  // by instrument or stream, then day
  // Inputs left out, and what the source lacks, one line each, with the file concerned.
  struct Note {
    std::string file;
    std::string text;
  };
  std::vector<Note> notes;
};

struct CardFeedOptions {
  std::optional<double> toleranceSeconds;  // as InventoryOptions
  unsigned threads = 0;                    // for the inventory's duplicate check; 0: every core
};

// The groups of the recordings found on cards (paths as card_inputs walks them).
ChannelDayFeed cardFeed(const std::vector<std::string>& recordings, const CardFeedOptions& options);
// The same over an inventory already taken (its suspects set apart or not: both are read).
ChannelDayFeed cardFeedOf(CardInventory inventory);

// Whether `path` is an archive's root rather than a card: a folder holding the archive's own
// folder (.zarnsd) or a day file at its place.
bool isArchiveRoot(const std::filesystem::path& path);

// The groups of every day file under `roots`; files that are no day file by name are left
// out with a note. Throws ToolError when a root cannot be searched.
ChannelDayFeed archiveFeed(const std::vector<std::filesystem::path>& roots);

// Receives the runs of a group's channel (an index into FeedGroup::channels), each channel's
// in time order; the spans live until the call returns. A run may reach beyond the day. A
// card's runs hold counts and values one for one; an archive's hold one of them, the other
// span being empty (Steim-2: counts only; float32: values only).
using RunSink = std::function<void(std::size_t channel, const quality::SampleRun& run)>;

// Reads the group's samples once and hands them to `sink`. Throws ToolError, naming the file,
// when a file cannot be read as planned.
void readGroup(const ChannelDayFeed& feed, const FeedGroup& group, const RunSink& sink);

// The same a block at a time: the runs of every channel of the group over the same samples
// (runs[c] for channel c), so that a caller may work on the channels at once; the spans live
// until the call returns.
using BlockRunsSink = std::function<void(std::span<const quality::SampleRun> runs)>;
void readGroupBlocks(const ChannelDayFeed& feed, const FeedGroup& group, const BlockRunsSink& sink);

// How a group's channel is shown: "305 ch2 NS" for a card, "XX.ST01.00.HHZ" for an archive.
std::string channelLabel(const FeedChannel& channel, FeedSource source);

}  // namespace zarn::sdtool
