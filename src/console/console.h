#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/output_stream.h"

namespace console {

enum class StandardHandle { Output, Error };

/// The process's standard output or error. A console gets UTF-8 shown correctly
/// whatever its code page; files and pipes get the bytes unchanged.
std::unique_ptr<OutputStream> OpenStandardStream(StandardHandle handle);

/// What the entry point receives its arguments in: UTF-16 on Windows, where the program
/// starts at `wmain` because `main`'s arguments are in the ANSI code page; bytes elsewhere.
#ifdef _WIN32
using ArgumentChar = wchar_t;
#else
using ArgumentChar = char;
#endif

/// The command line as UTF-8 words, the program's name first, exactly as invoked.
std::vector<std::string> CommandLineArguments(int argc, ArgumentChar** argv);

/// If standard output is a console, adds processed output and virtual-terminal
/// processing to its mode. Failures are ignored; the old mode is not restored.
void PrepareConsoleOutput();

}  // namespace console
