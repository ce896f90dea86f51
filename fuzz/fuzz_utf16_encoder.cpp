// The console's UTF-8 to UTF-16 encoder: any split of the input into writes gives the same
// output as one write, valid UTF-8 comes back unchanged, and no lone surrogate ever goes out.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/utf16_encoder.h"
#include "text/utf8.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

/// UTF-16 back to UTF-8; false at a lone surrogate.
bool ToUtf8(const std::u16string& units, std::string& out) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      text::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      text::AppendUtf8(out, unit);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::size_t> cuts(in.ConsumeIntegralInRange<std::size_t>(0, 8));
  for (std::size_t& cut : cuts) cut = in.ConsumeIntegral<std::uint16_t>();
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  for (std::size_t& cut : cuts) cut = bytes.empty() ? 0 : cut % (bytes.size() + 1);
  std::sort(cuts.begin(), cuts.end());

  console::Utf16Encoder whole;
  const std::u16string once = whole.Encode(bytes) + whole.Flush();

  console::Utf16Encoder pieces;
  std::u16string split;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    split += pieces.Encode(std::string_view(bytes).substr(from, cut - from));
    from = cut;
  }
  split += pieces.Encode(std::string_view(bytes).substr(from));
  split += pieces.Flush();
  Check(split == once, "a split input encoded differently");

  std::string back;
  Check(ToUtf8(once, back), "a lone surrogate went out");
  if (text::IsValidUtf8(bytes)) Check(back == bytes, "valid UTF-8 did not come back unchanged");
  return 0;
}
