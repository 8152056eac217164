// The library's own run-time relocation step, in place of the C runtime's. The runtime's
// fixes up references to other modules' data after load, and when one fails it prints to
// the host's stderr and aborts the host. The library is linked with --disable-auto-import,
// so no such reference can exist: there is nothing to fix up, and nothing to report.
extern "C" void _pei386_runtime_relocator() {}
