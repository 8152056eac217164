// The batch driver: directory and name texts, the paths it opens, the callback's text, the
// stop rules and the batch result.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "counted_import_test.h"
#include "counting_file_input.h"
#include "import_harness.h"
#include "plugin/batch_driver.h"

namespace zarn::testing {
namespace {

namespace fx = fixture;

// Runs the host text helpers on their own, then whole batches through KOB_Import, and compares
// what the host and the file layer saw with expected values. The text tests fill a 512-byte field
// and compare it with a blank-padded text. The batch tests write recordings to a temporary
// directory, script the recording host, run a Batch, then read the host's calls, its progress
// entries and the paths asked for. Host, file layer and moduleState outlive a batch, so loops over
// batch cases call fresh() first; the last test carries moduleState from batch to batch.
std::string fieldText(const NameField& field) {
  return {field.begin(), field.end()};
}

// A field has no NUL at its end: a short text is filled up with blanks, so expected texts must be
// too. A text longer than `length` would be cut.
std::string padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

// `bytes` bytes of `fill` with nothing readable after them: a read past the end faults.
class GuardedText {
 public:
  GuardedText(std::size_t bytes, char fill) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds the text up to whole pages and adds one page as the guard. With 4096-byte pages, 512
    // bytes give (512 + 4095) / 4096 * 4096 + 4096 = 8192.
    span_ = (bytes + page - 1) / page * page + page;
    base_ = static_cast<char*>(
        ::mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ::mprotect(base_ + span_ - page, page, PROT_NONE);
    // The text is placed right against the guard, in that example at offset 8192 - 4096 - 512 =
    // 3584, so the byte after its last one is the guard's first.
    text_ = base_ + span_ - page - bytes;
    std::memset(text_, fill, bytes);
  }
  // Unmaps from base_, the address mmap gave, over the whole span with the guard; text_ points
  // into the middle of the mapping.
  ~GuardedText() { ::munmap(base_, span_); }
  // The object owns its mapping; a copy would unmap the same pages a second time.
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  const char* text() const { return text_; }

 private:
  std::size_t span_ = 0;
  char* base_ = nullptr;
  char* text_ = nullptr;
};

using BatchDriver = CountedImportTest;

TEST(DirectoryText, IsNormalisedToEndInASeparator) {
  // As long as the field itself: there is no room for a separator, so the text stays as it is.
  const std::string full(512, 'x');
  struct Case {
    const char* label;
    const char* directory;  // null: a null pointer
    std::string expected;
  };
  // The longest text that still gets its separator: 511 characters and the backslash fill the 512.
  const std::string almostFull(511, 'y');
  const std::string longer(600, 'z');
  const Case cases[] = {
      {"null", nullptr, ".\\"},
      {"empty", "", ".\\"},
      {"blanks only", "     ", ".\\"},
      {"no separator", "C:\\data", "C:\\data\\"},
      {"inner blank", "C:\\my data", "C:\\my data\\"},
      {"ends in backslash", "C:\\data\\", "C:\\data\\"},
      {"ends in slash", "/srv/data/", "/srv/data/"},
      {"backslash then blanks", "C:\\data\\   ", "C:\\data\\"},
      {"slash then blanks", "d/  ", "d/"},
      {"blanks after name", "C:\\data  ", "C:\\data\\"},
      {"511 characters", almostFull.c_str(), almostFull + "\\"},
      {"512 characters", full.c_str(), full},
      {"longer than the field", longer.c_str(), std::string(512, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NameField field;
    // No expected text holds a '#', so a byte that the copy leaves unwritten shows up in the
    // comparison.
    field.fill('#');
    // The copy must come first: it turns the host's text, or a null pointer, into a blank-padded
    // field, which is then normalised in place.
    copyHostText(c.directory, field);
    normaliseDirectory(field);
    EXPECT_EQ(fieldText(field), padded(c.expected, 512));
  }
}

TEST(HostText, CopyStopsAtTheNulOrTheFieldsEnd) {
  // 512 bytes and no NUL, then unreadable memory.
  const GuardedText unterminated(512, 'n');
  NameField field;
  copyHostText(unterminated.text(), field);
  EXPECT_EQ(fieldText(field), std::string(512, 'n'));
  // Bytes after the NUL, and bytes of every value before it, are handled as they are.
  const char withNul[] = "a\x01\xff b\0hidden";
  // The field still holds 512 n's from the step before, so the copy must also blank what lies
  // behind the short text.
  copyHostText(withNul, field);
  // Five bytes (a, 0x01, 0xff, a blank, b) and then 507 blanks. In the literal the blank ends the
  // hex escape, which would otherwise take in the b.
  EXPECT_EQ(fieldText(field), padded("a\x01\xff b", 512));
  // An empty text, read up to its NUL only.
  const GuardedText empty(1, '\0');
  // The one readable byte is the NUL itself; reading a second one would fault.
  copyHostText(empty.text(), field);
  EXPECT_EQ(fieldText(field), std::string(512, ' '));
}

// The path is the host's, backslashes and all; the native file layer reads each backslash
// as a separator, so the recording it names is the one imported.
TEST_F(BatchDriver, PathsJoinTheDirectoryAndTheName) {
  const std::string full(512, 'd');
  struct Case {
    const char* label;
    std::optional<std::string> directory;
    std::string name;
    std::string opened;  // trailing blanks of the name are not part of the path
    // The path is recorded even when nothing can be opened there, so this tells whether the
    // recording was found and imported.
    bool imported;
  };
  // Does not end in a separator, so a case can add a slash itself or leave the backslash to the
  // driver.
  const std::string base = dir.path().string();
  writeRecording(dir / "a.sd", 1);
  writeRecording(dir / "  my file.sd", 1);
  std::filesystem::create_directory(dir / "sub");
  writeRecording(dir / "sub" / "b.sd", 1);
  const Case cases[] = {
      {"null directory", std::nullopt, "a.sd", ".\\a.sd", false},
      {"blank directory", "  ", "a.sd", ".\\a.sd", false},
      {"directory gains a backslash", base, "a.sd", base + "\\a.sd", true},
      {"directory with slash", base + "/", "a.sd", base + "/a.sd", true},
      {"blanks inside and before the name", base + "/", "  my file.sd  ", base + "/  my file.sd",
       true},
      {"a backslash inside the name", base, "sub\\b.sd", base + "\\sub\\b.sd", true},
      {"full directory, no room for a separator", full, "a.sd", full + "a.sd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The path list below is compared whole, so it may hold nothing from the case before.
    fresh();
    Batch batch;
    batch.directory = c.directory;
    batch.names = {c.name};
    batch.run();
    EXPECT_EQ(countingFileInput().openedPaths, std::vector<std::string>{c.opened});
    EXPECT_EQ(recordingHost().datasets.size(), c.imported ? 1u : 0u);
  }
}

TEST_F(BatchDriver, UnterminatedTextsOfFullLengthAreReadNoFurther) {
  const GuardedText directory(512, 'd');
  const GuardedText name(512, 'n');
  const char* names[] = {name.text()};
  ImportRequest request{};
  request.directory = directory.text();
  request.fileCount = 1;
  request.fileNames = names;
  request.callback = &recordProgress;
  // A file that cannot be opened does not fail the batch: the result stays 0, and the callback
  // still runs once, with an empty message.
  EXPECT_EQ(KOB_Import(&request), 0);
  // The directory fills its field, which leaves no room for a separator: the path is 512 + 512 =
  // 1024 characters with nothing between the two parts.
  EXPECT_EQ(countingFileInput().openedPaths,
            std::vector<std::string>{std::string(512, 'd') + std::string(512, 'n')});
  ASSERT_EQ(recordingHost().progress.size(), 1u);
  EXPECT_EQ(reportedMessage(0), "");
}

TEST_F(BatchDriver, TheCallbackGetsTheMessageUpToItsLastNonBlankThenOneNulThenBlanks) {
  struct Case {
    const char* label;
    std::optional<std::string> reply;  // nullopt: the host leaves the reply buffer blank
    std::string text;                  // the bytes before the NUL
  };
  // Only the first 128 bytes of a reply count, so 128 blanks followed by "late" give an empty
  // text. The reply with a NUL inside is built with its length, 5, because a plain literal would
  // end at the NUL.
  const Case cases[] = {
      {"blank reply", std::nullopt, ""},
      {"short reply", "OK", "OK"},
      {"trailing blanks removed, inner kept", " A  B   ", " A  B"},
      {"128 characters", std::string(127, 'r') + "s", std::string(127, 'r') + "s"},
      {"cut to 128", std::string(300, 'r'), std::string(128, 'r')},
      {"blank after 128 visible", std::string(128, ' ') + "late", ""},
      {"the host's NUL is a character", std::string("AB\0CD", 5), std::string("AB\0CD", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    writeRecording(dir / "a.sd", 1);
    recordingHost().writeReply = c.reply.has_value();
    recordingHost().reply = c.reply.value_or("");
    Batch batch = batchIn(dir.path(), {"a.sd"});
    // Only the address matters: the callback must be handed this very pointer.
    int marker = 0;
    batch.userData = &marker;
    EXPECT_EQ(batch.run(), 0);
    ASSERT_EQ(recordingHost().progress.size(), 1u);
    const Progress& p = recordingHost().progress[0];
    // Files are numbered from 1.
    EXPECT_EQ(p.index, 1);
    EXPECT_EQ(p.userData, &marker);
    std::string expected = c.text;
    // For "OK" this gives O, K, a NUL and 509 blanks; for the reply cut to 128 it gives 128
    // characters, a NUL and 383 blanks.
    expected.push_back('\0');
    expected.resize(512, ' ');
    EXPECT_EQ(std::string(p.raw.begin(), p.raw.end()), expected);
  }
}

// Each BeginDataset gets a reply buffer of 512 blanks, so a host that answers nothing for
// one file does not pass on the reply it gave for the one before.
TEST_F(BatchDriver, EveryFileStartsWithABlankReplyBuffer) {
  writeRecording(dir / "a.sd", 1);
  // Fills the whole buffer with visible characters, so anything left over from the first file
  // could not pass for blanks.
  recordingHost().reply = std::string(512, 'R');
  std::vector<std::string> buffersSeen;
  // The first call finds writeReply set and only clears it, so the host answers nothing for the
  // second file. The second call then keeps a copy of all 512 bytes it was handed.
  recordingHost().onBeginDataset = [&buffersSeen](std::uint8_t*, char* reply) {
    if (!recordingHost().writeReply)
      buffersSeen.emplace_back(reply, 512);
    recordingHost().writeReply = false;
  };
  Batch batch = batchIn(dir.path(), {"a.sd", "a.sd"});
  EXPECT_EQ(batch.run(), 0);
  EXPECT_EQ(buffersSeen, std::vector<std::string>{std::string(512, ' ')});
  ASSERT_EQ(recordingHost().progress.size(), 2u);
  EXPECT_EQ(reportedMessage(0), std::string(128, 'R'));
  EXPECT_EQ(reportedMessage(1), "");
}

// What a batch calls, in order, with WriteBlock calls counted.
struct Step {
  Call call;
  std::int32_t index = 0;  // progress: the file index; writeBlock: the number of blocks
  bool operator==(const Step&) const = default;
};

// Folds the host's call list into steps. Three WriteBlock calls followed by the callback for file
// 2 become {W, 3}, {P, 2}.
std::vector<Step> stepsOf(const RecordingHost& host) {
  std::vector<Step> steps;
  // Moves along host.progress in step with the progress calls in host.calls, which relies on one
  // entry there for each such call.
  std::size_t progress = 0;
  for (const Call call : host.calls) {
    // Only neighbouring calls are merged, so the blocks of two files stay apart through the
    // BeginDataset between them.
    if (call == Call::writeBlock && !steps.empty() && steps.back().call == Call::writeBlock) {
      ++steps.back().index;
    } else if (call == Call::writeBlock) {
      steps.push_back({call, 1});
    } else if (call == Call::progress) {
      steps.push_back({call, host.progress[progress++].index});
    } else {
      steps.push_back({call});
    }
  }
  return steps;
}

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Step. Failed comparisons then show the call's number and the index.
void PrintTo(const Step& step, std::ostream* out) {
  *out << static_cast<int>(step.call) << ":" << step.index;
}

// A failing BeginDataset or WriteBlock does not cut the current file short: its remaining blocks
// are written and its callback runs, and only then does the batch end. EndBatch follows in each
// case, whatever stopped the files.
TEST_F(BatchDriver, StopRulesAndTheResult) {
  constexpr auto B = Call::beginBatch;
  constexpr auto D = Call::beginDataset;
  constexpr auto W = Call::writeBlock;
  constexpr auto P = Call::progress;
  constexpr auto E = Call::endBatch;
  constexpr auto G = Call::getBatchResult;
  struct Case {
    std::string label;
    // Skipped names still count for the index: with null, blank and empty names in places 2 to 4,
    // c.sd is reported as file 5.
    std::vector<std::optional<std::string>> names;
    // Runs after the defaults are set, so it can override both host and batch. Null when a case
    // needs no script.
    std::function<void(RecordingHost&, Batch&)> script;
    std::vector<Step> steps;
    // 1 after a host failure, whatever code the host gave (-7, 2 and 5 below); a stop asked for by
    // the callback alone leaves 0.
    std::int32_t result;
    std::vector<std::string> messages;  // what the callback was told, in order
  };
  // a.sd and c.sd have 1 record; b.sd has 4001 (three blocks).
  std::vector<Case> cases = {
      {"every file",
       {"a.sd", "b.sd", "c.sd"},
       nullptr,
       {{B}, {D}, {W, 1}, {P, 1}, {D}, {W, 3}, {P, 2}, {D}, {W, 1}, {P, 3}, {E}},
       0,
       {"OK", "OK", "OK"}},
      {"null and blank names are skipped",
       {"a.sd", std::nullopt, "   ", "", "c.sd"},
       nullptr,
       {{B}, {D}, {W, 1}, {P, 1}, {D}, {W, 1}, {P, 5}, {E}},
       0,
       {"OK", "OK"}},
      {"callback stops after the first",
       {"a.sd", "b.sd", "c.sd"},
       [](RecordingHost& h, Batch&) { h.stopAtProgress = 1; },
       {{B}, {D}, {W, 1}, {P, 1}, {E}},
       0,
       {"OK"}},
      {"BeginDataset fails for the first",
       {"a.sd", "c.sd"},
       [](RecordingHost& h, Batch&) { h.beginDatasetResults = {1}; },
       {{B}, {D}, {W, 1}, {P, 1}, {E}},
       1,
       {""}},
      {"WriteBlock fails for the first block of three",
       {"b.sd", "c.sd"},
       [](RecordingHost& h, Batch&) { h.writeBlockResults = {1}; },
       {{B}, {D}, {W, 3}, {P, 1}, {E}},
       1,
       {"OK"}},
      {"WriteBlock fails in the second file",
       {"a.sd", "b.sd", "c.sd"},
       [](RecordingHost& h, Batch&) {
         // a.sd uses up the first answer, so the three blocks of b.sd get 0, 0 and -7: the failure
         // comes with the file's last block.
         h.writeBlockResults = {0, 0, 0, -7};
       },
       {{B}, {D}, {W, 1}, {P, 1}, {D}, {W, 3}, {P, 2}, {E}},
       1,
       {"OK", "OK"}},
      {"stop and failure in the same file",
       {"a.sd", "c.sd"},
       [](RecordingHost& h, Batch&) {
         // Both reasons to stop meet in file 1; the failure must still show in the result.
         h.stopAtProgress = 1;
         h.writeBlockResults = {1};
       },
       {{B}, {D}, {W, 1}, {P, 1}, {E}},
       1,
       {"OK"}},
      {"failure in the last file",
       {"a.sd", "c.sd"},
       [](RecordingHost& h, Batch&) {
         // The host gives no reply text with a failed BeginDataset, hence the empty second
         // message, although the block is still written.
         h.beginDatasetResults = {0, 2};
       },
       {{B}, {D}, {W, 1}, {P, 1}, {D}, {W, 1}, {P, 2}, {E}},
       1,
       {"OK", ""}},
      {"no callback",
       {"a.sd", "c.sd"},
       [](RecordingHost&, Batch& b) { b.withCallback = false; },
       {{B}, {D}, {W, 1}, {D}, {W, 1}, {E}},
       0,
       {}},
      {"no files", {}, nullptr, {{B}, {E}}, 0, {}},
      {"result asked for",
       {"a.sd"},
       [](RecordingHost&, Batch& b) { b.wantResult = true; },
       {{B}, {D}, {W, 1}, {P, 1}, {E}, {G}},
       0,
       {"OK"}},
      {"result asked for after a failure",
       {"a.sd", "c.sd"},
       [](RecordingHost& h, Batch& b) {
         b.wantResult = true;
         // GetBatchResult is asked for even after a failure, and always behind EndBatch.
         h.beginDatasetResults = {5};
       },
       {{B}, {D}, {W, 1}, {P, 1}, {E}, {G}},
       1,
       {""}},
  };
  // Every nonzero answer stops the batch, not only those with the lowest bit set.
  for (const std::int32_t answer : {2, -2, std::numeric_limits<std::int32_t>::min()}) {
    cases.push_back({"callback answers " + std::to_string(answer),
                     {"a.sd", "b.sd", "c.sd"},
                     [answer](RecordingHost& h, Batch&) {
                       // The answer comes with file 2, so c.sd must never begin. It is captured by
                       // value because the script runs after this loop has ended.
                       h.stopAtProgress = 2;
                       h.stopAnswer = answer;
                     },
                     {{B}, {D}, {W, 1}, {P, 1}, {D}, {W, 3}, {P, 2}, {E}},
                     0,
                     {"OK", "OK"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    writeRecording(dir / "a.sd", 1);
    writeRecording(dir / "b.sd", 4001);
    writeRecording(dir / "c.sd", 1);
    Batch batch = batchIn(dir.path(), c.names);
    // A value unlike the return codes 0 and 1, so the host's batch result cannot be mistaken for
    // them.
    recordingHost().batchResult = 77;
    if (c.script)
      c.script(recordingHost(), batch);
    EXPECT_EQ(batch.run(), c.result);
    EXPECT_EQ(stepsOf(recordingHost()), c.steps);
    std::vector<std::string> messages;
    for (const Progress& p : recordingHost().progress)
      messages.push_back(p.message);
    EXPECT_EQ(messages, c.messages);
    // -12345 is what resultOut holds before a run; it must survive when no result was asked for.
    EXPECT_EQ(batch.resultOut, batch.wantResult ? 77 : -12345);
    // Early ends count too: the file in hand must be closed after a stop or a failure.
    EXPECT_EQ(countingFileInput().openFiles(), 0);
  }
}

TEST_F(BatchDriver, ACountWithoutNamesImportsNothingButIsStillBracketed) {
  struct Case {
    const char* label;
    std::int32_t fileCount;
    bool nullNames;
  };
  const Case cases[] = {{"zero", 0, false},
                        {"negative", -3, false},
                        {"minimum", INT32_MIN, false},
                        {"null array", 4, true}};
  // One usable name, so a driver that misread a zero or negative count would try to open a.sd and
  // fail the path check below.
  const char* names[] = {"a.sd"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    // Differs from both the return value and the 9 the host will give, so the write through
    // resultOut is visible.
    std::int32_t result = -1;
    recordingHost().batchResult = 9;
    ImportRequest request{};
    request.fileCount = c.fileCount;
    request.fileNames = c.nullNames ? nullptr : names;
    request.callback = &recordProgress;
    request.resultOut = &result;
    EXPECT_EQ(KOB_Import(&request), 0);
    EXPECT_EQ(recordingHost().calls,
              (std::vector<Call>{Call::beginBatch, Call::endBatch, Call::getBatchResult}));
    EXPECT_EQ(result, 9);
    EXPECT_TRUE(countingFileInput().openedPaths.empty());
  }
}

TEST_F(BatchDriver, EachBatchStartsAfreshButKeepsTheCallbackStateItDoesNotReplace) {
  writeRecording(dir / "a.sd", 1);
  Batch failing = batchIn(dir.path(), {"a.sd", "a.sd"});
  int firstUser = 0;
  failing.userData = &firstUser;
  // Makes the first of the two files fail, which leaves the batch in its stopped state for the
  // next one to start from.
  recordingHost().beginDatasetResults = {1};
  EXPECT_EQ(failing.run(), 1);
  // One entry for two names: the second file was not tried.
  EXPECT_EQ(recordingHost().progress.size(), 1u);

  // A batch without a callback: abortRequested starts false again, and the earlier
  // callback is kept but not called.
  resetRecordingHost();
  Batch quiet = batchIn(dir.path(), {"a.sd", "a.sd"});
  quiet.withCallback = false;
  // Both files go through, so neither the stop nor the scripted failure of the earlier batch has
  // carried over.
  EXPECT_EQ(quiet.run(), 0);
  EXPECT_EQ(recordingHost().datasets.size(), 2u);
  EXPECT_TRUE(recordingHost().progress.empty());
  EXPECT_EQ(moduleState.progressCallback, &recordProgress);
  EXPECT_EQ(moduleState.callbackUserData, &firstUser);
  // This flag, not a null pointer, is what keeps the remembered callback from being called.
  EXPECT_EQ(moduleState.haveCallback, 0);

  // After KOB_Shutdown a batch with a callback takes the new one.
  KOB_Shutdown();
  Batch reported = batchIn(dir.path(), {"a.sd"});
  EXPECT_EQ(reported.run(), 0);
  ASSERT_EQ(recordingHost().progress.size(), 1u);
  // The new batch sets no user data, so a pointer to firstUser here would be a leftover from the
  // first batch.
  EXPECT_EQ(recordingHost().progress[0].userData, nullptr);
}

}  // namespace
}  // namespace zarn::testing
