// The DLLs that fxtally.exe loads at their first call (WS2_32, bcrypt) come from the system
// folder only. Left to itself, the delay-load helper calls LoadLibraryA, which looks in the
// program's own folder first: a bcrypt.dll downloaded beside fxtally.exe would run inside it,
// and which names Windows shields through its KnownDLLs list varies by version.
#include <windows.h>
// After windows.h, which it needs.
#include <delayimp.h>

namespace {

FARPROC WINAPI LoadFromSystemFolder(unsigned notification, PDelayLoadInfo info) {
  if (notification == dliNotePreGetProcAddress) {
    // binutils 2.44 lays the delay-load address slots out in the read-only import section,
    // and mingw-w64's helper writes each one as it resolves it: the slot's page is made
    // writable first, as Windows' own helper does. The helper's own lookup follows.
    DWORD previous = 0;
    VirtualProtect(info->ppfn, sizeof *info->ppfn, PAGE_READWRITE, &previous);
    return nullptr;
  }
  if (notification != dliNotePreLoadLibrary) return nullptr;  // the helper's own way
  HMODULE module = LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    // Returning nothing would let the helper search the program's folder after all; fail the
    // way it fails when a DLL is missing.
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
    RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
  }
  return reinterpret_cast<FARPROC>(module);
}

}  // namespace

// The helper reads this hook before each load; the C runtime's own definition is then not linked.
PfnDliHook __pfnDliNotifyHook2 = LoadFromSystemFolder;
