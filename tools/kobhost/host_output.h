// Writes what the host received into a folder, dataset by dataset as it arrives:
//   NNNN.header  the 2048-byte header of dataset NNNN (counted from 0001)
//   NNNN.f32     every float of its blocks, in delivery order, as delivered
//   NNNN.blocks  n of each block, one a line
//   batch.txt    every call, progress message and result, one a line, in order
// Each file is written under a temporary name (.NAME.part) and renamed when complete, so
// an interrupted run (Ctrl-C removes the temporaries) leaves only whole files. The folder
// is checked before the batch: it must be a folder we can write in, and it must not hold
// an earlier run's files, which would mix with this run's (they are refused, not deleted:
// they may be the only copy of an earlier result).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zarn::kobhost {

class ReceivedFolder {
 public:
  ReceivedFolder() = default;
  ~ReceivedFolder();
  ReceivedFolder(const ReceivedFolder&) = delete;
  ReceivedFolder& operator=(const ReceivedFolder&) = delete;

  // Creates the folder when missing and opens the temporary of batch.txt. False, with the
  // reason in `error`, when the folder cannot take this run's files.
  bool open(const std::string& folder, std::string& error);

  // Completes the previous dataset and starts the next one with its header.
  void beginDataset(const std::uint8_t* header, std::size_t headerBytes);
  // The bytes of one block of n sample times (5 floats each), as delivered.
  void addBlock(const std::uint8_t* floats, std::size_t bytes, std::int32_t n);

  // Completes the last dataset and writes batch.txt. False, with the reason, when any
  // file could not be written (the first failure is kept).
  bool finish(const std::vector<std::string>& calls, std::string& error);

 private:
  struct Part {
    std::string final;
    std::string temporary;
    std::FILE* stream = nullptr;
    int slot = -1;
  };

  bool openPart(Part& part, const std::string& name);
  void write(Part& part, const void* bytes, std::size_t size);
  void complete(Part& part);
  void discard(Part& part);
  void completeDataset();
  void failed(const std::string& what);

  std::string folder_;
  std::int32_t datasets_ = 0;
  Part floats_;
  Part blocks_;
  Part batch_;
  std::string firstError_;
};

}  // namespace zarn::kobhost
