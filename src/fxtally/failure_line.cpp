/*
 * Builds a time-stamped failure line and writes it to a stream; WriteFailureLine reads the clock
 * and leaves the layout to FormatFailureLine, which works from its arguments alone.
 */
#include "fxtally/failure_line.h"

#include <cstdio>
#include <mutex>

namespace fxtally {

std::string FormatFailureLine(const std::tm& moment, std::string_view message) {
  char stamp[64];
  // std::tm counts years from 1900 and months from 0: 124 and 0 print as 2024/01.
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", moment.tm_year + 1900,
                moment.tm_mon + 1, moment.tm_mday, moment.tm_hour, moment.tm_min, moment.tm_sec);
  std::string line = stamp;
  line += "获取工商银行牌价错误：";
  line += message;
  line += "\r\n";
  return line;
}

void WriteFailureLine(console::OutputStream& err, std::string_view message) {
  static std::mutex writers;
  // Taken before the clock is read, so lines are stamped in the order they are written.
  const std::lock_guard lock(writers);
  const std::time_t now = std::time(nullptr);
  std::tm moment{};
#ifdef _WIN32
  if (localtime_s(&moment, &now) != 0) gmtime_s(&moment, &now);
#else
  if (localtime_r(&now, &moment) == nullptr) gmtime_r(&now, &moment);
#endif
  err.Write(FormatFailureLine(moment, message));
}

}  // namespace fxtally
