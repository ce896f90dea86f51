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

/// The command line as UTF-8 words, the program's name first, exactly as invoked.
/// (Windows hands `main` its arguments in the ANSI code page, so they are read anew.)
std::vector<std::string> CommandLineArguments(int argc, char** argv);

/// If standard output is a console, adds processed output and virtual-terminal
/// processing to its mode. Failures are ignored; the old mode is not restored.
void PrepareConsoleOutput();

}  // namespace console
