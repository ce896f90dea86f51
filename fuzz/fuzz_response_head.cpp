// The response header lines as libcurl hands them over, one at a time with their line ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/ascii.h"
#include "transport/response_head.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Text counts as trimmed when trimming it again changes nothing, so an empty name passes too.
bool Trimmed(std::string_view text) { return text::TrimAsciiSpace(text) == text; }

bool Named(const std::pair<std::string, std::string>& field, std::string_view name) {
  return text::EqualsIgnoringAsciiCase(field.first, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  transport::ResponseHead head;
  for (std::size_t start = 0; start < bytes.size();) {
    // The line feed stays part of its line, and a last line without one runs to the end of the
    // input: "a\nb" is fed as "a\n" and then "b". Since end lies past start in every round, the
    // loop finishes.
    const std::size_t feed = bytes.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed + 1;
    const std::string_view line = bytes.substr(start, end - start);
    // Sampled before the call, because this very line may complete the head; only a head that was
    // complete already must stay so.
    const bool wasComplete = head.complete();
    head.AddLine(line);
    if (wasComplete) Check(head.complete(), "a complete head came undone");
    start = end;
  }

  Check(head.status() >= 0 && head.status() <= 999, "a status of more than three digits");
  // This holds in one direction only: a status of 200 or more with the head still incomplete
  // passes, as the input may stop early.
  if (head.complete()) Check(head.status() >= 200, "complete after an informational status");
  for (const auto& [name, value] : head.fields()) {
    Check(Trimmed(name), "a field name with blanks at an end");
    // A folded line adds a space and its own trimmed text, so only the start is sure.
    Check(value.empty() || (value.front() != ' ' && value.front() != '\t'),
          "a field value starting with a blank");
  }
  if (head.IsRedirect()) {
    const long s = head.status();
    Check(s == 301 || s == 302 || s == 303 || s == 307 || s == 308, "a redirect status");
  }
  // A Content-Encoding field that does not make the head gzip-coded is no failure; only the
  // reverse is.
  if (head.GzipCoded()) {
    const auto coding = std::find_if(head.fields().begin(), head.fields().end(),
                                     [](const auto& f) { return Named(f, "Content-Encoding"); });
    Check(coding != head.fields().end(), "gzip without a Content-Encoding field");
  }

  // Copied before ForgetCoding changes the head. Content-Length has to go with the coding, since
  // it counts the coded bytes.
  transport::ResponseHead::Fields before = head.fields();
  head.ForgetCoding();
  std::erase_if(before, [](const auto& f) {
    return Named(f, "Content-Encoding") || Named(f, "Content-Length");
  });
  Check(head.fields() == before, "forgetting the coding changed other fields");
  Check(!head.GzipCoded(), "still gzip after forgetting the coding");
  return 0;
}
