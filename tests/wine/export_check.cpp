// Checks the built library from the outside, as the host application meets it: the export
// table by name and by ordinal, the stdcall stack cleanup of every entry point at every
// stack alignment a caller may leave, the cdecl calls of the host's services, the
// description record, the install rules, the library's resources, and every call it makes on a
// recording (file, heap and host, in order).
// With a stand-in for a host's shared unwinder library loaded first, it also checks that the
// library registers no unwind tables with it.
// Usage: export_check PATH_TO_DLL SCRATCH_FOLDER [FOREIGN_UNWINDER_DLL]. Prints each failed
// check; exit code 1 when any failed.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/entry_points.h"
#include "sd_fixture.h"

namespace {

struct Checks {
  int failed = 0;
  void expect(bool ok, const std::string& what) {
    if (!ok) {
      ++failed;
      std::printf("FAILED: %s\n", what.c_str());
    }
  }
};

// An entry point of the library's list under both its export names.
struct ExportPair {
  const char* plain;
  std::string decorated;
  WORD plainOrdinal;
  WORD decoratedOrdinal;
  std::int32_t argumentCount;
};

ExportPair exportPair(const zarn::EntryPoint& entry) {
  std::string decorated = "_";
  decorated += entry.name;
  decorated += '@';
  decorated += std::to_string(entry.argumentBytes);
  return {entry.name, decorated, entry.ordinal, static_cast<WORD>(entry.ordinal + 1),
          entry.argumentBytes / 4};
}

const std::vector<ExportPair> kExports = [] {
  std::vector<ExportPair> pairs;
  for (const zarn::EntryPoint& entry : zarn::kEntryPoints) {
    pairs.push_back(exportPair(entry));
  }
  return pairs;
}();

// One call through an entry point with raw 32-bit arguments. The layout is read by the
// assembly below: entry at 0, arguments at 4, count at 8, shift at 12, result at 16, the
// stack pointer's move over the call at 20.
struct RawCall {
  const void* entry;
  const std::uint32_t* arguments;
  std::int32_t count;
  std::int32_t shift;  // bytes below a 16-byte boundary at which the pushes begin
  std::int32_t result;
  std::int32_t stackMove;  // 0 when the callee removed its arguments
};
static_assert(offsetof(RawCall, stackMove) == 20);

// Pushes the arguments right to left from a stack aligned to 16 bytes less `shift`, calls,
// and measures the stack pointer against its value before the pushes.
__attribute__((noinline)) void callRaw(RawCall& call) {
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "movl %%esp, %%eax\n\t"
      "andl $-16, %%eax\n\t"
      "subl 12(%%ebx), %%eax\n\t"
      "movl %%eax, %%esp\n\t"
      "movl %%esp, %%esi\n\t"
      "movl 8(%%ebx), %%ecx\n\t"
      "movl 4(%%ebx), %%edx\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%edx,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *(%%ebx)\n\t"
      "movl %%eax, 16(%%ebx)\n\t"
      "movl %%esp, %%eax\n\t"
      "subl %%esi, %%eax\n\t"
      "movl %%eax, 20(%%ebx)\n\t"
      "movl %%edi, %%esp\n\t"
      :
      : "b"(&call)
      : "eax", "ecx", "edx", "esi", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4",
        "xmm5", "xmm6", "xmm7");
}

std::uint32_t word(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The host's services, cdecl. The place of WriteBlock's first argument must not move from
// one call to the next, or the plug-in is not removing the arguments it pushed.
struct HostRecord {
  std::int32_t blocks = 0;
  std::int64_t samples = 0;
  std::uintptr_t firstArgument = 0;
  bool stackMoved = false;
};
HostRecord hostRecord;

// The library's calls of the operating system and of the host, in order, while a test
// watches them (see checkFileCalls).
bool watchingCalls = false;
std::vector<std::string> callLog;

void logCall(const std::string& call) {
  if (watchingCalls) {
    callLog.push_back(call);
  }
}

std::int32_t __attribute__((cdecl)) serviceAccepting() {
  return 0;
}
std::int32_t __attribute__((cdecl)) beginDataset(std::uint8_t*, char*) {
  logCall("BeginDataset");
  return 0;
}
std::int32_t __attribute__((cdecl)) writeBlock(float* block, std::int32_t, std::int32_t n) {
  logCall("WriteBlock " + std::to_string(n));
  const auto at = reinterpret_cast<std::uintptr_t>(&block);
  if (hostRecord.blocks++ == 0) {
    hostRecord.firstArgument = at;
  } else if (at != hostRecord.firstArgument) {
    hostRecord.stackMoved = true;
  }
  hostRecord.samples += n;
  return 0;
}

std::array<void*, 19> hostTable() {
  std::array<void*, 19> table{};
  table.fill(reinterpret_cast<void*>(&serviceAccepting));
  table[1] = reinterpret_cast<void*>(&beginDataset);
  table[2] = reinterpret_cast<void*>(&writeBlock);
  return table;
}

void checkExportTable(Checks& checks, HMODULE library) {
  for (const ExportPair& pair : kExports) {
    const FARPROC plain = GetProcAddress(library, pair.plain);
    checks.expect(plain != nullptr, std::string{"export "} + pair.plain);
    checks.expect(GetProcAddress(library, pair.decorated.c_str()) == plain,
                  pair.decorated + " leads to the code of " + pair.plain);
    checks.expect(
        GetProcAddress(library, MAKEINTRESOURCEA(pair.plainOrdinal)) == plain,
        std::string{"ordinal "} + std::to_string(pair.plainOrdinal) + " is " + pair.plain);
    checks.expect(
        GetProcAddress(library, MAKEINTRESOURCEA(pair.decoratedOrdinal)) == plain,
        std::string{"ordinal "} + std::to_string(pair.decoratedOrdinal) + " is " + pair.decorated);
  }
  WORD last = 0;
  for (const ExportPair& pair : kExports) {
    last = std::max(last, pair.decoratedOrdinal);
  }
  checks.expect(GetProcAddress(library, MAKEINTRESOURCEA(last + 1)) == nullptr,
                "no ordinal after " + std::to_string(last));
  checks.expect(GetProcAddress(library, "DllMain") == nullptr, "no DllMain export");
}

// Arguments for each entry point that make it do real work.
struct CallSetup {
  std::array<std::uint8_t, 32> info{};
  std::array<void*, 19> table = hostTable();
  std::string directory;
  std::vector<const char*> names;
  std::array<std::uint8_t, 40> request{};
};

std::vector<std::uint32_t> argumentsFor(const ExportPair& pair, CallSetup& setup) {
  const std::string_view name{pair.plain};
  if (name == "KOB_GetInfo") {
    return {word(setup.info.data())};
  }
  if (name == "KOB_Import") {
    return {word(setup.request.data())};
  }
  if (name == "KOB_Init") {
    return {1, word(setup.table.data()), 19};
  }
  if (name == "KOB_Probe") {
    return {0, 0, 0, 0, 0};
  }
  return {};
}

void putWord(std::array<std::uint8_t, 40>& record, int offset, std::uint32_t value) {
  std::memcpy(record.data() + offset, &value, sizeof value);
}

// Points the setup's request at one file of a folder; the request refers to the setup's own
// texts, so the setup stays where it is.
void requestOneFile(CallSetup& setup, const std::string& directory, const char* name) {
  setup.directory = directory;
  setup.names = {name};
  putWord(setup.request, 4, word(setup.directory.c_str()));
  putWord(setup.request, 8, 1);
  putWord(setup.request, 12, word(setup.names.data()));
}

void checkStackCleanup(Checks& checks, HMODULE library, const std::string& scratch) {
  namespace fx = zarn::fixture;
  constexpr std::int32_t kRecords = 4001;
  fx::writeBytes(scratch + "\\stack.sd",
                 fx::makeFile(fx::SdFields{}, fx::makeRecords(kRecords, 7)));
  CallSetup setup;
  requestOneFile(setup, scratch, "stack.sd");

  // Init first, so that every Import below has its services.
  std::vector<const ExportPair*> order;
  for (const ExportPair& pair : kExports) {
    order.push_back(&pair);
  }
  std::stable_partition(order.begin(), order.end(), [](const ExportPair* pair) {
    return std::string_view{pair->plain} == "KOB_Init";
  });
  for (const std::int32_t shift : {0, 4, 8, 12}) {
    for (const ExportPair* pair : order) {
      const std::vector<std::uint32_t> arguments = argumentsFor(*pair, setup);
      hostRecord = {};
      RawCall call{reinterpret_cast<const void*>(GetProcAddress(library, pair->plain)),
                   arguments.data(),
                   pair->argumentCount,
                   shift,
                   -1,
                   -1};
      callRaw(call);
      const std::string where =
          std::string{pair->plain} + " at stack offset " + std::to_string(shift);
      checks.expect(call.stackMove == 0, where + " removes its arguments (stack moved by " +
                                             std::to_string(call.stackMove) + ")");
      // Every entry point answers 0 here: the table is accepted, the import succeeds, and
      // KOB_Shutdown leaves 0 for a host that reads a result from it.
      checks.expect(call.result == 0, where + " returns 0");
      if (std::string_view{pair->plain} == "KOB_Import") {
        checks.expect(hostRecord.samples == kRecords && hostRecord.blocks == 3,
                      where + " delivers every sample in 3 blocks");
        checks.expect(!hostRecord.stackMoved, where + ": host services are called cdecl");
      }
    }
  }
}

// A recording that another program still has open for writing, as an instrument's transfer
// tool may: the plug-in opens it beside the writer and imports it whole, unless the writer
// shares nothing, when the file is passed over and the batch goes on.
void checkOpenBesideAWriter(Checks& checks, HMODULE library, const std::string& scratch) {
  namespace fx = zarn::fixture;
  using Init = std::int32_t(__attribute__((stdcall))*)(std::int32_t, void* const*, std::int32_t);
  using Import = std::int32_t(__attribute__((stdcall))*)(const void*);
  const auto init =
      reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(library, "KOB_Init")));
  const auto import =
      reinterpret_cast<Import>(reinterpret_cast<void*>(GetProcAddress(library, "KOB_Import")));
  constexpr std::int32_t kRecords = 2500;
  const std::string path = scratch + "\\held.sd";
  fx::writeBytes(path, fx::makeFile(fx::SdFields{}, fx::makeRecords(kRecords, 11)));

  CallSetup setup;
  requestOneFile(setup, scratch, "held.sd");
  checks.expect(init(1, setup.table.data(), 19) == 0, "KOB_Init before the shared-file import");

  struct Writer {
    DWORD share;
    const char* what;
    std::int64_t expectedSamples;
  };
  for (const Writer w : {Writer{FILE_SHARE_READ, "sharing reading", kRecords},
                         Writer{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                "sharing reading, writing and deleting", kRecords},
                         Writer{0, "sharing nothing", 0}}) {
    const HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, w.share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::string where = std::string{"a recording held open for writing, "} + w.what;
    checks.expect(writer != INVALID_HANDLE_VALUE, where + ": the writer opens it");
    // The writer's share mode is enforced: a reader that does not share writing is refused.
    const HANDLE strictReader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    checks.expect(strictReader == INVALID_HANDLE_VALUE,
                  where + ": a reader that does not share writing is refused");
    if (strictReader != INVALID_HANDLE_VALUE) {
      CloseHandle(strictReader);
    }
    hostRecord = {};
    const std::int32_t result = import(setup.request.data());
    checks.expect(result == 0, where + ": KOB_Import returns 0");
    checks.expect(hostRecord.samples == w.expectedSamples,
                  where + ": " + std::to_string(w.expectedSamples) + " samples delivered (got " +
                      std::to_string(hostRecord.samples) + ")");
    if (writer != INVALID_HANDLE_VALUE) {
      CloseHandle(writer);
    }
  }
}

// The library's import slot for a kernel32 function, found through its import table, so a
// test can see every call the library makes to it.
void** importSlot(HMODULE library, const char* function) {
  auto* base = reinterpret_cast<std::uint8_t*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    const DWORD namesAt = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + namesAt);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if ((names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) != 0) {
        continue;
      }
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

void* replaceImport(void** slot, void* replacement) {
  DWORD previous = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous);
  void* original = *slot;
  *slot = replacement;
  VirtualProtect(slot, sizeof *slot, previous, &previous);
  return original;
}

// Stand-ins for the kernel32 functions the library uses on a recording; each logs its call
// and hands it on.
struct FileCallOriginals {
  decltype(&CreateFileA) createFileA = nullptr;
  decltype(&ReadFile) readFile = nullptr;
  decltype(&SetFilePointerEx) setFilePointerEx = nullptr;
  decltype(&GetFileSizeEx) getFileSizeEx = nullptr;
  decltype(&CloseHandle) closeHandle = nullptr;
  decltype(&HeapAlloc) heapAlloc = nullptr;
  decltype(&HeapFree) heapFree = nullptr;
};
FileCallOriginals originals;
std::vector<void*> allocations;     // in the order obtained
std::vector<HANDLE> openedHandles;  // every handle CreateFileA returned

std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value));
  return text;
}

HANDLE WINAPI loggedCreateFileA(LPCSTR path, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE templateFile) {
  logCall("CreateFileA " + std::string{path} + " access " + hex(access) + " share " + hex(share) +
          " disposition " + std::to_string(disposition));
  const HANDLE opened =
      originals.createFileA(path, access, share, security, disposition, flags, templateFile);
  openedHandles.push_back(opened);
  return opened;
}

BOOL WINAPI loggedReadFile(HANDLE file, LPVOID buffer, DWORD asked, LPDWORD got,
                           LPOVERLAPPED overlapped) {
  const BOOL ok = originals.readFile(file, buffer, asked, got, overlapped);
  logCall("ReadFile " + std::to_string(asked) + " got " + std::to_string(got ? *got : 0));
  return ok;
}

BOOL WINAPI loggedSetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER at,
                                   DWORD method) {
  logCall("SetFilePointerEx " + std::to_string(distance.QuadPart) + " from " +
          std::to_string(method));
  return originals.setFilePointerEx(file, distance, at, method);
}

BOOL WINAPI loggedGetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  logCall("GetFileSizeEx");
  return originals.getFileSizeEx(file, size);
}

BOOL WINAPI loggedCloseHandle(HANDLE handle) {
  const bool opened =
      std::find(openedHandles.begin(), openedHandles.end(), handle) != openedHandles.end();
  logCall(opened ? "CloseHandle" : "CloseHandle of a handle it did not open");
  return originals.closeHandle(handle);
}

LPVOID WINAPI loggedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  LPVOID memory = originals.heapAlloc(heap, flags, bytes);
  logCall("HeapAlloc " + std::to_string(bytes));
  allocations.push_back(memory);
  return memory;
}

BOOL WINAPI loggedHeapFree(HANDLE heap, DWORD flags, LPVOID memory) {
  const auto found = std::find(allocations.begin(), allocations.end(), memory);
  logCall("HeapFree " + (found == allocations.end()
                             ? std::string{"unknown"}
                             : "allocation " + std::to_string(found - allocations.begin() + 1)));
  return originals.heapFree(heap, flags, memory);
}

template <typename Procedure>
bool watch(HMODULE library, const char* function, Procedure replacement, Procedure& original) {
  void** slot = importSlot(library, function);
  if (slot == nullptr) {
    return false;
  }
  original = reinterpret_cast<Procedure>(replaceImport(slot, reinterpret_cast<void*>(replacement)));
  return true;
}

template <typename Procedure>
void unwatch(HMODULE library, const char* function, Procedure original) {
  if (void** slot = importSlot(library, function)) {
    replaceImport(slot, reinterpret_cast<void*>(original));
  }
}

// Every call the library makes on a recording, seen through its import table: one open for
// reading beside other programs, one read of 1024 bytes for the header, the move to byte
// 1025 only for the shifted layout, the size, the dataset, the block buffer, one read of 15n
// bytes a block (the short block first) with its WriteBlock, bytes after the last whole
// record unread, then the close and the buffer released.
void checkFileCalls(Checks& checks, HMODULE library, const std::string& scratch) {
  namespace fx = zarn::fixture;
  using Init = std::int32_t(__attribute__((stdcall))*)(std::int32_t, void* const*, std::int32_t);
  using Import = std::int32_t(__attribute__((stdcall))*)(const void*);
  const auto init =
      reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(library, "KOB_Init")));
  const auto import =
      reinterpret_cast<Import>(reinterpret_cast<void*>(GetProcAddress(library, "KOB_Import")));
  const bool watched =
      watch(library, "CreateFileA", &loggedCreateFileA, originals.createFileA) &&
      watch(library, "ReadFile", &loggedReadFile, originals.readFile) &&
      watch(library, "SetFilePointerEx", &loggedSetFilePointerEx, originals.setFilePointerEx) &&
      watch(library, "GetFileSizeEx", &loggedGetFileSizeEx, originals.getFileSizeEx) &&
      watch(library, "CloseHandle", &loggedCloseHandle, originals.closeHandle) &&
      watch(library, "HeapAlloc", &loggedHeapAlloc, originals.heapAlloc) &&
      watch(library, "HeapFree", &loggedHeapFree, originals.heapFree);
  checks.expect(watched, "the library imports the file and heap functions it uses");

  fx::SdFields shifted;
  shifted.instrumentNumber = 150;
  fx::writeBytes(scratch + "\\reads.sd", fx::makeFile(fx::SdFields{}, fx::makeRecords(4001, 3), 7));
  fx::writeBytes(scratch + "\\reads1025.sd", fx::makeFile(shifted, fx::makeRecords(2000, 4)));
  fx::writeBytes(scratch + "\\short.sd", std::vector<std::uint8_t>(1000, 0x11));
  const auto opened = [&](const char* name) {
    return "CreateFileA " + scratch + "\\" + name + " access 80000000 share 7 disposition 3";
  };
  struct Case {
    const char* name;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"reads.sd",
       {opened("reads.sd"), "ReadFile 1024 got 1024", "GetFileSizeEx", "BeginDataset",
        "HeapAlloc 40303", "ReadFile 15 got 15", "WriteBlock 1", "ReadFile 30000 got 30000",
        "WriteBlock 2000", "ReadFile 30000 got 30000", "WriteBlock 2000", "CloseHandle",
        "HeapFree allocation 1"}},
      {"reads1025.sd",
       {opened("reads1025.sd"), "ReadFile 1024 got 1024", "SetFilePointerEx 1025 from 0",
        "GetFileSizeEx", "BeginDataset", "HeapAlloc 40303", "ReadFile 30000 got 30000",
        "WriteBlock 2000", "CloseHandle", "HeapFree allocation 1"}},
      {"short.sd", {opened("short.sd"), "ReadFile 1024 got 1000", "CloseHandle"}},
      // A device is not a recording: opened, found not to be a disk file, closed unread.
      {"NUL", {opened("NUL"), "CloseHandle"}},
  };
  for (const Case& c : cases) {
    if (!watched) {
      break;
    }
    CallSetup setup;
    requestOneFile(setup, scratch, c.name);
    init(1, setup.table.data(), 19);
    callLog.clear();
    allocations.clear();
    openedHandles.clear();
    watchingCalls = true;
    import(setup.request.data());
    watchingCalls = false;
    std::string seen;
    for (const std::string& call : callLog) {
      seen += "\n    " + call;
    }
    checks.expect(callLog == c.expected,
                  std::string{c.name} + ": the library's calls, in order, were:" + seen);
  }
  unwatch(library, "CreateFileA", originals.createFileA);
  unwatch(library, "ReadFile", originals.readFile);
  unwatch(library, "SetFilePointerEx", originals.setFilePointerEx);
  unwatch(library, "GetFileSizeEx", originals.getFileSizeEx);
  unwatch(library, "CloseHandle", originals.closeHandle);
  unwatch(library, "HeapAlloc", originals.heapAlloc);
  unwatch(library, "HeapFree", originals.heapFree);
}

std::int32_t readInt(const std::uint8_t* at) {
  std::int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

const char* readPointer(const std::uint8_t* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(value));
}

bool insideImage(HMODULE library, const void* pointer) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const auto* at = static_cast<const std::uint8_t*>(pointer);
  return at >= base && at < base + nt->OptionalHeader.SizeOfImage;
}

void checkInfo(Checks& checks, HMODULE library) {
  using GetInfo = std::int32_t(__attribute__((stdcall))*)(void*);
  const auto getInfo =
      reinterpret_cast<GetInfo>(reinterpret_cast<void*>(GetProcAddress(library, "KOB_GetInfo")));
  std::array<std::uint8_t, 36> first;
  std::array<std::uint8_t, 36> second;
  first.fill(0xCC);
  second.fill(0x33);
  checks.expect(getInfo(first.data()) == 0 && getInfo(second.data()) == 0, "KOB_GetInfo returns 0");
  checks.expect(std::memcmp(first.data(), second.data(), 32) == 0,
                "KOB_GetInfo fills all 32 bytes, the same each time");
  checks.expect(first[32] == 0xCC && second[32] == 0x33, "KOB_GetInfo writes no byte past 32");
  checks.expect(readInt(&first[0]) == 32 && readInt(&first[4]) == 1 && readInt(&first[24]) == 96 &&
                    readInt(&first[28]) == 0,
                "PluginInfo integers 32, 1, 96, 0");
  const std::array<int, 4> textOffsets{8, 12, 16, 20};
  const std::array<std::string_view, 4> texts{"ZARN", "ZARN",
                                              "ZARN-01,02,03 SDfiles(*.sd)|*.sd;*.sd1|", "ZARN"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const char* text = readPointer(&first[textOffsets[i]]);
    checks.expect(insideImage(library, text) && std::string_view{text} == texts[i],
                  "PluginInfo text at " + std::to_string(textOffsets[i]) + " is \"" +
                      std::string{texts[i]} + "\" in the library's storage");
  }
  checks.expect(readPointer(&first[8]) != readPointer(&first[12]) &&
                    readPointer(&first[8]) != readPointer(&first[20]) &&
                    readPointer(&first[12]) != readPointer(&first[20]),
                "the three identity texts are separate");
}

void checkInstallRules(Checks& checks, HMODULE library) {
  using Init = std::int32_t(__attribute__((stdcall))*)(std::int32_t, void* const*, std::int32_t);
  const auto init =
      reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(library, "KOB_Init")));
  const std::array<void*, 19> table = hostTable();
  struct Case {
    std::int32_t version;
    std::int32_t count;
    std::int32_t expected;
  };
  for (const Case c : {Case{1, 12, 0}, Case{1, 19, 0}, Case{1, 11, 1}, Case{1, 0, 1},
                       Case{1, -1, 1}, Case{0, 19, 1}, Case{2, 19, 1}}) {
    checks.expect(init(c.version, table.data(), c.count) == c.expected,
                  "KOB_Init version " + std::to_string(c.version) + " count " +
                      std::to_string(c.count) + " returns " + std::to_string(c.expected));
  }
}

template <typename T>
const T* resourceData(HMODULE library, LPCSTR name, LPCSTR type, DWORD& size) {
  const HRSRC found = FindResourceA(library, name, type);
  if (found == nullptr) {
    size = 0;
    return nullptr;
  }
  size = SizeofResource(library, found);
  return static_cast<const T*>(LockResource(LoadResource(library, found)));
}

bool is32x32x24(const BITMAPINFOHEADER* info, LONG height) {
  return info != nullptr && info->biWidth == 32 && info->biHeight == height &&
         info->biBitCount == 24 && info->biPlanes == 1;
}

void checkImages(Checks& checks, HMODULE library) {
  DWORD size = 0;
  const auto* bitmap = resourceData<BITMAPINFOHEADER>(library, MAKEINTRESOURCEA(100),
                                                      MAKEINTRESOURCEA(2), size);  // RT_BITMAP
  checks.expect(is32x32x24(bitmap, 32) && size >= 40 + 32 * 32 * 3, "bitmap 100: 32 x 32, 24-bit");

  // A group icon: 6-byte directory, then 14-byte entries whose last field is the image's ID.
  const auto* group = resourceData<std::uint8_t>(library, MAKEINTRESOURCEA(101),
                                                 MAKEINTRESOURCEA(14), size);  // RT_GROUP_ICON
  const bool groupOk = group != nullptr && size >= 6 + 14 && group[2] == 1 && group[4] >= 1;
  checks.expect(groupOk, "icon group 101");
  if (groupOk) {
    std::uint16_t imageId;
    std::memcpy(&imageId, group + 6 + 12, sizeof imageId);
    checks.expect(imageId == 1, "icon group 101 holds the image with ID 1");
  }
  const auto* icon =
      resourceData<BITMAPINFOHEADER>(library, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(3), size);
  checks.expect(is32x32x24(icon, 64), "icon 1: 32 x 32, 24-bit");
}

std::string versionText(const std::vector<char>& block, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  const std::string query = std::string{"\\StringFileInfo\\040904B0\\"} + name;
  if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) ||
      value == nullptr) {
    return {};
  }
  return value;
}

void checkVersion(Checks& checks, const char* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  std::vector<char> block(size);
  const bool loaded = size > 0 && GetFileVersionInfoA(path, 0, size, block.data());
  checks.expect(loaded, "version resource");
  if (!loaded) {
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length);
  checks.expect(fixed != nullptr && fixed->dwFileVersionMS == 0x00010000 &&
                    fixed->dwFileVersionLS == 0x00000001 &&
                    fixed->dwProductVersionMS == 0x00010000 &&
                    fixed->dwProductVersionLS == 0x00000001,
                "file and product version 1.0.0.1");
  for (const char* name : {"InternalName", "ProductName", "OriginalFilename"}) {
    checks.expect(versionText(block, name) == "KOB.In.ZARN.dll",
                  std::string{name} + " is KOB.In.ZARN.dll");
  }
  for (const char* name : {"FileVersion", "ProductVersion"}) {
    checks.expect(versionText(block, name) == "1.0.0.1", std::string{name} + " is 1.0.0.1");
  }
  for (const char* name : {"FileDescription", "CompanyName", "LegalCopyright"}) {
    checks.expect(!versionText(block, name).empty(), std::string{name} + " is given");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::printf("usage: export_check PATH_TO_DLL SCRATCH_FOLDER [FOREIGN_UNWINDER_DLL]\n");
    return 2;
  }
  Checks checks;
  using Count = int (*)();
  Count frameRegistrations = nullptr;
  if (argc == 4) {
    const HMODULE unwinder = LoadLibraryA(argv[3]);
    frameRegistrations = reinterpret_cast<Count>(
        reinterpret_cast<void*>(GetProcAddress(unwinder, "frameRegistrations")));
    checks.expect(frameRegistrations != nullptr, std::string{"load "} + argv[3]);
  }
  const int registeredBefore = frameRegistrations != nullptr ? frameRegistrations() : 0;
  const HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) {
    std::printf("FAILED: cannot load %s\n", argv[1]);
    return 1;
  }
  checkExportTable(checks, library);
  checkInfo(checks, library);
  checkInstallRules(checks, library);
  checkStackCleanup(checks, library, argv[2]);
  checkOpenBesideAWriter(checks, library, argv[2]);
  checkFileCalls(checks, library, argv[2]);
  checkImages(checks, library);
  checkVersion(checks, argv[1]);
  if (frameRegistrations != nullptr) {
    checks.expect(frameRegistrations() == registeredBefore,
                  "the library registers no unwind tables with the host's shared unwinder (" +
                      std::to_string(frameRegistrations() - registeredBefore) + " registered)");
  }
  std::printf("%s\n", checks.failed == 0 ? "all checks passed"
                                         : (std::to_string(checks.failed) + " failed").c_str());
  return checks.failed == 0 ? 0 : 1;
}
