// Our gzip decoding, fed the way libcurl hands over a body: in pieces of any size.
// Any bytes: every split gives the same plain bytes and the same verdict as one piece.
// Gzip made here (one to three members, maybe cut short): the payload comes back exactly,
// and a stream cut inside a member fails.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "transport/gzip_decoder.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

/// What decoding `coded` in the pieces between `cuts` gave: plain bytes, or the first error.
struct Outcome {
  // Keeps what was decoded before an error, so two splits must agree on those bytes as well as on
  // the message.
  std::string plain;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

// `cuts` must be ascending and within `coded`. The loop runs once more than there are cuts, for
// the tail: 10 bytes with cuts 3, 3, 7 are given as 3, 0, 4 and 3 bytes.
Outcome Decode(std::string_view coded, const std::vector<std::size_t>& cuts) {
  transport::GzipDecoder decoder;
  Outcome outcome;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : coded.size();
    decoder.Give(coded.substr(from, to - from));
    from = to;
    for (;;) {
      // Reads until an empty result, so each piece is drained before the next is given.
      const auto plain = decoder.Read();
      if (!plain.ok()) {
        // The first error ends the decoding; Finish is not called after it.
        outcome.error = plain.error();
        return outcome;
      }
      if (plain.value().empty()) break;
      outcome.plain.append(plain.value());
    }
  }
  // Only here does the decoder learn that no more input follows, so this is where a stream that
  // stops too soon can be told from one still arriving.
  const auto end = decoder.Finish();
  if (!end.ok()) {
    outcome.error = end.error();
  } else {
    Check(end.value() == outcome.plain.size(), "Finish miscounted the plain bytes");
  }
  return outcome;
}

std::string GzipMember(std::string_view payload, int level) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
  Check(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK,
        "deflateInit2");
  // Sized from deflateBound with 32 bytes to spare, so that a single deflate call with Z_FINISH
  // can reach the end of the stream.
  std::string coded(deflateBound(&z, static_cast<uLong>(payload.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  z.avail_in = static_cast<uInt>(payload.size());
  z.next_out = reinterpret_cast<Bytef*>(coded.data());
  z.avail_out = static_cast<uInt>(coded.size());
  Check(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate");
  coded.resize(z.total_out);
  deflateEnd(&z);
  return coded;
}

std::vector<std::size_t> Cuts(FuzzedDataProvider& in, std::size_t length) {
  std::vector<std::size_t> cuts(in.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (std::size_t& cut : cuts) cut = in.ConsumeIntegralInRange<std::size_t>(0, length);
  // Decode subtracts neighbouring cuts, which would wrap around if they were out of order. Equal
  // cuts are kept and give empty pieces.
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    // Takes half of what is left, so that bytes remain to choose the cuts from.
    const std::size_t length = in.remaining_bytes() / 2;
    const std::string coded = in.ConsumeBytesAsString(length);
    const std::vector<std::size_t> cuts = Cuts(in, coded.size());
    const Outcome once = Decode(coded, {});
    // Compares the plain bytes and the error text together, so a split may not even change how
    // much came out before a failure.
    Check(Decode(coded, cuts) == once, "a split changed the outcome");
    Check(once.error.empty() || once.error.starts_with("gzip: "), "an error without its prefix");
    return 0;
  }

  const int members = in.ConsumeIntegralInRange(1, 3);
  const int level = in.ConsumeIntegralInRange(0, 9);
  std::string payload;
  std::string coded;
  // The two lists share their index. If members of 25 and 30 coded bytes hold 5 and 8 plain ones,
  // they are {25, 55} and {5, 13}, and keeping 25 bytes must give back the first 5.
  std::vector<std::size_t> memberEnds;   // in `coded`
  std::vector<std::size_t> payloadEnds;  // in `payload`, alongside
  for (int m = 0; m < members; ++m) {
    const std::string part = in.ConsumeRandomLengthString(4096);
    payload += part;
    coded += GzipMember(part, level);
    memberEnds.push_back(coded.size());
    payloadEnds.push_back(payload.size());
  }
  const bool cutShort = in.ConsumeBool();
  // The cut may still fall on the end of a member or of the whole stream, so the checks below go
  // by `keep` and not by `cutShort`.
  const std::size_t keep =
      cutShort ? in.ConsumeIntegralInRange<std::size_t>(0, coded.size()) : coded.size();
  const std::string_view kept = std::string_view(coded).substr(0, keep);
  const Outcome outcome = Decode(kept, Cuts(in, kept.size()));

  if (keep == 0) {
    // No input at all counts as an empty body: no bytes and no error.
    Check(outcome == Outcome{}, "an empty stream is not an empty body");
    return 0;
  }
  const auto boundary = std::find(memberEnds.begin(), memberEnds.end(), keep);
  if (boundary != memberEnds.end()) {
    const std::size_t plain = payloadEnds[static_cast<std::size_t>(boundary - memberEnds.begin())];
    Check(outcome.error.empty(), "whole members failed");
    Check(outcome.plain == payload.substr(0, plain), "whole members did not come back");
  } else {
    // Any other length ends within a member, be it in the header, the data or the trailer, and
    // must be reported even if all the plain bytes came out.
    Check(!outcome.error.empty(), "a stream cut inside a member passed");
  }
  return 0;
}
