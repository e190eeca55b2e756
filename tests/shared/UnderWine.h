// Whether a test of the Windows build runs under Wine, for the few cases where Wine's own libraries fall short
// of Windows' and the test says so instead of failing.
#pragma once

#ifdef _WIN32
#include <windows.h>

inline bool runsUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
inline bool runsUnderWine() { return false; }
#endif
