// Fuzz target: the batch driver over arbitrary requests (directory and name bytes, counts,
// null pointers), host answers, callback answers and file faults, through KOB_Init,
// KOB_Shutdown and KOB_Import. The batch must open exactly the files its stop rules allow,
// with the paths the request names, report each to the callback, deliver what it delivers
// unchanged, bracket everything with BeginBatch and EndBatch, and leave nothing open.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch_script.h"
#include "memory_file_input.h"
#include "oracle.h"
#include "plugin/exports.h"

namespace {

using namespace zarn;
using namespace zarn::fuzzing;

// Width of the blank-padded text fields: directory, file name, reply and callback message.
constexpr std::size_t kField = 512;

// The calls whose order is checked for the batch as a whole. BeginDataset and WriteBlock are
// recorded per file in FileSeen instead.
enum class HostCall { beginBatch, endBatch, getBatchResult };

// What the host services saw of one file. serviceFailed stays set once a service has answered
// non-zero, and samples holds five floats for each time sample, refused blocks included.
struct FileSeen {
  bool serviceFailed = false;
  int beginDatasets = 0;
  std::vector<std::int32_t> blockSizes;
  std::vector<float> samples;
};

struct ProgressSeen {
  std::int32_t index = 0;
  std::string message;
  bool terminatedAndPadded = false;
  void* userData = nullptr;
};

// Entry k of importable, files and progress belongs to the k-th file opened. files may be shorter
// than the number of opens, because an entry appears only when a dataset service is called for
// that file or a later one.
struct Run {
  const BatchScript* script = nullptr;
  std::vector<std::size_t> importable;  // 0-based request positions with non-blank names
  std::vector<HostCall> calls;
  std::vector<FileSeen> files;  // by open
  std::vector<ProgressSeen> progress;
};

// Global because the host services receive no context pointer through which they could reach the
// current run.
Run run;

// The file being imported: the latest open.
FileSeen& currentFile() {
  const int opened = memoryFileCounters().opensAsked;
  require(opened > 0, "a dataset service was called outside any file");
  // Grows and never shrinks. If the first dataset call comes during the third open, entries 0 and
  // 1 are created empty for the files that never reached the host.
  run.files.resize(std::max<std::size_t>(run.files.size(), std::size_t(opened)));
  return run.files[std::size_t(opened) - 1];
}

// Needs at least one open, or the index wraps below zero; the services call currentFile first,
// which checks that.
const ScriptedFile& currentScript() {
  const auto opened = std::size_t(memoryFileCounters().opensAsked);
  require(opened <= run.importable.size(), "more files opened than the request names");
  return run.script->files[run.importable[opened - 1]];
}

std::int32_t beginBatch() {
  run.calls.push_back(HostCall::beginBatch);
  return 0;
}

std::int32_t beginDataset(std::uint8_t* header, char* reply) {
  FileSeen& file = currentFile();
  ++file.beginDatasets;
  require(header != nullptr && reply != nullptr, "BeginDataset without its buffers");
  for (std::size_t i = 0; i < kField; ++i) {
    require(reply[i] == ' ', "the reply text was not blank");
  }
  // The parser limits the reply to 512 bytes, so a parsed script fits the field. The blank check
  // above has to come first, as this overwrites the text.
  if (run.script->hostWritesReply && !run.script->reply.empty()) {
    std::memcpy(reply, run.script->reply.data(), run.script->reply.size());
  }
  const std::int32_t result = currentScript().beginDatasetResult;
  file.serviceFailed |= result != 0;
  return result;
}

// Records the block before deciding whether to refuse it, so a refused block still counts as
// delivered in checkDelivery.
std::int32_t writeBlock(float* block, std::int32_t channels, std::int32_t samples) {
  FileSeen& file = currentFile();
  require(file.beginDatasets == 1, "WriteBlock without its BeginDataset");
  require(channels == 5 && samples >= 1 && samples <= 2000, "a block out of shape");
  const std::size_t number = file.blockSizes.size();
  file.blockSizes.push_back(samples);
  file.samples.insert(file.samples.end(), block, block + 5 * std::size_t(samples));
  // Bit b refuses block b counted from 0: writeBlockFailures of 0x04 refuses the third block.
  // Blocks from the ninth on are accepted, as the byte has no bit for them.
  const bool refused = number < 8 && (currentScript().writeBlockFailures >> number & 1) != 0;
  file.serviceFailed |= refused;
  return refused ? 1 : 0;
}

std::int32_t endBatch() {
  run.calls.push_back(HostCall::endBatch);
  return 0;
}

std::int32_t getBatchResult() {
  run.calls.push_back(HostCall::getBatchResult);
  return run.script->batchResult;
}

// Fills the table slots the plug-in has no reason to use, so a call through a wrong slot is
// reported instead of jumping through a null pointer.
std::int32_t unusedService() {
  require(false, "a service the plug-in never calls was called");
  return 0;
}

// The index counts from 1 over the request's positions, blank names included. A non-zero return
// asks the batch to stop after this file.
std::int32_t progress(std::int32_t index, const char* message, void* userData) {
  require(index >= 1 && index <= run.script->fileCount, "a callback index out of the request");
  // The message becomes a string here and so ends at its first NUL, which may come before the
  // terminator searched for below.
  ProgressSeen seen{index, message, false, userData};
  // The terminator is the last NUL among the first 129 bytes (a reply may hold NULs of its
  // own); blanks follow it to the end of the 512 bytes.
  const char* terminator = nullptr;
  for (const char* at = message; at <= message + 128; ++at) {
    if (*at == '\0')
      terminator = at;
  }
  seen.terminatedAndPadded = terminator != nullptr && std::all_of(terminator + 1, message + kField,
                                                                  [](char c) { return c == ' '; });
  run.progress.push_back(seen);
  return run.script->files[std::size_t(index) - 1].callbackResult;
}

// Static, so the pointer handed to KOB_Init stays valid from one fuzz input to the next.
const std::array<HostProcedure, 19>& hostTable() {
  static const std::array<HostProcedure, 19> table = [] {
    std::array<HostProcedure, 19> t{};
    t.fill(reinterpret_cast<HostProcedure>(&unusedService));
    t[0] = reinterpret_cast<HostProcedure>(&beginBatch);
    t[1] = reinterpret_cast<HostProcedure>(&beginDataset);
    t[2] = reinterpret_cast<HostProcedure>(&writeBlock);
    t[6] = reinterpret_cast<HostProcedure>(&endBatch);
    t[8] = reinterpret_cast<HostProcedure>(&getBatchResult);
    return t;
  }();
  return table;
}

// A host text as the request carries it: NUL-terminated when shorter than the driver's
// field, else exactly the field's 512 bytes with no terminator, so any read past them is a
// heap overflow the sanitiser sees.
std::unique_ptr<char[]> hostText(const std::vector<std::uint8_t>& bytes) {
  const std::size_t length = std::min(bytes.size(), kField);
  // 511 bytes get a 512-byte buffer ending in NUL, while 512 or 600 bytes get exactly 512 without
  // one.
  auto text = std::make_unique<char[]>(length < kField ? length + 1 : kField);
  std::copy_n(bytes.begin(), length, text.get());
  if (length < kField)
    text[length] = '\0';
  return text;
}

// The driver's copy rule: up to the NUL or 512 bytes, blank padded.
std::string field(const std::vector<std::uint8_t>& bytes, bool null) {
  std::string text(kField, ' ');
  if (!null) {
    // Bytes after a NUL are dropped: "ab", NUL, "c" gives "ab" and 510 blanks. A null pointer
    // gives 512 blanks, the same as an empty text.
    for (std::size_t i = 0; i < std::min(bytes.size(), kField) && bytes[i] != 0; ++i) {
      text[i] = static_cast<char>(bytes[i]);
    }
  }
  return text;
}

std::string trimmed(std::string text) {
  // For a text of blanks alone the search returns npos, and npos + 1 wraps to 0, so the whole
  // string is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Rebuilds the path independently of the driver. Directory "data" and name "x.sd" give
// "data\x.sd"; a blank or null directory gives ".\x.sd". A directory that fills its 512 bytes gets
// no separator, and leading blanks are kept.
std::string expectedPath(const BatchScript& script, const ScriptedFile& file) {
  std::string directory = trimmed(field(script.directory, script.nullDirectory));
  if (directory.empty())
    directory = ".\\";
  if (directory.back() != '\\' && directory.back() != '/' && directory.size() < kField) {
    directory += '\\';
  }
  return trimmed(directory + field(file.name, file.nullName));
}

// Builds the files in the order they should be opened and notes in order which request position
// each came from. A blank name takes no slot, so positions and open numbers drift apart: with
// names "a", blank, "b", order is 0, 2.
std::vector<MemoryFile> memoryFiles(const BatchScript& script, std::vector<std::size_t>& order) {
  std::vector<MemoryFile> files;
  for (std::size_t i = 0; i < script.files.size(); ++i) {
    const ScriptedFile& file = script.files[i];
    if (script.nullFileNames || trimmed(field(file.name, file.nullName)).empty())
      continue;
    order.push_back(i);
    // The remainder lets any content byte select a recording; the table must not be empty.
    const Recording& recording = recordings()[file.content % recordings().size()];
    files.push_back({!file.missing, recording.bytes, file.failAtOperation, file.failAllocation,
                     file.shrinkAtOperation, std::size_t{1024} + file.shrinkBeyondHeader});
  }
  return files;
}

// The bytes the import measures: a file cut no later than its size inquiry (operation 2,
// or 3 when the import first moves to byte 1025) is simply a shorter file.
std::vector<std::uint8_t> measuredBytes(const ScriptedFile& file) {
  std::vector<std::uint8_t> bytes = recordings()[file.content % recordings().size()].bytes;
  const ExpectedLayout layout = expectedLayout(bytes);
  const int sizeInquiry = layout.dataOffset == 1025 ? 3 : 2;
  if (file.shrinkAtOperation != 0 && file.shrinkAtOperation <= sizeInquiry) {
    // The minimum keeps a cut from lengthening a recording that is already shorter.
    bytes.resize(std::min(bytes.size(), std::size_t{1024} + file.shrinkBeyondHeader));
  }
  return bytes;
}

// Nothing fails and the file does not change after it was measured.
bool faultFree(const ScriptedFile& file) {
  // An early cut is already part of the measured size and so is no fault. Take a 5000-byte
  // recording cut to 2000: at operation 1 it measures 2000 and counts as fault-free, at operation
  // 4 it measures 5000 and does not.
  const std::size_t measured = measuredBytes(file).size();
  const bool shrinksLater =
      file.shrinkAtOperation != 0 && std::size_t{1024} + file.shrinkBeyondHeader < measured;
  return file.failAtOperation == 0 && !file.failAllocation && !file.missing && !shrinksLater;
}

// `reply`: the message the host's reply gives; a host may well reply "***ReadErr:...".
void checkDelivery(const ScriptedFile& script, const FileSeen& seen, const std::string& message,
                   const std::string& reply) {
  const std::vector<std::uint8_t> bytes = measuredBytes(script);
  ExpectedLayout layout = expectedLayout(bytes);
  // Only a readable header with five channels may reach the host; for anything else a single
  // BeginDataset is an error.
  const bool accepted = layout.headerRead && layout.channelCount == 5;
  if (!accepted || script.missing) {
    require(seen.beginDatasets == 0, "a refused file reached the host");
    return;
  }
  // A file cut short during the import ends with the whole records of its last read.
  const std::vector<std::int32_t> schedule = expectedBlockSizes(layout.records);
  // Faults may reduce how much arrives but not its shape. Against a schedule of 2000, 2000, 500,
  // the blocks 2000, 700 pass, while 700, 2000 fail because only the last block may be short.
  require(seen.blockSizes.size() <= schedule.size(), "more blocks than the schedule");
  for (std::size_t b = 0; b < seen.blockSizes.size(); ++b) {
    const bool last = b + 1 == seen.blockSizes.size();
    require(seen.blockSizes[b] == schedule[b] || (last && seen.blockSizes[b] < schedule[b]),
            "the blocks are not the schedule or a prefix of it");
  }
  std::int32_t delivered = 0;
  for (const std::int32_t size : seen.blockSizes)
    delivered += size;
  // A message equal to the host's own reply is not taken as a read error, even if it starts with
  // the same text. Without a callback the message is empty and this is false.
  const bool readFailed = message.rfind("***ReadErr:", 0) == 0 && message != reply;
  if (faultFree(script)) {
    require(seen.beginDatasets == 1 && seen.blockSizes == schedule, "a good file arrived short");
  } else if (readFailed) {
    require(message == "***ReadErr:" + std::to_string(delivered), "ReadErr names another record");
  }
  // Lowering the record count to what was delivered lets a partial import be compared sample by
  // sample as well.
  layout.records = delivered;
  require(samplesMatch(bytes, layout, seen.samples), "a delivered sample changed");
}

void checkMessage(const BatchScript& script, const ScriptedFile& file, const FileSeen& seen,
                  const std::string& message) {
  const ExpectedLayout layout = expectedLayout(measuredBytes(file));
  // The reply counts only if BeginDataset ran once and returned zero; otherwise the expected
  // message is empty.
  const std::string reply = seen.beginDatasets == 1 && file.beginDatasetResult == 0
                                ? expectedReplyMessage(script.reply, script.hostWritesReply)
                                : std::string{};
  // The order of the cases matters: a missing file or one with faults may fail before its header
  // or channel count is judged, so those are settled first.
  if (file.missing) {
    require(message.empty(), "a missing file was not reported blank");
  } else if (!faultFree(file)) {
    // A fault can strike at any step, so any "***" text is accepted here; checkDelivery tests the
    // number in a read error.
    require(message.empty() || message.rfind("***", 0) == 0 || message == reply,
            "a failed file was reported with an unknown message");
  } else if (!layout.headerRead) {
    require(message.empty(), "a short file was not reported blank");
  } else if (layout.channelCount != 5) {
    require(message == "***ChanNum:" + std::to_string(layout.channelCount),
            "a wrong channel count was reported wrongly");
  } else {
    require(message == reply, "the message is not the host's reply");
  }
}

// Comparing the whole list also rejects repeated calls. The bracket is required even when the
// request opens no file.
void checkBracket(const BatchScript& script, const std::int32_t& resultOut) {
  std::vector<HostCall> expected{HostCall::beginBatch, HostCall::endBatch};
  if (script.withResultOut)
    expected.push_back(HostCall::getBatchResult);
  require(run.calls == expected, "the batch was not bracketed by BeginBatch and EndBatch");
  require(!script.withResultOut || resultOut == script.batchResult, "the batch result was lost");
}

// Judges a finished batch from the recorded calls and the file counters. The totals come first
// because the loop over the files relies on them.
void checkRun(const BatchScript& script, std::int32_t result, const std::int32_t& resultOut) {
  checkBracket(script, resultOut);
  const MemoryFileCounters& counters = memoryFileCounters();
  require(counters.closes == counters.opensGranted, "a file was left open");
  require(counters.obtained == counters.released, "a sample buffer was not released");
  require(counters.strayReleases == 0, "memory was released that was not obtained");

  // Which files the stop rules let the batch open, given how the host answered.
  std::size_t expectedOpens = 0;
  bool failed = false;
  for (std::size_t k = 0; k < run.importable.size(); ++k) {
    // Counted before the stop test, since the file that stops the batch was itself opened. If the
    // second of four files gets a non-zero callback answer, two opens are expected, and the result
    // stays 0 unless a service failed.
    ++expectedOpens;
    const bool serviceFailed = k < run.files.size() && run.files[k].serviceFailed;
    const bool stopAsked =
        script.withCallback && script.files[run.importable[k]].callbackResult != 0;
    failed |= serviceFailed;
    if (serviceFailed || stopAsked)
      break;
  }
  // Together with the progress count below, this keeps the indexes into openedPaths and progress
  // in range in the loop over the files.
  require(std::size_t(counters.opensAsked) == expectedOpens, "the stop rules were not kept");
  require(result == (failed ? 1 : 0), "the batch result does not tell a failed service");
  require(!script.withCallback || run.progress.size() == expectedOpens,
          "a file was not reported exactly once");
  require(script.withCallback || run.progress.empty(), "a batch without a callback reported");

  for (std::size_t k = 0; k < expectedOpens; ++k) {
    const ScriptedFile& file = script.files[run.importable[k]];
    require(counters.openedPaths[k] == expectedPath(script, file), "a path was built wrongly");
    const FileSeen seen = k < run.files.size() ? run.files[k] : FileSeen{};
    const std::string message = script.withCallback ? run.progress[k].message : std::string{};
    if (script.withCallback) {
      const ProgressSeen& reported = run.progress[k];
      // importable counts from 0 and the callback from 1, so a request whose first name is blank
      // reports its first opened file as 2.
      require(reported.index == std::int32_t(run.importable[k] + 1), "a wrong callback index");
      require(reported.terminatedAndPadded, "the callback text is not terminated and padded");
      require(reported.userData == &run, "userData was not handed back unchanged");
      checkMessage(script, file, seen, message);
    }
    // Without a callback the read error text is unknown and passed as empty, but block sizes and
    // samples are still checked.
    checkDelivery(file, seen, script.withCallback ? message : std::string{},
                  expectedReplyMessage(script.reply, script.hostWritesReply));
  }
}

void runBatchOnce(const BatchScript& script) {
  // Must come before memoryFiles, which appends to run.importable, and before KOB_Import, whose
  // services write into run.
  run = Run{};
  run.script = &script;
  scriptFiles(memoryFiles(script, run.importable));

  const auto directory = hostText(script.directory);
  // Owns the name buffers until the import returns. The pointers in names stay valid while this
  // vector grows, because moving a unique_ptr does not move its array.
  std::vector<std::unique_ptr<char[]>> nameTexts;
  std::vector<const char*> names;
  for (const ScriptedFile& file : script.files) {
    nameTexts.push_back(hostText(file.name));
    names.push_back(file.nullName ? nullptr : nameTexts.back().get());
  }
  // A starting value that shows up in checkBracket if the result is never written, unless the
  // script's batchResult happens to equal it.
  std::int32_t resultOut = -12345;
  ImportRequest request{};
  request.directory = script.nullDirectory ? nullptr : directory.get();
  request.fileCount = script.fileCount;
  request.fileNames = script.nullFileNames ? nullptr : names.data();
  request.callback = script.withCallback ? &progress : nullptr;
  request.userData = &run;
  request.resultOut = script.withResultOut ? &resultOut : nullptr;
  const std::int32_t result = KOB_Import(&request);
  checkRun(script, result, resultOut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BatchScript script = parseBatchScript({data, size});
  const auto& table = hostTable();
  // Gives every input the same full table to start from, whatever the previous input left in the
  // plug-in.
  require(KOB_Init(1, table.data(), 19) == 0, "a full host table was refused");
  if (script.refusedInitFirst) {
    require(KOB_Init(2, table.data(), 19) == 1, "interface version 2 was accepted");
  }
  // A count below 12, negative ones included, must be refused. The batch then runs under the same
  // checks either way, so a refused KOB_Init must leave the earlier table in use.
  const bool accepted = KOB_Init(1, table.data(), script.procedureCount) == 0;
  require(accepted == (script.procedureCount >= 12), "the procedure count was judged wrongly");
  // The batch checks are not relaxed after a shutdown: the import must still reach the host
  // services.
  if (script.shutdownFirst)
    KOB_Shutdown();
  runBatchOnce(script);
  // The harness starts afresh for the second run but the plug-in does not, so state left over from
  // the first batch shows here.
  if (script.runTwice)
    runBatchOnce(script);
  return 0;
}
