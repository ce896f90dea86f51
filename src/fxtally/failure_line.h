#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "console/output_stream.h"

namespace fxtally {

/// "YYYY/MM/DD HH:MM:SS 获取工商银行牌价错误：<message>\r\n" for the given moment.
std::string FormatFailureLine(const std::tm& moment, std::string_view message);

/// Writes the failure line for `message` in one write, stamped with the local time
/// (UTC when the zone cannot be read), serialised with every other such line.
void WriteFailureLine(console::OutputStream& err, std::string_view message);

}  // namespace fxtally
