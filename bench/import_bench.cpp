// End-to-end timing of one SD recording: the import through the plug-in's entry points
// beside a pass that only reads the same blocks with the same reads (the header, then one
// read of 15n bytes a block into a buffer obtained once), alternated in one run so that
// both see the same page cache. Natively the plug-in is linked in; the Windows build loads
// KOB.In.ZARN.dll with LoadLibrary, so under Wine only in-process time is measured.
//
//   zarn_import_bench FILE [--repeat N] [--import-only] [--checksum] [--dll PATH]
//                     [--kernels NAME[,NAME...]]
//   zarn_import_bench --kernels-here
//
// Prints key=value lines: medians in seconds, records and MB (10^6 bytes of file) per
// second, the ratio read time / import time of the medians and the least, median and
// greatest of the rounds' own ratios, the same reads with the floats' stores but no
// conversion (the limit of the loop), and the process's peak memory. Import keys carry the
// kernel's name (import_avx2_s, ratio_read_over_import_avx2, ...).
//
// Natively --kernels makes the linked-in plug-in convert with each named kernel in turn,
// every round, in an order that alternates from round to round; without it the import uses
// the kernel the plug-in selects. The DLL has no such setting: it always converts with its
// own choice, which is named by this program's selection over the same processor (the
// same code). --kernels-here lists the kernels this processor runs, fastest first.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <emmintrin.h>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "host/calling_convention.h"
#include "host/kob_host.h"
#include "platform/file_input.h"
#include "plugin/entry_points.h"
#include "plugin/exports.h"
#include "plugin/import_request.h"
#include "sdfile/record_blocks.h"
#include "sdfile/recording_reader.h"
#include "sdfile/sample_kernels.h"
#include "sdfile/zarn02_head.h"

namespace zarn::bench {
namespace {

// The types of the library's declarations; the Windows build links none of its code.
using InitProc = decltype(&KOB_Init);
using ImportProc = decltype(&KOB_Import);

struct PluginEntries {
  InitProc init = nullptr;
  ImportProc import = nullptr;
};

struct Options {
  std::string file;
  std::string dll = "KOB.In.ZARN.dll";
  int repeat = 5;
  bool importOnly = false;
  bool checksum = false;
  bool listKernels = false;
  std::vector<std::string> kernels;  // forced in turn (native only); empty: the selection
};

// What the host's WriteBlock saw; module state of this program only.
struct Delivered {
  std::int64_t records = 0;
  std::int64_t blocks = 0;
  std::uint64_t checksum = 0;
  bool foldEveryFloat = false;
};
Delivered delivered;

std::int32_t KOB_CDECL acceptCall() {
  return 0;
}
std::int32_t KOB_CDECL acceptDataset(std::uint8_t*, char*) {
  return 0;
}

// A host that takes the block as it is; with --checksum it folds every float's bits, so
// two builds can be compared bit for bit (not timed).
std::int32_t KOB_CDECL acceptBlock(float* block, std::int32_t channels, std::int32_t samples) {
  delivered.records += samples;
  ++delivered.blocks;
  if (delivered.foldEveryFloat) {
    for (std::int32_t k = 0; k < channels * samples; ++k) {
      std::uint32_t bits;
      std::memcpy(&bits, block + k, sizeof bits);
      delivered.checksum = (delivered.checksum ^ bits) * 0x100000001b3ull;
    }
  }
  return 0;
}

std::vector<HostProcedure> hostTable() {
  std::vector<HostProcedure> table(host_slot::kCount, reinterpret_cast<HostProcedure>(&acceptCall));
  table[host_slot::kBeginDataset - 1] = reinterpret_cast<HostProcedure>(&acceptDataset);
  table[host_slot::kWriteBlock - 1] = reinterpret_cast<HostProcedure>(&acceptBlock);
  return table;
}

bool loadPlugin(const Options& options, PluginEntries& entries) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(options.dll.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", options.dll.c_str());
    return false;
  }
  // Through void(*)(), the one function type every other converts to without a warning.
  using AnyProc = void (*)();
  entries.init = reinterpret_cast<InitProc>(
      reinterpret_cast<AnyProc>(GetProcAddress(module, entryPoint("KOB_Init").name)));
  entries.import = reinterpret_cast<ImportProc>(
      reinterpret_cast<AnyProc>(GetProcAddress(module, entryPoint("KOB_Import").name)));
#else
  static_cast<void>(options);
  entries.init = &KOB_Init;
  entries.import = &KOB_Import;
#endif
  return entries.init != nullptr && entries.import != nullptr;
}

double seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// The directory with its separator, and the file's name.
void splitPath(const std::string& path, std::string& directory, std::string& name) {
  const std::size_t cut = path.find_last_of("/\\");
  directory = cut == std::string::npos ? std::string{"./"} : path.substr(0, cut + 1);
  name = cut == std::string::npos ? path : path.substr(cut + 1);
}

double timeImport(const PluginEntries& plugin, const std::string& path) {
  std::string directory;
  std::string name;
  splitPath(path, directory, name);
  const char* names[] = {name.c_str()};
  ImportRequest request{};
  request.directory = directory.c_str();
  request.fileCount = 1;
  request.fileNames = names;
  delivered.records = 0;
  delivered.blocks = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t result = plugin.import(&request);
  const double elapsed = seconds(std::chrono::steady_clock::now() - start);
  if (result != 0) {
    std::fprintf(stderr, "KOB_Import returned %d\n", static_cast<int>(result));
  }
  return elapsed;
}

// 16 bytes a store, as a vector kernel stores; not memset, which the C library of a Wine
// process may implement a byte at a time. `bytes` is a multiple of 20, `at` 64-byte aligned.
void storeZeros(std::uint8_t* at, std::size_t bytes) {
  const __m128i zeros = _mm_setzero_si128();
  std::size_t k = 0;
  for (; k + 16 <= bytes; k += 16) {
    _mm_store_si128(reinterpret_cast<__m128i*>(at + k), zeros);
  }
  for (; k < bytes; ++k) {
    at[k] = 0;
  }
}

// The reads the import makes, and nothing else; -1 when one fails. With `storeFloats`, each
// block is read into the tail of a block laid out as the plug-in's and its floats' bytes are
// then stored with zeros instead of converted: what a sequential loop costs without the
// conversion, its limit here.
double timeReadOnly(const std::string& path, std::int64_t& records, bool storeFloats = false) {
  const auto start = std::chrono::steady_clock::now();
  platform::InputFile file;
  ZARN02_HEAD sdHeader;
  SdLayout layout;
  bool ok = openRecording(path, file, sdHeader, layout) == SdOpening::opened;
  if (!file.isOpen()) {
    return -1;
  }
  const std::int32_t count = ok ? layout.recordCount : 0;
  auto* block = static_cast<std::uint8_t*>(
      platform::obtainMemory(storeFloats ? block_layout::kObtainedBytes : kRawBlockBytes));
  ok = ok && block != nullptr;
  std::uint8_t* floats = block;
  std::uint8_t* raw = block;
  if (ok && storeFloats) {
    void* aligned = block;
    std::size_t room = block_layout::kObtainedBytes;
    floats = static_cast<std::uint8_t*>(
        std::align(block_layout::kAlignment, block_layout::kBytes, aligned, room));
    raw = floats + block_layout::kRawOffset;
  }
  records = 0;
  for (std::int32_t left = count; ok && left > 0;) {
    const std::int32_t n = left % kBlockRecords != 0 ? left % kBlockRecords : kBlockRecords;
    const auto bytes = static_cast<std::size_t>(n) * zarn_head::kRecordBytes;
    ok = platform::readInput(file, {raw, bytes}) == static_cast<std::int64_t>(bytes);
    if (storeFloats) {
      storeZeros(floats, static_cast<std::size_t>(n) * zarn_head::kChannels * sizeof(float));
    }
    records += n;
    left -= n;
  }
  if (block != nullptr) {
    platform::releaseMemory(block);
  }
  platform::closeInput(file);
  const double elapsed = seconds(std::chrono::steady_clock::now() - start);
  return ok ? elapsed : -1;
}

std::int64_t peakMemoryKiB() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    return -1;
  }
  return static_cast<std::int64_t>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
#endif
}

std::int64_t fileBytes(const std::string& path) {
  platform::InputFile file;
  std::int64_t size = -1;
  if (platform::openInput(path, file)) {
    if (!platform::sizeOfInput(file, size)) {
      size = -1;
    }
    platform::closeInput(file);
  }
  return size;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void printRate(const char* what, double time, std::int64_t records, std::int64_t bytes) {
  std::printf("%s_s=%.6f\n%s_records_per_s=%.0f\n%s_MB_per_s=%.1f\n", what, time, what,
              records / time, what, bytes / time / 1e6);
}

// "a,b,c" -> {a, b, c}.
std::vector<std::string> splitNames(const std::string& list) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from <= list.size()) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    names.push_back(list.substr(from, comma - from));
    from = comma + 1;
  }
  return names;
}

// {a, b, c} -> "a,b,c".
std::string joinNames(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    if (!list.empty()) {
      list += ',';
    }
    list += name;
  }
  return list;
}

const NamedConvertKernel* kernelNamed(const std::string& name) {
  for (const NamedConvertKernel& kernel : convertKernels()) {
    if (kernel.name == name) {
      return &kernel;
    }
  }
  return nullptr;
}

std::string selectedKernelName() {
  return std::string{kernelChosenFor(processorReport()).name};
}

// Each name a kernel this processor runs, and the plug-in linked in so that it can be made
// to use it.
bool kernelsUsable(const std::vector<std::string>& names) {
#if defined(_WIN32)
  if (!names.empty()) {
    std::fprintf(stderr, "--kernels: the DLL converts with its own choice (here %s)\n",
                 selectedKernelName().c_str());
    return false;
  }
#endif
  for (const std::string& name : names) {
    const NamedConvertKernel* kernel = kernelNamed(name);
    if (kernel == nullptr || !runsHere(*kernel)) {
      std::fprintf(stderr, "--kernels: %s is no kernel this processor runs\n", name.c_str());
      return false;
    }
  }
  return true;
}

// Makes the linked-in plug-in convert with `name` from now on; the DLL keeps its own.
void useKernel(const std::string& name) {
#if defined(_WIN32)
  static_cast<void>(name);
#else
  useConvertKernel(kernelNamed(name)->convert);
#endif
}

int listKernelsHere() {
  std::vector<std::string> names;
  const auto kernels = convertKernels();
  for (auto kernel = kernels.rbegin(); kernel != kernels.rend(); ++kernel) {
    if (runsHere(*kernel)) {
      names.emplace_back(kernel->name);
    }
  }
  std::printf("kernels_here=%s\nselected_kernel=%s\n", joinNames(names).c_str(),
              selectedKernelName().c_str());
  return 0;
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      options.repeat = std::atoi(argv[++i]);
    } else if (arg == "--dll" && i + 1 < argc) {
      options.dll = argv[++i];
    } else if (arg == "--import-only") {
      options.importOnly = true;
    } else if (arg == "--checksum") {
      options.checksum = true;
    } else if (arg == "--kernels" && i + 1 < argc) {
      options.kernels = splitNames(argv[++i]);
    } else if (arg == "--kernels-here") {
      options.listKernels = true;
    } else if (!arg.empty() && arg[0] != '-' && options.file.empty()) {
      options.file = arg;
    } else {
      return false;
    }
  }
  return (options.listKernels || !options.file.empty()) && options.repeat >= 1 &&
         kernelsUsable(options.kernels);
}

// The medians of one kernel's imports beside the reads of the same rounds.
void printImports(const std::string& kernel, const std::vector<double>& reads,
                  const std::vector<double>& imports, std::int64_t records, std::int64_t bytes) {
  const std::string what = "import_" + kernel;
  printRate(what.c_str(), median(imports), records, bytes);
  // Each round's read beside the import that followed it: their spread says how steady the
  // machine was while the medians were taken.
  std::vector<double> roundRatios;
  for (std::size_t round = 0; round < reads.size(); ++round) {
    roundRatios.push_back(reads[round] / imports[round]);
  }
  std::sort(roundRatios.begin(), roundRatios.end());
  const char* name = kernel.c_str();
  std::printf("ratio_read_over_import_%s=%.3f\n", name, median(reads) / median(imports));
  std::printf("round_ratio_min_%s=%.3f\nround_ratio_median_%s=%.3f\nround_ratio_max_%s=%.3f\n",
              name, roundRatios.front(), name, median(roundRatios), name, roundRatios.back());
}

#if defined(_WIN32)
constexpr const char* kOwnChoice = "the DLL's own, named by this program's selection";
#else
constexpr const char* kOwnChoice = "the plug-in's own";
#endif

// Rounds of: the reads alone, the import with each kernel (forced ones in an order that
// alternates from round to round), the reads with the floats' stores.
int compareWithReading(const PluginEntries& plugin, const Options& options) {
  std::int64_t records = 0;
  if (timeReadOnly(options.file, records) < 0) {  // warms the page cache
    std::fprintf(stderr, "cannot read %s\n", options.file.c_str());
    return 1;
  }
  const std::vector<std::string> kernels =
      options.kernels.empty() ? std::vector<std::string>{selectedKernelName()} : options.kernels;
  const std::size_t count = kernels.size();
  std::vector<double> reads;
  std::vector<double> limits;
  std::vector<std::vector<double>> imports(count);
  for (int round = 0; round < options.repeat; ++round) {
    reads.push_back(timeReadOnly(options.file, records));
    for (std::size_t turn = 0; turn < count; ++turn) {
      const std::size_t k = round % 2 == 0 ? turn : count - 1 - turn;
      if (!options.kernels.empty()) {
        useKernel(kernels[k]);
      }
      imports[k].push_back(timeImport(plugin, options.file));
      if (delivered.records != records) {
        std::fprintf(stderr, "imported %lld records, read %lld\n",
                     static_cast<long long>(delivered.records), static_cast<long long>(records));
        return 1;
      }
    }
    limits.push_back(timeReadOnly(options.file, records, true));
  }
  const std::int64_t bytes = fileBytes(options.file);
  std::printf("records=%lld\nfile_bytes=%lld\nrounds=%d\nkernels=%s\nkernel_choice=%s\n",
              static_cast<long long>(records), static_cast<long long>(bytes), options.repeat,
              joinNames(kernels).c_str(), options.kernels.empty() ? kOwnChoice : "forced");
  printRate("read", median(reads), records, bytes);
  for (std::size_t k = 0; k < count; ++k) {
    printImports(kernels[k], reads, imports[k], records, bytes);
  }
  printRate("limit", median(limits), records, bytes);
  std::printf("ratio_read_over_limit=%.3f\n", median(reads) / median(limits));
  return 0;
}

int importOnce(const PluginEntries& plugin, const Options& options) {
  if (!options.kernels.empty()) {
    useKernel(options.kernels.front());
  }
  delivered.foldEveryFloat = options.checksum;
  delivered.checksum = 0xcbf29ce484222325ull;
  const double time = timeImport(plugin, options.file);
  std::printf("records=%lld\nblocks=%lld\n", static_cast<long long>(delivered.records),
              static_cast<long long>(delivered.blocks));
  printRate("import", time, delivered.records, fileBytes(options.file));
  if (options.checksum) {
    std::printf("checksum=%016llx\n", static_cast<unsigned long long>(delivered.checksum));
  }
  return delivered.records > 0 ? 0 : 1;
}

}  // namespace
}  // namespace zarn::bench

int main(int argc, char** argv) {
  using namespace zarn::bench;
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: zarn_import_bench FILE [--repeat N] [--import-only] [--checksum] "
                 "[--dll PATH] [--kernels NAME[,NAME...]]\n"
                 "       zarn_import_bench --kernels-here\n");
    return 2;
  }
  if (options.listKernels) {
    return listKernelsHere();
  }
  PluginEntries plugin;
  if (!loadPlugin(options, plugin)) {
    return 1;
  }
  const std::vector<zarn::HostProcedure> table = hostTable();
  if (plugin.init(zarn::host_slot::kInterfaceVersion, table.data(),
                  static_cast<std::int32_t>(table.size())) != 0) {
    std::fprintf(stderr, "KOB_Init refused the host table\n");
    return 1;
  }
  const int status = options.importOnly || options.checksum ? importOnce(plugin, options)
                                                            : compareWithReading(plugin, options);
  std::printf("peak_memory_KiB=%lld\n", static_cast<long long>(peakMemoryKiB()));
  return status;
}
