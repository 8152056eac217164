#!/usr/bin/env python3
"""Checks of the plug-in through kobhost, natively and under Wine.

  exports      --dll DLL --objdump OBJDUMP --entry-points HEADER
      The library's export table against the list of entry points (names, ordinals, pairs at
      one address, nothing else) and its imports (Windows system libraries only).
  guest        --dll DLL --debug DEBUG_FILE --objdump OBJDUMP --objects ARCHIVE...
      The library as a guest in any host's process: the GUI subsystem, stripped (symbols in
      the debug file), every imported function one of a fixed list (no C stdio output, no
      abort, no loader calls), no exception machinery left, and no unwind or exception
      tables in the objects of its own code (ARCHIVE: the static libraries linked into it).
  scenarios    --host HOST... --work DIR
      Batch scenarios (messages, failures, stop rules, install rules) against the calls
      kobhost records.
  differential --native HOST --wine HOST... --generator GEN --work DIR
      About 200 generated recordings imported natively and through the library, normally
      and under a hostile floating-point state: every header, float and call must match.
  names        --wine HOST... --generator GEN --work DIR
      Non-ASCII file names in the ANSI code page and in UTF-8.

HOST is a command: a program, or an emulator and a program (wine kobhost.exe).
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

FAILURES = []


def expect(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAILED:", what)


def finish():
    print(f"{len(FAILURES)} check(s) failed" if FAILURES else "all checks passed")
    return 1 if FAILURES else 0


def run_host(host, args, cwd):
    """Runs kobhost; returns (exit code, stdout, stderr) as bytes."""
    done = subprocess.run(list(host) + list(args), cwd=cwd, capture_output=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


# ---------------------------------------------------------------- exports

SYSTEM_LIBRARIES = {"kernel32.dll", "msvcrt.dll", "ntdll.dll", "user32.dll", "advapi32.dll"}


def read_entry_points(header):
    sys.path.insert(0, str(Path(header).parent))
    import entry_points
    return entry_points.read(header), entry_points.exports_by_ordinal


def check_exports(dll, objdump, header):
    entries, exports_by_ordinal = read_entry_points(header)
    EXPECTED_EXPORTS = exports_by_ordinal(entries)
    text = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, check=True).stdout
    base = int(re.search(r"Ordinal Base\s+(\d+)", text).group(1))
    addresses = {}
    for index, rva in re.findall(r"\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-f]+) Export RVA", text):
        addresses[int(index) + base] = rva
    table = text.split("[Ordinal/Name Pointer] Table", 1)[1]
    names = {}
    for index, name in re.findall(r"^\s*\[\s*(\d+)\] (\S+)$", table, re.M):
        names[int(index) + base] = name
    expect(names == EXPECTED_EXPORTS, f"exports by ordinal are exactly {EXPECTED_EXPORTS}, got {names}")
    expect(sorted(addresses) == sorted(EXPECTED_EXPORTS),
           f"an export address for each name, got {addresses}")
    for _, _, plain in entries:
        expect(addresses.get(plain) == addresses.get(plain + 1),
               f"{EXPECTED_EXPORTS[plain]} and {EXPECTED_EXPORTS[plain + 1]} share one address")
    expect(len(set(addresses.values())) == len(entries), "each entry point its own code")
    imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", text)}
    expect(imports and imports <= SYSTEM_LIBRARIES,
           f"imports only Windows system libraries, got {sorted(imports)}")
    return finish()


# ---------------------------------------------------------------- guest

# Every function the library may call outside itself: its file and heap calls and what the
# C runtime's DLL start-up and thread-local storage support need.
EXPECTED_IMPORTS = {
    "kernel32.dll": {
        "CloseHandle", "CreateFileA", "CreateFileW", "GetFileSizeEx", "GetFileType",
        "GetLastError", "GetProcessHeap", "HeapAlloc", "HeapFree", "MultiByteToWideChar",
        "ReadFile", "SetFilePointerEx",
        "DeleteCriticalSection", "EnterCriticalSection", "InitializeCriticalSection",
        "LeaveCriticalSection", "Sleep", "TlsGetValue"},
    "msvcrt.dll": {
        "_amsg_exit", "_initterm", "_lock", "_unlock", "calloc", "free", "realloc",
        "memchr", "memcpy", "memmove", "memset"},
}
# Named so that a failure says what came back: output into the host's streams or console,
# ending the host, and the loader calls with which a library finds another's unwinder.
FORBIDDEN_IMPORTS = {
    "fputc", "fputs", "fwrite", "vfprintf", "fprintf", "printf", "vprintf", "puts", "putchar",
    "perror", "_iob", "__iob_func", "__acrt_iob_func", "_write", "abort", "exit", "_exit",
    "WriteFile", "WriteConsoleA", "WriteConsoleW", "GetStdHandle", "OutputDebugStringA",
    "OutputDebugStringW", "MessageBoxA", "MessageBoxW",
    "LoadLibraryA", "LoadLibraryW", "GetModuleHandleA", "GetModuleHandleW", "GetProcAddress",
    "FreeLibrary"}
# Symbols of the exception runtime: frame registration, the personality routine, the
# unwinder, throw and catch, the emergency pool for exceptions, the verbose terminate
# handler, and the guard of function-local statics (which throws).
EXCEPTION_SYMBOLS = re.compile(
    r"register_frame|_Unwind_|__cxa_|__gxx_personality|_GLOBAL__N_14pool|__freeres|"
    r"verbose_terminate|__gthr_")


def imports_by_library(objdump_text):
    imports = {}
    for block in objdump_text.split("DLL Name: ")[1:]:
        name, _, rest = block.partition("\n")
        functions = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)$", rest.split("\n\n")[0], re.M))
        imports[name.strip().lower()] = functions
    return imports


def pe_headers(data):
    """(COFF symbol count, subsystem, {section name: raw bytes})."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    _, sections, _, symbol_table, symbols, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    subsystem = struct.unpack_from("<H", data, pe + 24 + 68)[0]
    # Names longer than 8 bytes stand in the string table after the symbols, as "/offset".
    strings = symbol_table + 18 * symbols
    table = {}
    for index in range(sections):
        at = pe + 24 + optional_size + 40 * index
        name = data[at:at + 8].rstrip(b"\0").decode()
        if name.startswith("/"):
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode()
        raw_size, raw_at = struct.unpack_from("<II", data, at + 16)
        table[name] = data[raw_at:raw_at + raw_size]
    return symbols, subsystem, table


def sections_of_members(objdump, archive):
    """{member: [section names]} of a static library."""
    text = subprocess.run([objdump, "-h", archive], capture_output=True, text=True, check=True).stdout
    members = {}
    for member, body in re.findall(r"^(\S+):\s+file format \S+\n(.*?)(?=^\S+:\s+file format|\Z)",
                                   text, re.M | re.S):
        members[member] = re.findall(r"^\s+\d+ (\S+)\s+[0-9a-f]{8}", body, re.M)
    return members


def check_guest(dll, debug, objdump, archives):
    data = Path(dll).read_bytes()
    symbols, subsystem, sections = pe_headers(data)
    expect(subsystem == 2, f"built for the Windows GUI subsystem (2), got {subsystem}")
    expect(symbols == 0, f"no COFF symbols, got {symbols}")
    debug_sections = [name for name in sections if name.startswith(".debug")]
    expect(not debug_sections, f"no debug sections, got {debug_sections}")
    link = sections.get(".gnu_debuglink", b"")
    expect(link.startswith(Path(debug).name.encode() + b"\0"),
           f"the debug link names {Path(debug).name}, got {link[:40]!r}")
    expect(b"libgcc_s" not in data and b"register_frame" not in data,
           "no trace of another module's unwinder (libgcc_s, __register_frame_info)")

    text = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, check=True).stdout
    imports = imports_by_library(text)
    every = set().union(*imports.values()) if imports else set()
    expect(not every & FORBIDDEN_IMPORTS,
           f"no stdio output, abort or loader calls imported, got {sorted(every & FORBIDDEN_IMPORTS)}")
    for library in sorted(set(imports) | set(EXPECTED_IMPORTS)):
        got, wanted = imports.get(library, set()), EXPECTED_IMPORTS.get(library, set())
        expect(got == wanted, f"{library}: imports exactly the expected functions; "
                              f"more: {sorted(got - wanted)}, fewer: {sorted(wanted - got)}")

    table = subprocess.run([objdump, "-t", debug], capture_output=True, text=True, check=True).stdout
    names = re.findall(r"\(nx \d+\) 0x([0-9a-f]+) (\S+)$", table, re.M)
    expect(any(name == "_KOB_Import@4" for _, name in names),
           f"the debug file holds the library's symbols ({len(names)} read)")
    machinery = sorted({name for _, name in names if EXCEPTION_SYMBOLS.search(name)})
    expect(not machinery, f"no exception machinery left, got {machinery[:20]}")
    expect(".gcc_except_table" not in sections, "no exception tables")
    # What .eh_frame the library has comes from the C runtime's start-up objects and is never
    # registered; its own code has none.
    for archive in archives:
        members = sections_of_members(objdump, archive)
        expect(members, f"{archive}: objects found")
        for member, member_sections in members.items():
            tables = [name for name in member_sections
                      if name.startswith((".eh_frame", ".gcc_except_table"))]
            expect(not tables, f"{Path(archive).name}({member}): no unwind or exception tables, got {tables}")
    # The library's own relocation step does nothing (plugin/runtime_relocator.cpp): there
    # must be nothing for it to do.
    bounds = {name: address for address, name in names
              if name in ("__RUNTIME_PSEUDO_RELOC_LIST__", "__RUNTIME_PSEUDO_RELOC_LIST_END__")}
    expect(len(bounds) == 2 and len(set(bounds.values())) == 1,
           f"no run-time relocations to apply, got list bounds {bounds}")
    return finish()


# ---------------------------------------------------------------- scenarios

def sd_file(channels=5, instrument=201, records=0, scale=1.0):
    """A small recording written here, independently of the plug-in's code."""
    header = bytearray(1024)
    struct.pack_into("<fi", header, 8, 100.0, 1700000000)
    for channel in range(5):
        struct.pack_into("<f", header, 16 + 4 * channel, scale)
    struct.pack_into("<h", header, 60, instrument)
    header[82] = channels & 0xFF
    shift = b"\xa5" if str(instrument)[0] == "1" else b""  # records start at 1025
    body = bytes((7 * i + 3) & 0xFF for i in range(15 * records))
    return bytes(header) + shift + body


SCENARIO_FILES = {
    "a.sd": sd_file(records=4001),
    "b.sd": sd_file(channels=3, records=10),
    "c.sd": sd_file(instrument=150, records=10),
    "short.sd": sd_file()[:1000],
}


def calls_of_file(dataset, first_block, sizes, answer_dataset=0, failing_block=None):
    lines = [f"BeginDataset {dataset} -> {answer_dataset}"]
    for offset, size in enumerate(sizes):
        number = first_block + offset
        lines.append(f"WriteBlock {number} 5 {size} -> {1 if number == failing_block else 0}")
    return lines


A_BLOCKS = [1, 2000, 2000]

# name, kobhost arguments, expected exit code, expected batch.txt lines
SCENARIOS = [
    ("messages of every kind",
     ["--reply", "done", "a.sd", "missing.sd", "b.sd", "short.sd", "c.sd"], 0,
     ["Init 19 -> 0", "BeginBatch"] + calls_of_file(1, 1, A_BLOCKS) +
     ['Progress 1 "done" -> 0', 'Progress 2 "" -> 0', 'Progress 3 "***ChanNum:3" -> 0',
      'Progress 4 "" -> 0'] + calls_of_file(2, 4, [10]) +
     ['Progress 5 "done" -> 0', "EndBatch", "GetBatchResult -> 0", "Import -> 0", "resultOut 0"]),
    ("the callback stops the batch at index 1: result 0",
     ["--reply", "x", "--stop-at", "1", "a.sd", "c.sd"], 0,
     ["Init 19 -> 0", "BeginBatch"] + calls_of_file(1, 1, A_BLOCKS) +
     ['Progress 1 "x" -> 1', "EndBatch", "GetBatchResult -> 0", "Import -> 0", "resultOut 0"]),
    ("any answer but 0 stops: 2 at index 1 ends the batch as 1 does",
     ["--reply", "x", "--stop-at", "1", "--stop-answer", "2", "a.sd", "c.sd"], 0,
     ["Init 19 -> 0", "BeginBatch"] + calls_of_file(1, 1, A_BLOCKS) +
     ['Progress 1 "x" -> 2', "EndBatch", "GetBatchResult -> 0", "Import -> 0", "resultOut 0"]),
    ("BeginDataset fails: blocks still offered, message blank, no later file, result 1",
     ["--reply", "x", "--fail-dataset", "1", "a.sd", "c.sd"], 1,
     ["Init 19 -> 0", "BeginBatch"] + calls_of_file(1, 1, A_BLOCKS, answer_dataset=1) +
     ['Progress 1 "" -> 0', "EndBatch", "GetBatchResult -> 0", "Import -> 1", "resultOut 0"]),
    ("WriteBlock fails for block 2: block 3 still offered, reply kept, result 1",
     ["--reply", "kept", "--fail-block", "2", "a.sd", "c.sd"], 1,
     ["Init 19 -> 0", "BeginBatch"] + calls_of_file(1, 1, A_BLOCKS, failing_block=2) +
     ['Progress 1 "kept" -> 0', "EndBatch", "GetBatchResult -> 0", "Import -> 1", "resultOut 0"]),
    ("no callback, no result: every file imported, nothing reported",
     ["--no-callback", "--no-result", "a.sd", "c.sd"], 0,
     ["Init 19 -> 0", "BeginBatch"] + calls_of_file(1, 1, A_BLOCKS) + calls_of_file(2, 4, [10]) +
     ["EndBatch", "Import -> 0"]),
    ("the batch result is handed through; blank names are skipped but counted",
     ["--batch-result", "-7", "--reply", "r", "", "c.sd"], 0,
     ["Init 19 -> 0", "BeginBatch"] + calls_of_file(1, 1, [10]) +
     ['Progress 2 "r" -> 0', "EndBatch", "GetBatchResult -> -7", "Import -> 0", "resultOut -7"]),
    ("a reply of 600 bytes is cut to 128 characters, trailing blanks removed",
     ["--reply", "R" * 100 + " " * 20 + "S" * 480, "c.sd"], 0,
     ["Init 19 -> 0", "BeginBatch"] + calls_of_file(1, 1, [10]) +
     ['Progress 1 "' + "R" * 100 + " " * 20 + "S" * 8 + '" -> 0', "EndBatch",
      "GetBatchResult -> 0", "Import -> 0", "resultOut 0"]),
    ("a table of 12 entries is accepted",
     ["--procedures", "12", "--no-result", "c.sd"], 0,
     ["Init 12 -> 0", "BeginBatch"] + calls_of_file(1, 1, [10]) +
     ['Progress 1 "" -> 0', "EndBatch", "Import -> 0"]),
    ("a table of 11 entries is refused", ["--procedures", "11", "c.sd"], 2, ["Init 11 -> 1"]),
]


def check_scenarios(host, work):
    work = Path(work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    for name, data in SCENARIO_FILES.items():
        (work / name).write_bytes(data)
    for number, (title, args, code, lines) in enumerate(SCENARIOS, 1):
        out = f"out{number}"
        exit_code, stdout, stderr = run_host(host, ["--dir", "./", "-q", "-o", out] + args, work)
        got = (work / out / "batch.txt").read_text(errors="replace").splitlines() \
            if (work / out / "batch.txt").exists() else []
        expect(exit_code == code, f"{title}: exit code {code}, got {exit_code} {stderr!r}")
        expect(got == lines, f"{title}: calls\n  expected {lines}\n  got      {got}")

    exit_code, stdout, _ = run_host(host, ["--dir", "./", "--reply", "hello", "--info", "c.sd"], work)
    expect(b'"ZARN", "ZARN", filter "ZARN-01,02,03 SDfiles(*.sd)|*.sd;*.sd1|", "ZARN", 96, 0'
           in stdout and b"size 32, kind 1" in stdout, f"--info prints the record: {stdout!r}")
    expect(b"[1] c.sd: hello" in stdout, f"progress messages are printed beside the file: {stdout!r}")
    check_reports(host, work)
    check_output_folder(host, work)
    if not any(part.endswith(".exe") for part in host):
        check_unreadable_lists(host, work)
        check_interrupted_output(host, work)
    return finish()


def last_line(stdout):
    lines = stdout.decode(errors="replace").strip().splitlines()
    return lines[-1] if lines else ""


def check_reports(host, work):
    """Each message names its file; the summary tells when nothing arrived."""
    exit_code, stdout, _ = run_host(host, ["--dir", "./", "a.sd", "missing.sd", "", "b.sd", "c.sd"], work)
    lines = stdout.decode(errors="replace").splitlines()
    expect([line for line in lines if line.startswith("[")] ==
           ["[1] a.sd", "[2] missing.sd", "[4] b.sd: ***ChanNum:3", "[5] c.sd"],
           f"every message beside its file: {lines}")
    expect(last_line(stdout) == "5 file(s): 2 imported, 1 blank, 2 not imported",
           f"the summary counts the outcomes: {stdout!r}")
    exit_code, stdout, _ = run_host(host, ["--dir", "./", "-q", "missing.sd", "short.sd"], work)
    expect(exit_code == 0 and last_line(stdout) == "2 file(s): 0 imported, 0 blank, 2 not imported",
           f"a batch where nothing arrived returns 0 and says so: {exit_code} {stdout!r}")
    # An absolute name without --dir: its folder becomes the request's directory. Under Wine
    # the name a Windows user types, on the drive Wine maps to /.
    absolute = str(Path(work).resolve() / "c.sd")
    if any(part.endswith(".exe") for part in host):
        absolute = "Z:" + absolute.replace("/", "\\")
    exit_code, stdout, stderr = run_host(host, ["-q", absolute], work)
    expect(exit_code == 0 and last_line(stdout) == "1 file(s): 1 imported, 0 blank, 0 not imported",
           f"an absolute name without --dir imports: {exit_code} {stdout!r} {stderr!r}")
    exit_code, _, stderr = run_host(host, ["-q", "c.sd", "sub/c.sd"], work)
    expect(exit_code == 2 and b"different folders" in stderr,
           f"names in different folders without --dir are refused: {exit_code} {stderr!r}")


def check_output_folder(host, work):
    """-o is checked before the batch; an earlier run's files are refused, never mixed in."""
    work = Path(work)
    out = work / "rerun"
    shutil.rmtree(out, ignore_errors=True)
    exit_code, _, stderr = run_host(host, ["--dir", "./", "-q", "-o", "rerun", "a.sd", "c.sd"], work)
    expect(exit_code == 0, f"a first run into a new folder: {exit_code} {stderr!r}")
    first = sorted(p.name for p in out.iterdir())
    expect(first == ["0001.blocks", "0001.f32", "0001.header", "0002.blocks", "0002.f32",
                     "0002.header", "batch.txt"], f"whole files only: {first}")
    expect((out / "0001.f32").stat().st_size == 4001 * 20, "the first dataset's floats")
    exit_code, stdout, stderr = run_host(host, ["--dir", "./", "-q", "-o", "rerun", "c.sd"], work)
    expect(exit_code == 2 and b"holds an earlier run's files (" in stderr and stdout == b"",
           f"an earlier run's folder is refused before importing: {exit_code} {stdout!r} {stderr!r}")
    expect(sorted(p.name for p in out.iterdir()) == first, "the earlier run's files are untouched")
    (work / "a-file").write_bytes(b"keep")
    exit_code, stdout, stderr = run_host(host, ["--dir", "./", "-q", "-o", "a-file", "c.sd"], work)
    expect(exit_code == 2 and b"is not a folder" in stderr and stdout == b"",
           f"-o naming a file is refused before importing: {exit_code} {stdout!r} {stderr!r}")
    expect((work / "a-file").read_bytes() == b"keep", "the file is untouched")
    if os.name == "posix" and os.geteuid() != 0 and not any(p.endswith(".exe") for p in host):
        (work / "locked").mkdir(exist_ok=True)
        os.chmod(work / "locked", 0o500)
        exit_code, stdout, stderr = run_host(host, ["--dir", "./", "-q", "-o", "locked", "c.sd"], work)
        expect(exit_code == 2 and stdout == b"", f"an unwritable folder is refused first: {stderr!r}")
        os.chmod(work / "locked", 0o700)


def check_unreadable_lists(host, work):
    """A list that is no regular file or is too long is refused without reading it."""
    work = Path(work)
    fifo = work / "list.fifo"
    if fifo.exists():
        fifo.unlink()
    os.mkfifo(fifo)
    for label, path, message in [("a FIFO without a writer", fifo, b"is not a regular file"),
                                 ("a device of endless zeros", Path("/dev/zero"), b"is not a regular file")]:
        try:
            exit_code, _, stderr = run_host_with_timeout(host, ["--list", str(path)], work, 20)
        except subprocess.TimeoutExpired:
            expect(False, f"{label}: the list is refused, not read forever")
            continue
        expect(exit_code == 2 and message in stderr, f"{label}: refused: {exit_code} {stderr!r}")
    big = work / "big.list"
    with open(big, "wb") as f:
        f.truncate((64 << 20) + 1)
    exit_code, _, stderr = run_host(host, ["--list", str(big)], work)
    expect(exit_code == 2 and b"longer than 64 MiB" in stderr, f"a huge list is refused: {stderr!r}")
    big.unlink()


def run_host_with_timeout(host, args, cwd, seconds):
    done = subprocess.run(list(host) + list(args), cwd=cwd, capture_output=True, timeout=seconds)
    return done.returncode, done.stdout, done.stderr


def check_interrupted_output(host, work):
    """Ctrl-C during -o leaves the finished files and no partial or temporary one."""
    import signal
    import time
    work = Path(work)
    big = work / "big.sd"
    with open(big, "wb") as f:
        f.write(sd_file())
        f.truncate(1024 + 15 * 150_000_000)  # 2.25 GB of zero records, sparse
    out = work / "interrupted"
    shutil.rmtree(out, ignore_errors=True)
    process = subprocess.Popen(list(host) + ["--dir", "./", "-q", "-o", "interrupted", "c.sd", "big.sd"],
                               cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and not (out / ".0002.f32.part").exists():
        time.sleep(0.002)
    expect((out / ".0002.f32.part").exists(), "the second dataset is being written under a temporary name")
    process.send_signal(signal.SIGINT)
    process.wait(timeout=60)
    expect(process.returncode == -signal.SIGINT, f"ended by the signal: {process.returncode}")
    left = sorted(p.name for p in out.iterdir())
    expect(left == ["0001.blocks", "0001.f32", "0001.header", "0002.header"],
           f"only whole files are left: {left}")
    big.unlink()


# ---------------------------------------------------------------- differential

def compare_folders(left, right, what):
    left_files = sorted(p.name for p in Path(left).iterdir())
    right_files = sorted(p.name for p in Path(right).iterdir())
    expect(left_files == right_files, f"{what}: the same files")
    differing = 0
    for name in left_files:
        if name not in right_files:
            continue
        a = (Path(left) / name).read_bytes()
        b = (Path(right) / name).read_bytes()
        if a != b:
            differing += 1
            first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
            if differing <= 5:
                expect(False, f"{what}: {name} differs at byte {first} (sizes {len(a)}, {len(b)})")
    expect(differing == 0, f"{what}: {differing} file(s) differ")


def generate(generator, folder):
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run(list(generator) + [str(folder)], check=True)


def check_differential(native, wine, generator, work):
    work = Path(work)
    recordings = work / "recordings"
    generate(generator, recordings)
    common = ["--dir", "./", "-q", "--reply", "imported", "--list", "names.txt"]
    runs = {
        "native": (native, []),
        "wine": (wine, []),
        "wine-hostile": (wine, ["--fp-hostile"]),
    }
    for label, (host, extra) in runs.items():
        out = work / label
        shutil.rmtree(out, ignore_errors=True)
        exit_code, stdout, stderr = run_host(host, common + extra + ["-o", str(out)], recordings)
        expect(exit_code == 0, f"{label}: exit code 0, got {exit_code}: {stderr.decode(errors='replace')}")
        print(label, stdout.decode(errors="replace").strip())
    datasets = len(list((work / "native").glob("*.header")))
    expect(datasets >= 150, f"most recordings arrive as datasets, got {datasets}")
    compare_folders(work / "native", work / "wine", "native against Wine")
    compare_folders(work / "wine", work / "wine-hostile", "Wine against Wine with a hostile host")

    # The hostile state is real: it traps a division by zero in the host's own code.
    exit_code, _, stderr = run_host(wine, ["--fp-hostile", "--fp-trap-probe", "none.sd"], recordings)
    expect(exit_code == 3 and b"floating-point trap" in stderr,
           f"the hostile state traps: exit {exit_code}, {stderr!r}")
    return finish()


# ---------------------------------------------------------------- names

def check_names(wine, generator, work):
    work = Path(work)
    recordings = work / "recordings"
    generate(generator, recordings)
    out = work / "names"
    shutil.rmtree(out, ignore_errors=True)
    exit_code, stdout, stderr = run_host(
        wine, ["--dir", "./", "-q", "--reply", "opened", "--list", "utf8_names.txt", "-o", str(out)],
        recordings)
    check_names_on_the_command_line(wine, recordings)
    expect(exit_code == 0, f"exit code 0, got {exit_code}: {stderr!r}")
    lines = (out / "batch.txt").read_text(errors="replace").splitlines()
    progress = [line for line in lines if line.startswith("Progress")]
    expect(progress == ['Progress 1 "opened" -> 0', 'Progress 2 "opened" -> 0',
                        'Progress 3 "opened" -> 0', 'Progress 4 "" -> 0'],
           f"the ANSI name, the UTF-8 name and the UTF-8-only name open; the invalid one does not: {progress}")
    headers = sorted(out.glob("*.header"))
    expect(len(headers) == 3, f"three datasets, got {len(headers)}")
    if len(headers) == 3:
        expect(headers[0].read_bytes() == headers[1].read_bytes(),
               "both names of the same file give the same header")
    return finish()


def check_names_on_the_command_line(wine, recordings):
    """Names typed on the command line reach the plug-in as the host passes them: the ANSI
    code page where it holds the name, else UTF-8."""
    mixed = "Messung_Grüße_站点.sd"
    shutil.copyfile(Path(recordings) / "é.sd", Path(recordings) / mixed)
    exit_code, stdout, stderr = run_host(
        wine, ["--dir", "./", "--reply", "opened", "é.sd", "日本.sd", mixed], recordings)
    text = stdout.decode("utf-8", errors="replace")
    expect(exit_code == 0 and "3 file(s): 3 imported, 0 blank, 0 not imported" in text,
           f"non-ASCII names on the command line import: {exit_code} {text!r} {stderr!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("check", choices=["exports", "guest", "scenarios", "differential", "names"])
    parser.add_argument("--dll")
    parser.add_argument("--debug")
    parser.add_argument("--entry-points")
    parser.add_argument("--objects", nargs="+", default=[])
    parser.add_argument("--objdump")
    parser.add_argument("--host", nargs="+")
    parser.add_argument("--native", nargs="+")
    parser.add_argument("--wine", nargs="+")
    parser.add_argument("--generator", nargs="+")
    parser.add_argument("--work")
    a = parser.parse_args()
    if a.check == "exports":
        return check_exports(a.dll, a.objdump, a.entry_points)
    if a.check == "guest":
        return check_guest(a.dll, a.debug, a.objdump, a.objects)
    if a.check == "scenarios":
        return check_scenarios(a.host, a.work)
    if a.check == "differential":
        return check_differential(a.native, a.wine, a.generator, a.work)
    return check_names(a.wine, a.generator, a.work)


if __name__ == "__main__":
    sys.exit(main())
