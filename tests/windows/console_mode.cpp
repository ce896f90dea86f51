// Test-only Windows program: writes the output mode of the console on its standard output
// to the file named by its argument, as "mode=0xN", or "no console" when there is none.
// Started after fxtally.exe in the same console, it shows the mode that fxtally left.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* file = std::fopen(argv[1], "w");
  if (!file) return 1;
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    std::fprintf(file, "mode=0x%lx\n", static_cast<unsigned long>(mode));
  } else {
    std::fprintf(file, "no console\n");
  }
  return std::fclose(file) == 0 ? 0 : 1;
}
