// Calling conventions of the host interface. On 32-bit Windows the exports are stdcall and
// the host's services cdecl; elsewhere both mean the platform's only convention, so the
// native build runs the very same code.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define KOB_STDCALL __attribute__((stdcall))
#define KOB_CDECL __attribute__((cdecl))
#else
#define KOB_STDCALL
#define KOB_CDECL
#endif
