// Names and paths a host may pass: things that are not regular files, unreadable files,
// paths beyond the Win32 limit, names of exactly 512 bytes with no terminator, and names
// with bytes outside ASCII. Nothing may hang, be read past, or be lost.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fault_harness.h"

namespace zarn::testing {
namespace {

namespace fs = std::filesystem;
namespace fx = fixture;

const std::array<float, 5> kUnit{1, 1, 1, 1, 1};

// The path relative to the root directory, for a batch whose directory is "/".
std::string fromRoot(const fs::path& path) {
  return path.string().substr(1);
}

TEST_F(FaultTest, WhatIsNotARegularFileIsRefusedAtOnceAndTheBatchGoesOn) {
  fs::create_directory(dir / "folder.sd");
  ASSERT_EQ(::mkfifo((dir / "pipe.sd").c_str(), 0600), 0);  // no writer: a read would wait
  fs::create_symlink(dir / "loop2.sd", dir / "loop1.sd");
  fs::create_symlink(dir / "loop1.sd", dir / "loop2.sd");
  fs::create_symlink(dir / "nowhere.sd", dir / "dangling.sd");
  const auto records = writeRecording(dir / "good.sd", 2001);
  fs::create_symlink(dir / "good.sd", dir / "link.sd");

  struct Case {
    const char* label;
    std::string name;  // from the root
    bool imports;
  };
  const Case cases[] = {
      {"a directory", fromRoot(dir / "folder.sd"), false},
      {"a FIFO without a writer", fromRoot(dir / "pipe.sd"), false},
      {"a character device without end", "dev/zero", false},
      {"an empty character device", "dev/null", false},
      {"a symbolic link loop", fromRoot(dir / "loop1.sd"), false},
      {"a dangling symbolic link", fromRoot(dir / "dangling.sd"), false},
      {"a symbolic link to a recording", fromRoot(dir / "link.sd"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    Batch batch;
    batch.directory = "/";
    batch.names = {c.name, fromRoot(dir / "good.sd")};
    EXPECT_EQ(batch.run(), 0);
    const RecordingHost& host = recordingHost();
    ASSERT_EQ(host.progress.size(), 2u);
    EXPECT_EQ(reportedMessage(0), c.imports ? "OK" : "");
    ASSERT_EQ(host.datasets.size(), c.imports ? 2u : 1u);
    for (const Dataset& dataset : host.datasets) {
      EXPECT_TRUE(sameBits(dataset.samples, expectedFloats(records, kUnit)));
    }
    EXPECT_EQ(countingFileInput().count(FileCall::obtain), c.imports ? 2 : 1);
    expectNothingHeld();
  }
}

TEST_F(FaultTest, AnUnreadableFileIsReportedBlankAndTheBatchGoesOn) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root reads files without permission; the injected open failure of "
                    "faults_injected_faults covers this path";
  }
  writeRecording(dir / "locked.sd", 3);
  fs::permissions(dir / "locked.sd", fs::perms::none);
  writeRecording(dir / "good.sd", 3);
  Batch batch = batchIn(dir.path(), {"locked.sd", "good.sd"});
  EXPECT_EQ(batch.run(), 0);
  EXPECT_EQ(reportedMessage(0), "");
  EXPECT_EQ(reportedMessage(1), "OK");
  EXPECT_EQ(recordingHost().datasets.size(), 1u);
}

// Natively the path has no 260-byte limit: a recording deep in a tree imports whole.
TEST_F(FaultTest, APathBeyondTheWin32LimitImportsWhole) {
  fs::path deep = dir.path();
  while (deep.string().size() < 450) {
    deep /= std::string(60, 'd');
  }
  fs::create_directories(deep);
  const auto records = writeRecording(deep / "a.sd", 2001);
  Batch batch = batchIn(deep, {"a.sd"});
  ASSERT_GT(batch.directory->size(), 260u);
  ASSERT_LE(batch.directory->size(), 512u);
  EXPECT_EQ(batch.run(), 0);
  ASSERT_EQ(recordingHost().datasets.size(), 1u);
  EXPECT_TRUE(sameBits(recordingHost().datasets[0].samples, expectedFloats(records, kUnit)));
}

// A relative name of exactly 512 bytes that names a real file: every one of its bytes is
// used, and none after it is read. The name lives in a heap block of exactly 512 bytes, so a
// read past it is an overflow the sanitiser build reports.
TEST_F(FaultTest, ANameOfExactly512BytesWithoutTerminatorImportsItsFile) {
  const std::string folders = std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
  const std::string name = folders + std::string(512 - folders.size() - 3, 'c') + ".sd";
  ASSERT_EQ(name.size(), 512u);
  fs::create_directories(dir / folders);
  const auto records = writeRecording(dir / name, 2001);

  struct Case {
    const char* label;
    std::string given;  // the bytes the host passes
    bool terminated;
  };
  const Case cases[] = {
      {"512 bytes, no terminator", name, false},
      {"the same with more bytes after the 512th", name + "tail", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    const std::size_t bytes = c.given.size() + (c.terminated ? 1 : 0);
    const auto text = std::make_unique<char[]>(bytes);
    std::copy_n(c.given.c_str(), bytes, text.get());
    const char* names[] = {text.get()};
    const std::string directory = dir.path().string() + "/";
    ImportRequest request{};
    request.directory = directory.c_str();
    request.fileCount = 1;
    request.fileNames = names;
    request.callback = &recordProgress;
    EXPECT_EQ(KOB_Import(&request), 0);
    EXPECT_EQ(countingFileInput().openedPaths, std::vector<std::string>{directory + name});
    ASSERT_EQ(recordingHost().datasets.size(), 1u);
    EXPECT_TRUE(sameBits(recordingHost().datasets[0].samples, expectedFloats(records, kUnit)));
    expectNothingHeld();
  }
}

// A 512-byte single name is longer than any file name the file system allows: the open
// fails and is reported blank, and the next file still comes.
TEST_F(FaultTest, ANameTooLongForTheFileSystemIsReportedBlank) {
  writeRecording(dir / "good.sd", 3);
  Batch batch = batchIn(dir.path(), {std::string(512, 'n'), "good.sd"});
  EXPECT_EQ(batch.run(), 0);
  EXPECT_EQ(reportedMessage(0), "");
  EXPECT_EQ(reportedMessage(1), "OK");
  EXPECT_EQ(countingFileInput().count(FileCall::open), 2);
}

// Names are bytes: they reach the file system unchanged, whatever code page they are in.
TEST_F(FaultTest, NamesWithBytesOutsideAsciiReachTheFileUnchanged) {
  std::string everyHighByte;
  for (int byte = 0x80; byte <= 0xFF; ++byte)
    everyHighByte += static_cast<char>(byte);
  struct Case {
    const char* label;
    std::string folder;  // "" or a folder (with its bytes) to put the file in
    std::string name;
  };
  const Case cases[] = {
      {"UTF-8", "", "Messung-\xC3\xA4\xE2\x82\xAC.sd"},
      {"8-bit code page", "", "Messung-\xE4\x80.sd1"},
      {"every byte from 0x80 to 0xFF", "", everyHighByte + ".sd"},
      {"inner and leading blanks", "", "  a b .sd"},
      {"a folder outside ASCII", "Ordner-\xC3\xBC\xFF", "a.sd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    const fs::path folder = c.folder.empty() ? dir.path() : dir / c.folder;
    fs::create_directories(folder);
    const auto records = writeRecording(folder / c.name, 5);
    Batch batch = batchIn(folder, {c.name});
    EXPECT_EQ(batch.run(), 0);
    EXPECT_EQ(countingFileInput().openedPaths,
              std::vector<std::string>{folder.string() + "/" + c.name});
    ASSERT_EQ(recordingHost().datasets.size(), 1u);
    EXPECT_TRUE(sameBits(recordingHost().datasets[0].samples, expectedFloats(records, kUnit)));
    expectNothingHeld();
  }
}

}  // namespace
}  // namespace zarn::testing
