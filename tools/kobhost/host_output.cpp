/*
 * Stores a run's datasets and its call log as files that appear under their final names only once
 * fully written. Opening checks the folder and starts the log; each new dataset then completes the
 * one before it, blocks are appended to the two open dataset files, and finishing completes the
 * last dataset and the log. A part with a null stream is not open, and writing, completing or
 * discarding it does nothing. That lets the run go on after a failure, whose first message is kept
 * and reported at the end.
 */
#include "host_output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/temporary_files.h"

namespace zarn::kobhost {
namespace {

namespace fs = std::filesystem;

// Four digits are a minimum: 7 with "f32" gives "0007.f32", and 12345 gives "12345.f32".
std::string datasetName(std::int32_t number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d.%s", static_cast<int>(number), extension);
  return name;
}

// NNNN.header, NNNN.f32, NNNN.blocks and batch.txt: the names a run writes.
bool isRunFile(const std::string& name) {
  if (name == "batch.txt") {
    return true;
  }
  const std::size_t dot = name.find('.');
  // A name needs at least four characters before its first dot, so "0001.f32" (dot at 4) can match
  // and "001.f32" cannot; longer numbers match too.
  if (dot < 4 || dot == std::string::npos) {
    return false;
  }
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') {
      return false;
    }
  }
  const std::string extension = name.substr(dot + 1);
  return extension == "header" || extension == "f32" || extension == "blocks";
}

// Names at most three files and counts the others: five found files give three names and " and 2
// more". An empty result means none was found.
std::string earlierRunFiles(const fs::path& folder) {
  std::string found;
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (isRunFile(name)) {
      if (++count <= 3) {
        found += (found.empty() ? "" : ", ") + name;
      }
    }
  }
  if (count > 3) {
    found += " and " + std::to_string(count - 3) + " more";
  }
  return found;
}

}  // namespace

// Parts still open here were never completed, so their temporaries are deleted. After finish all
// streams are null and nothing is removed.
ReceivedFolder::~ReceivedFolder() {
  discard(floats_);
  discard(blocks_);
  discard(batch_);
}

bool ReceivedFolder::open(const std::string& folder, std::string& error) {
  folder_ = folder;
  const fs::path root{folder};
  std::error_code failure;
  if (fs::exists(root, failure) && !fs::is_directory(root, failure)) {
    error = folder + " is not a folder";
    return false;
  }
  fs::create_directories(root, failure);
  if (failure) {
    error = "cannot create " + folder + ": " + failure.message();
    return false;
  }
  const std::string earlier = earlierRunFiles(root);
  if (!earlier.empty()) {
    error =
        folder + " holds an earlier run's files (" + earlier + "); choose an empty or new folder";
    return false;
  }
  // Opening the log now also proves that the folder can be written to before any import starts.
  if (!openPart(batch_, "batch.txt")) {
    error = firstError_;
    return false;
  }
  return true;
}

bool ReceivedFolder::openPart(Part& part, const std::string& name) {
  part.final = (fs::path{folder_} / name).string();
  part.temporary = (fs::path{folder_} / ("." + name + ".part")).string();
  // No signal between registering the temporary and creating it.
  const tools::SignalsHeld held;
  try {
    part.slot = tools::registerTemporary(part.temporary);
  } catch (const std::length_error& full) {
    failed(full.what());
    return false;
  }
  part.stream = std::fopen(part.temporary.c_str(), "wb");
  if (part.stream == nullptr) {
    failed("cannot write " + part.temporary + ": " + std::strerror(errno));
    // No file was created, so the slot is given back at once.
    tools::releaseTemporary(part.slot);
    part.slot = -1;
    return false;
  }
  return true;
}

void ReceivedFolder::failed(const std::string& what) {
  if (firstError_.empty()) {
    firstError_ = what;
  }
}

void ReceivedFolder::write(Part& part, const void* bytes, std::size_t size) {
  if (part.stream != nullptr && size > 0 && std::fwrite(bytes, 1, size, part.stream) != size) {
    failed("cannot write " + part.temporary + ": " + std::strerror(errno));
    // Dropping the part closes its stream, so later blocks skip it and a truncated file never gets
    // its final name.
    discard(part);
  }
}

void ReceivedFolder::complete(Part& part) {
  if (part.stream == nullptr) {
    return;
  }
  std::FILE* stream = part.stream;
  // Cleared before closing, because the stream may not be used again even when fclose fails.
  part.stream = nullptr;
  std::error_code error;
  // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close; the
  // rename must wait for its success.
  if (std::fclose(stream) != 0) {
    failed("cannot write " + part.temporary + ": " + std::strerror(errno));
    fs::remove(part.temporary, error);
  } else {
    fs::rename(part.temporary, part.final, error);
    if (error) {
      failed("cannot put " + part.final + " in place: " + error.message());
      fs::remove(part.temporary, error);
    }
  }
  // Released last, so the temporary stays registered until it has been renamed or removed.
  tools::releaseTemporary(part.slot);
  part.slot = -1;
}

void ReceivedFolder::discard(Part& part) {
  if (part.stream != nullptr) {
    std::fclose(part.stream);
    part.stream = nullptr;
    std::error_code ignored;
    fs::remove(part.temporary, ignored);
    tools::releaseTemporary(part.slot);
    part.slot = -1;
  }
}

void ReceivedFolder::completeDataset() {
  complete(floats_);
  complete(blocks_);
}

void ReceivedFolder::beginDataset(const std::uint8_t* header, std::size_t headerBytes) {
  completeDataset();
  // The number advances even if a file fails to open, so file names keep matching the order of
  // datasets.
  const std::int32_t number = ++datasets_;
  Part headerPart;
  if (openPart(headerPart, datasetName(number, "header"))) {
    write(headerPart, header, headerBytes);
    complete(headerPart);
  }
  openPart(floats_, datasetName(number, "f32"));
  openPart(blocks_, datasetName(number, "blocks"));
}

void ReceivedFolder::addBlock(const std::uint8_t* floats, std::size_t bytes, std::int32_t n) {
  write(floats_, floats, bytes);
  const std::string line = std::to_string(n) + "\n";
  write(blocks_, line.data(), line.size());
}

bool ReceivedFolder::finish(const std::vector<std::string>& calls, std::string& error) {
  completeDataset();
  for (const std::string& call : calls) {
    write(batch_, call.data(), call.size());
    write(batch_, "\n", 1);
  }
  complete(batch_);
  error = firstError_;
  return firstError_.empty();
}

}  // namespace zarn::kobhost
