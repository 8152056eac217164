// Stands in for the shared unwinder library of MinGW that a host (or another plug-in) may
// have loaded: built as libgcc_s_dw2-1.dll, it counts the unwind tables modules register
// with it. The library check loads it before the plug-in, which must register none.
#include <windows.h>

namespace {

int registrations = 0;

}  // namespace

extern "C" {

__declspec(dllexport) void __register_frame_info(const void*, void*) {
  ++registrations;
}

__declspec(dllexport) void* __deregister_frame_info(const void*) {
  return nullptr;
}

__declspec(dllexport) int frameRegistrations() {
  return registrations;
}
}
