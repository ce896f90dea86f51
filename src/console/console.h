#pragma once

#include <memory>

#include "console/output_stream.h"

namespace console {

enum class StandardHandle { Output, Error };

/// The process's standard output or error. A console gets UTF-8 shown correctly
/// whatever its code page; files and pipes get the bytes unchanged.
std::unique_ptr<OutputStream> OpenStandardStream(StandardHandle handle);

/// If standard output is a console, adds processed output and virtual-terminal
/// processing to its mode. Failures are ignored; the old mode is not restored.
void PrepareConsoleOutput();

}  // namespace console
