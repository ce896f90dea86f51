// Test-only Windows program: loads the DLL named by its argument the usual way (the program's
// own folder first) and exits 0 when that worked. It shows that a DLL planted beside a program
// is taken where nothing keeps it out.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return LoadLibraryA(argv[1]) != nullptr ? 0 : 1;
}
