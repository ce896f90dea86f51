// A Windows console program built by `make test` with mingw-w64: it cannot run here,
// but compiling and linking it keeps the Win32 backend honest on every run.
#include "console/console.h"
#include "fxtally/failure_line.h"

int main(int argc, char** argv) {
  console::PrepareConsoleOutput();
  auto out = console::OpenStandardStream(console::StandardHandle::Output);
  auto err = console::OpenStandardStream(console::StandardHandle::Error);
  for (const auto& argument : console::CommandLineArguments(argc, argv)) out->Write(argument + "\n");
  fxtally::WriteFailureLine(*err, "no request is sent by this check");
  out->Write("币种 缩写 现汇买入价\n");
  out->Write("\xE6\xB1");  // a character split across two writes
  out->Write("\x87 \xFF\n");
  return 0;
}
