// Test-only DLL, planted beside a program under the name of a system DLL (bcrypt.dll,
// ws2_32.dll): when it is loaded it leaves an empty file beside itself, named after itself with
// ".loaded" added, so a check can tell that the program took it instead of Windows' own.
#include <windows.h>

#include <cwchar>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  const wchar_t suffix[] = L".loaded";
  wchar_t path[MAX_PATH + sizeof suffix / sizeof suffix[0]];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  std::wcscpy(path + length, suffix);
  HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  return TRUE;
}
