#include "transport/gzip_decoder.h"

#include <zlib.h>

#include <array>
#include <string>

namespace transport {
namespace {

// zlib's window bits for a gzip wrapper only: no zlib or raw deflate stream gets through.
constexpr int kGzipOnly = 16 + MAX_WBITS;
constexpr std::size_t kOutputChunk = std::size_t{64} * 1024;

}  // namespace

struct GzipDecoder::Stream {
  z_stream z{};
  bool started = false;        // inflateInit2 succeeded
  bool anyInput = false;       // some coded byte was given
  bool betweenMembers = true;  // at the start, or right after a member's trailer
  std::uint64_t produced = 0;  // plain bytes handed out, over every member
  std::string error;           // sticky once set
  std::array<char, kOutputChunk> out{};

  ~Stream() {
    if (started) inflateEnd(&z);
  }
};

GzipDecoder::GzipDecoder() : stream_(std::make_unique<Stream>()) {}

GzipDecoder::~GzipDecoder() = default;

void GzipDecoder::Give(std::string_view coded) {
  Stream& s = *stream_;
  // zlib does not write through next_in; its API merely predates const.
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data()));
  s.z.avail_in = static_cast<uInt>(coded.size());
  if (!coded.empty()) s.anyInput = true;
}

text::Result<std::string_view> GzipDecoder::Read() {
  using Plain = text::Result<std::string_view>;
  Stream& s = *stream_;
  if (!s.error.empty()) return Plain::Failure(s.error);
  while (s.z.avail_in > 0) {
    if (s.betweenMembers) {
      // A new member: a fresh header, window and checksum.
      const int rc = s.started ? inflateReset(&s.z) : inflateInit2(&s.z, kGzipOnly);
      if (rc != Z_OK) {
        s.error = rc == Z_MEM_ERROR ? "gzip: out of memory" : "gzip: cannot start decoding";
        return Plain::Failure(s.error);
      }
      s.started = true;
      s.betweenMembers = false;
    }
    s.z.next_out = reinterpret_cast<Bytef*>(s.out.data());
    s.z.avail_out = static_cast<uInt>(s.out.size());
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    const std::size_t made = s.out.size() - s.z.avail_out;
    if (rc == Z_STREAM_END) {
      s.betweenMembers = true;
    } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && made > 0)) {
      // Z_BUF_ERROR without progress cannot happen with input and room left; treat it as
      // corrupt rather than spin. What came before the fault still goes out first, so that
      // however the bytes were cut, the same plain bytes precede the same error.
      s.error = std::string("gzip: ") + (rc == Z_MEM_ERROR ? "out of memory"
                                         : s.z.msg         ? s.z.msg
                                                           : "invalid data");
      if (made == 0) return Plain::Failure(s.error);
    }
    if (made > 0) {
      s.produced += made;
      return Plain::Success(std::string_view(s.out.data(), made));
    }
  }
  // Input used up; zlib may still hold plain bytes that did not fit the last chunk.
  if (s.started && !s.betweenMembers) {
    s.z.next_out = reinterpret_cast<Bytef*>(s.out.data());
    s.z.avail_out = static_cast<uInt>(s.out.size());
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    const std::size_t made = s.out.size() - s.z.avail_out;
    if (rc == Z_STREAM_END) s.betweenMembers = true;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      s.error = std::string("gzip: ") + (s.z.msg ? s.z.msg : "invalid data");
      if (made == 0) return Plain::Failure(s.error);
    }
    if (made > 0) {
      s.produced += made;
      return Plain::Success(std::string_view(s.out.data(), made));
    }
  }
  return Plain::Success({});
}

text::Result<std::uint64_t> GzipDecoder::Finish() {
  using Total = text::Result<std::uint64_t>;
  Stream& s = *stream_;
  if (!s.error.empty()) return Total::Failure(s.error);
  if (s.anyInput && !s.betweenMembers) {
    s.error = "gzip: unexpected end of data";
    return Total::Failure(s.error);
  }
  return Total::Success(s.produced);
}

}  // namespace transport
