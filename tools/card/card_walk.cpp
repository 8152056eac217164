/*
 * Gathers the files under the named paths into four lists, then reduces each list to distinct
 * files. One Walker serves all inputs, because the same file may be reached from several of them;
 * the lists are sorted and stripped of repeats only after the last input has been walked. Folders
 * recurse from folder() to entry() and back, with ancestors_ holding the chain above the current
 * one so that a link back up ends the descent. Problems and empty or filtered folders go straight
 * into the shared CardWalk during the walk, and walkCard tidies the problems at the end.
 */
#include "card/card_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace zarn::sdtool {
namespace {

// Device and inode together tell one file from another whatever path led to it. Equality serves
// the loop check in folder(), the ordering serves the std::set in eachOnce.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
};

struct FoundFile {
  std::size_t input = 0;  // which of the inputs it was found under
  std::string path;
  std::optional<FileIdentity> identity;  // none when the file cannot be looked at
};

// Closes the folder whatever way the walk leaves it.
class OpenFolder {
 public:
  explicit OpenFolder(const std::string& path) : folder_(opendir(path.c_str())) {}
  ~OpenFolder() {
    if (folder_ != nullptr) {
      closedir(folder_);
    }
  }
  // A copy would close the same DIR a second time in its destructor.
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  DIR* get() const { return folder_; }

 private:
  DIR* folder_;
};

bool matchesAny(const std::vector<std::string>& patterns, const std::string& name,
                const std::string& relative) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0 ||
           fnmatch(pattern.c_str(), relative.c_str(), 0) == 0;
  });
}

// "/card/" and "/card" both give "/card/F1.sd", so a trailing slash on an input neither doubles
// the separator nor makes a second spelling of the path.
std::string joined(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

class Walker {
 public:
  Walker(const WalkOptions& options, CardWalk& result) : options_(options), result_(result) {}

  void input(const std::string& path) {
    ++input_;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      // The sizes before the walk show afterwards what this one folder added. They count finds
      // before repeats are dropped, so a folder whose files were already found under an earlier
      // input is not called empty.
      const std::size_t found = found_.size();
      const std::size_t excluded = excluded_.size();
      const std::size_t problems = result_.problems.size();
      folder(path, "", {info.st_dev, info.st_ino});
      // A folder with a problem is reported through that problem alone, since its unread part may
      // hold recordings. Otherwise, no find but three excluded files puts it in filteredFolders,
      // and no find and none excluded in emptyFolders.
      if (found_.size() == found && result_.problems.size() == problems) {
        (excluded_.size() == excluded ? result_.emptyFolders : result_.filteredFolders)
            .push_back(path);
      }
      return;
    }
    FoundFile file{input_, path, identityOf(path)};
    // After a failed stat, info is still zero and S_ISREG is false, so a missing path lands in
    // found_. The test also keeps isAppleDouble from opening a pipe, which would wait for a
    // writer.
    if (S_ISREG(info.st_mode) && isAppleDouble(path)) {
      appleDouble_.push_back(std::move(file));
    } else {
      found_.push_back(std::move(file));
    }
  }

  std::vector<std::string> recordings() { return eachOnce(found_, options_.keepInputOrder); }
  std::int64_t otherFiles() {
    return static_cast<std::int64_t>(eachOnce(others_, false).size()) + appleDoubleFiles();
  }
  std::int64_t appleDoubleFiles() {
    return static_cast<std::int64_t>(eachOnce(appleDouble_, false).size());
  }
  std::int64_t excludedFiles() {
    return static_cast<std::int64_t>(eachOnce(excluded_, false).size());
  }

 private:
  // Sorted by path (within each input when `byInput`), each file once.
  static std::vector<std::string> eachOnce(std::vector<FoundFile>& files, bool byInput) {
    // Sorting has to come before the removal of repeats, because the first path in this order is
    // the one kept: of a.sd and a link b.sd to it, a.sd stays.
    std::sort(files.begin(), files.end(), [byInput](const FoundFile& a, const FoundFile& b) {
      return byInput ? std::tie(a.input, a.path) < std::tie(b.input, b.path) : a.path < b.path;
    });
    std::set<FileIdentity> seen;
    std::set<std::string> seenPaths;
    std::vector<std::string> paths;
    for (const FoundFile& file : files) {
      // The path check catches repeats that have no identity, such as a dangling link reached from
      // two inputs.
      if (!seenPaths.insert(file.path).second) {
        continue;
      }
      if (file.identity && !seen.insert(*file.identity).second) {
        continue;
      }
      paths.push_back(file.path);
    }
    return paths;
  }

  // stat follows symbolic links, so a link and its target get the same identity.
  static std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
  }

  void problem(const std::string& path, const std::string& what) {
    result_.problems.push_back({path, what});
  }

  // `relative` is the path below the folder the user named, for the patterns.
  void folder(const std::string& path, const std::string& relative, FileIdentity identity) {
    // Only folders on the way down to this one count as a loop. A folder reached through two
    // separate links is walked twice, and eachOnce later drops the repeated files.
    if (std::find(ancestors_.begin(), ancestors_.end(), identity) != ancestors_.end()) {
      problem(path, "symbolic link loop, skipped");
      return;
    }
    OpenFolder open(path);
    if (open.get() == nullptr) {
      problem(path,
              std::string("the folder cannot be read (") + std::strerror(errno) + "), skipped");
      return;
    }
    ancestors_.push_back(identity);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(open.get())) {
      // The entry may be overwritten by the next readdir, so the name is copied.
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    for (const std::string& name : names) {
      entry(joined(path, name), relative.empty() ? name : relative + "/" + name, name);
    }
    // Must balance the push above; an identity left behind would make a later visit to this folder
    // look like a loop.
    ancestors_.pop_back();
  }

  // The order of the tests decides where a file is counted: extension and file type first, then
  // the AppleDouble signature, then the patterns. A companion file is therefore not counted as
  // excluded, even when a pattern matches it.
  void entry(const std::string& path, const std::string& relative, const std::string& name) {
    struct stat info {};
    const bool looked = stat(path.c_str(), &info) == 0;
    if (looked && S_ISDIR(info.st_mode)) {
      folder(path, relative, {info.st_dev, info.st_ino});
      return;
    }
    // A dangling link keeps its name, so the reader reports it as a file it cannot open.
    FoundFile file{input_, path,
                   looked ? std::optional<FileIdentity>{{info.st_dev, info.st_ino}} : std::nullopt};
    // A pipe, socket or device named like a recording is no recording (opening a pipe
    // would wait for a writer): counted with the other files.
    if (!hasRecordingExtension(name) || (looked && !S_ISREG(info.st_mode))) {
      others_.push_back(std::move(file));
    } else if (isAppleDouble(path)) {
      appleDouble_.push_back(std::move(file));
    } else if ((!options_.include.empty() && !matchesAny(options_.include, name, relative)) ||
               matchesAny(options_.exclude, name, relative)) {
      excluded_.push_back(std::move(file));
    } else {
      found_.push_back(std::move(file));
    }
  }

  // Both are references, so the options and the result must outlive the walker.
  const WalkOptions& options_;
  CardWalk& result_;
  std::vector<FileIdentity> ancestors_;
  std::size_t input_ = 0;
  std::vector<FoundFile> found_;
  std::vector<FoundFile> others_;
  std::vector<FoundFile> appleDouble_;
  std::vector<FoundFile> excluded_;
};

// Only the letters of `name` are folded, and only A to Z, so `suffix` must be given in lower case:
// ".sd" matches F1.SD, while ".SD" would match nothing.
bool endsWithNoCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) {
    return false;
  }
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      const char lower =
                          (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b;
                      return a == lower;
                    });
}

}  // namespace

bool isAppleDouble(const std::string& path) {
  constexpr std::array<unsigned char, 4> kSignature{0x00, 0x05, 0x16, 0x07};
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return false;  // the reader reports what it cannot open
  }
  std::array<unsigned char, kSignature.size()> first{};
  std::size_t got = 0;
  // read may deliver fewer bytes than asked for or be interrupted by a signal, so it is repeated
  // until four bytes are there or the file ends.
  while (got < first.size()) {
    const ssize_t n = read(file, first.data() + got, first.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  close(file);
  // A file shorter than four bytes fails on `got`, whatever the zero-filled rest of the array
  // holds.
  return got == first.size() && first == kSignature;
}

bool hasRecordingExtension(const std::string& name) {
  return endsWithNoCase(name, ".sd") || endsWithNoCase(name, ".sd1");
}

CardWalk walkCard(const std::vector<std::string>& inputs, const WalkOptions& options) {
  CardWalk result;
  Walker walker(options, result);
  for (const std::string& input : inputs) {
    walker.input(input);
  }
  result.recordings = walker.recordings();
  result.otherFiles = walker.otherFiles();
  result.appleDoubleFiles = walker.appleDoubleFiles();
  result.excludedFiles = walker.excludedFiles();
  // Each folder is walked once per path that reaches it, so the problems, like the files,
  // do not depend on the order of the inputs.
  std::sort(result.problems.begin(), result.problems.end(),
            [](const WalkProblem& a, const WalkProblem& b) {
              return std::tie(a.path, a.what) < std::tie(b.path, b.what);
            });
  // std::unique drops only neighbours, hence the sort before it. Two different problems of one
  // path both stay.
  result.problems.erase(std::unique(result.problems.begin(), result.problems.end(),
                                    [](const WalkProblem& a, const WalkProblem& b) {
                                      return a.path == b.path && a.what == b.what;
                                    }),
                        result.problems.end());
  return result;
}

}  // namespace zarn::sdtool
