#pragma once

#include "console/output_stream.h"

namespace fxtally {

/// Writes the six banner lines, one write each. Write errors are ignored.
void AuthorInformation(console::OutputStream& out);

}  // namespace fxtally
