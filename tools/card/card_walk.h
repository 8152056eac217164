// From the paths a user names to the recordings they stand for: files are taken as given,
// folders are searched recursively for .sd and .sd1 files (any case). The result is the
// same whatever the order of the inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::sdtool {

struct WalkOptions {
  // Glob patterns (fnmatch, `*` also crosses `/`) tried on the file name and on the path
  // below the folder it was found in. Files named directly are always taken.
  std::vector<std::string> include;  // empty: every recording
  std::vector<std::string> exclude;
  // List the recordings input by input in the order given (each folder's finds sorted by
  // path) instead of all sorted by path; a file still appears once, where it comes first.
  bool keepInputOrder = false;
};

// A folder that could not be searched; it is skipped, the rest of the walk goes on.
struct WalkProblem {
  std::string path;
  std::string what;  // e.g. "symbolic link loop, skipped"
};

struct CardWalk {
  // Sorted by path (see keepInputOrder); a file reached along several paths (links, a folder
  // named twice) appears once, under the first of its paths in that order.
  std::vector<std::string> recordings;
  // Files in folders without an .sd or .sd1 extension, or that are no regular files, and
  // the macOS companion files counted below.
  std::int64_t otherFiles = 0;
  // Of the other files: those a Mac writes beside each file it copies (`._NAME`, AppleDouble),
  // known by their first bytes whatever their name; named directly or found in a folder.
  std::int64_t appleDoubleFiles = 0;
  std::int64_t excludedFiles = 0;     // recordings left out by --include / --exclude
  std::vector<WalkProblem> problems;  // sorted by path
  // Folders named as inputs, searched without a problem, that hold no recording: none at
  // all, or none that --include and --exclude let through. In the order named.
  std::vector<std::string> emptyFolders;
  std::vector<std::string> filteredFolders;
};

// Never throws for what it finds on disk; a path that does not exist is taken as a file,
// so the reader reports it as one it cannot open.
CardWalk walkCard(const std::vector<std::string>& inputs, const WalkOptions& options);

// True when the file begins with the AppleDouble signature 00 05 16 07, which no recording's
// header does.
bool isAppleDouble(const std::string& path);

// True for a name ending in .sd or .sd1, in any mix of case.
bool hasRecordingExtension(const std::string& name);

}  // namespace zarn::sdtool
