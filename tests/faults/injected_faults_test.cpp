// Every operating-system call a batch makes, made to fail in turn: each open, each read,
// each move, each size inquiry and each buffer of a batch of assorted files. Whatever
// fails, only the file it belongs to is affected: it is closed, its buffers released, its
// message says what happened and what it delivered is exact; every other file of the batch
// arrives as it does when nothing fails.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fault_harness.h"

namespace zarn::testing {
namespace {

namespace fx = fixture;

struct FileOutcome {
  std::string message;
  bool beganDataset = false;
  std::vector<float> samples;
  bool operator==(const FileOutcome&) const = default;
};

// Runs the batch and sorts what the host received by file.
std::vector<FileOutcome> runAndCollect(Batch& batch, std::size_t files) {
  RecordingHost& host = recordingHost();
  std::vector<std::size_t> fileOfDataset;
  host.onBeginDataset = [&](std::uint8_t*, char*) {
    fileOfDataset.push_back(host.progress.size());
  };
  EXPECT_EQ(batch.run(), 0) << "a local fault is not a failed host service";
  EXPECT_EQ(moduleState.abortRequested, 0);
  std::vector<FileOutcome> outcomes(files);
  EXPECT_EQ(host.progress.size(), files) << "every file is still reported";
  for (std::size_t i = 0; i < host.progress.size() && i < files; ++i) {
    outcomes[i].message = host.progress[i].message;
  }
  for (std::size_t d = 0; d < host.datasets.size(); ++d) {
    FileOutcome& outcome = outcomes.at(fileOfDataset.at(d));
    outcome.beganDataset = true;
    outcome.samples = host.datasets[d].samples;
  }
  return outcomes;
}

// What a file whose `call` failed may report, given what it delivered.
bool messageFits(FileCall call, const FileOutcome& faulty) {
  const std::size_t delivered = faulty.samples.size() / 5;
  switch (call) {
    case FileCall::open:
      return faulty.message.empty() && !faulty.beganDataset;
    case FileCall::read:
      return faulty.beganDataset ? faulty.message == "***ReadErr:" + std::to_string(delivered)
                                 : faulty.message.empty();
    case FileCall::seek:
      return faulty.message == "***SeekErr:" && !faulty.beganDataset;
    case FileCall::size:
      return faulty.message == "***SizeErr:" && !faulty.beganDataset;
    case FileCall::obtain:
      return faulty.message == "***MemErr:" && faulty.samples.empty();
    default:
      return false;
  }
}

void setFault(FileFaults& faults, FileCall call, int number) {
  switch (call) {
    case FileCall::open:
      faults.open = number;
      break;
    case FileCall::read:
      faults.read = number;
      break;
    case FileCall::seek:
      faults.seek = number;
      break;
    case FileCall::size:
      faults.size = number;
      break;
    case FileCall::obtain:
      faults.obtain = number;
      break;
    default:
      break;
  }
}

const char* nameOf(FileCall call) {
  switch (call) {
    case FileCall::open:
      return "open";
    case FileCall::read:
      return "read";
    case FileCall::seek:
      return "seek";
    case FileCall::size:
      return "size";
    case FileCall::obtain:
      return "obtain";
    default:
      return "?";
  }
}

TEST_F(FaultTest, EveryFailingCallAffectsOnlyItsOwnFile) {
  fx::SdFields shifted;
  shifted.instrumentNumber = 150;
  shifted.scale = {1.0f, -0.5f, 2.0f, 1e-3f, 7.0f};
  fx::SdFields refused;
  refused.channelCount = 3;
  writeRecording(dir / "shifted.sd", 4001, shifted, 0, 1);
  writeRecording(dir / "refused.sd", 5, refused, 0, 2);
  writeRecording(dir / "empty.sd", 0, {}, 0, 3);
  writeRecording(dir / "plain.sd", 2001, {}, 9, 4);
  const std::vector<std::optional<std::string>> names = {"shifted.sd", "missing.sd", "refused.sd",
                                                         "empty.sd", "plain.sd"};
  Batch batch = batchIn(dir.path(), names);
  const std::vector<FileOutcome> clean = runAndCollect(batch, names.size());
  ASSERT_EQ(clean[0].samples.size(), 5u * 4001);
  ASSERT_EQ(clean[4].samples.size(), 5u * 2001);
  std::map<FileCall, int> callsOfKind;
  for (const FileEvent& event : countingFileInput().events)
    ++callsOfKind[event.call];
  ASSERT_EQ(callsOfKind[FileCall::seek], 1);

  int faultsTried = 0;
  for (const FileCall call :
       {FileCall::open, FileCall::read, FileCall::seek, FileCall::size, FileCall::obtain}) {
    for (int number = 1; number <= callsOfKind[call]; ++number) {
      SCOPED_TRACE(::testing::Message() << nameOf(call) << " number " << number);
      fresh();
      setFault(countingFileInput().failAt, call, number);
      const std::vector<FileOutcome> faulted = runAndCollect(batch, names.size());
      int affected = 0;
      for (std::size_t file = 0; file < names.size(); ++file) {
        if (faulted[file] == clean[file])
          continue;
        ++affected;
        SCOPED_TRACE(*names[file]);
        EXPECT_TRUE(messageFits(call, faulted[file])) << "message: " << faulted[file].message;
        const auto& full = clean[file].samples;
        const auto& got = faulted[file].samples;
        ASSERT_LE(got.size(), full.size());
        EXPECT_TRUE(sameBits(got, {full.begin(), full.begin() + std::ptrdiff_t(got.size())}))
            << "what arrived before the fault must be exact";
      }
      // The missing file's open (the second) fails anyway, so failing it changes nothing.
      const bool changesNothing = call == FileCall::open && number == 2;
      EXPECT_EQ(affected, changesNothing ? 0 : 1);
      expectNothingHeld();
      ++faultsTried;
    }
  }
  EXPECT_EQ(faultsTried, callsOfKind[FileCall::open] + callsOfKind[FileCall::read] +
                             callsOfKind[FileCall::seek] + callsOfKind[FileCall::size] +
                             callsOfKind[FileCall::obtain]);
}

}  // namespace
}  // namespace zarn::testing
