#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "text/result.h"

namespace transport {

/// Undoes the gzip content coding (RFC 1952) of a response body as its bytes arrive. The
/// coded stream may hold several members, one after another, whose plain bytes follow each
/// other; an empty stream is an empty body. Anything else (a zlib or raw deflate stream,
/// bytes after a member that start no member, a bad checksum) is corrupt.
///
/// Use: Give the next coded bytes, then Read until it hands back nothing; Finish at the end.
class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  /// Takes the next coded bytes, which must outlive the Read calls that drain them.
  /// Everything given earlier must have been read.
  void Give(std::string_view coded);

  /// The next plain bytes from what was given, at most 64 KiB, valid until the next call;
  /// empty once the given bytes are used up. Fails with a "gzip: ..." cause on corrupt data
  /// (once the plain bytes before the fault have been handed out), and then on every later
  /// call: the bytes and the error are the same however the coded stream was cut.
  text::Result<std::string_view> Read();

  /// Fails with a "gzip: ..." cause unless the coded stream ended at the end of a member (or
  /// held nothing at all); else the number of plain bytes made.
  text::Result<std::uint64_t> Finish();

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace transport
