// The calling conventions at the host boundary, named once.
//
// Nobody here can run the real host, so these are the working assumptions:
// the exports and the callback use the C convention; the table operations
// use the member-function convention of the host's compiler on 32-bit x86
// (this in ECX, the callee pops its arguments). If a mismatch is ever found
// against the real host, the fix is one line in this file.
#pragma once

#if defined(__i386__) || defined(_M_IX86)
#define QO_EXPORT_CALL __attribute__((cdecl))
#define QO_CALLBACK_CALL __attribute__((cdecl))
#define QO_TABLE_CALL __attribute__((thiscall))
#else
// x86-64 and everything else has one convention; the macros vanish.
#define QO_EXPORT_CALL
#define QO_CALLBACK_CALL
#define QO_TABLE_CALL
#endif

#if defined(_WIN32)
// The module-definition file names the exports; dllexport keeps them visible.
#define QO_EXPORT extern "C" __declspec(dllexport)
#else
#define QO_EXPORT extern "C" __attribute__((visibility("default")))
#endif
