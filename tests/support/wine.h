#pragma once

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Whether the test runs under wine, whose sockets order some events otherwise
// than Windows' own: a few cases about connections cut at a precise moment
// can be judged only on a real system.
inline bool underWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

#define SKIP_UNDER_WINE(why)                                                                       \
    do {                                                                                           \
        if (underWine())                                                                           \
            QSKIP("under wine: " why);                                                             \
    } while (false)
