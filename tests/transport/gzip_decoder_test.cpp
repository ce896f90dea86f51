#include "transport/gzip_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

namespace transport {
namespace {

/// `payload` coded by zlib with the given window bits: 16 + 15 gzip, 15 zlib, -15 raw deflate.
std::string Deflated(std::string_view payload, int windowBits = 16 + MAX_WBITS) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string coded(deflateBound(&z, static_cast<uLong>(payload.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  z.avail_in = static_cast<uInt>(payload.size());
  z.next_out = reinterpret_cast<Bytef*>(coded.data());
  z.avail_out = static_cast<uInt>(coded.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  coded.resize(z.total_out);
  deflateEnd(&z);
  return coded;
}

/// Plain bytes of `coded` given in pieces of `piece` bytes (all at once for 0), or "ERROR: "
/// and the first failure.
std::string Decoded(std::string_view coded, std::size_t piece = 0) {
  GzipDecoder decoder;
  std::string plain;
  if (piece == 0) piece = coded.size() + 1;
  for (std::size_t at = 0; at < coded.size() || at == 0; at += piece) {
    decoder.Give(coded.substr(at, piece));
    for (;;) {
      const auto next = decoder.Read();
      if (!next.ok()) return "ERROR: " + next.error();
      if (next.value().empty()) break;
      plain.append(next.value());
    }
  }
  const auto total = decoder.Finish();
  if (!total.ok()) return "ERROR: " + total.error();
  EXPECT_EQ(total.value(), plain.size());
  return plain;
}

struct GzipCase {
  std::string coded;
  std::string expected;  // plain bytes, or "ERROR: " and the cause
  const char* note;
};

TEST(GzipDecoder, UndoesGzipAndNothingElse) {
  const std::string json = R"({"code":0,"message":"压缩","data":[]})";
  const std::string member = Deflated(json);
  std::string badCrc = member;
  badCrc[badCrc.size() - 8] ^= 0x01;
  const std::vector<GzipCase> cases = {
      {member, json, "one member"},
      {Deflated("{\"code\":") + Deflated("0}"), "{\"code\":0}", "members follow each other"},
      {"", "", "an empty stream is an empty body"},
      {Deflated(""), "", "a member holding nothing"},
      {member.substr(0, 5), "ERROR: gzip: unexpected end of data", "cut inside the header"},
      {member.substr(0, member.size() - 4), "ERROR: gzip: unexpected end of data",
       "cut inside the trailer"},
      {Deflated(json, MAX_WBITS), "ERROR: gzip: incorrect header check", "a zlib stream"},
      {Deflated(json, -MAX_WBITS), "ERROR: gzip: incorrect header check", "raw deflate"},
      {json, "ERROR: gzip: incorrect header check", "plain text"},
      {member + "xy", "ERROR: gzip: incorrect header check", "bytes after a member"},
      {member + "\x1f", "ERROR: gzip: unexpected end of data", "a member cut after one byte"},
      {member + std::string(8, '\0'), "ERROR: gzip: incorrect header check",
       "zero padding after a member"},
      {badCrc, "ERROR: gzip: incorrect data check", "checksum mismatch"},
  };
  for (const GzipCase& c : cases) {
    EXPECT_EQ(Decoded(c.coded), c.expected) << c.note;
    EXPECT_EQ(Decoded(c.coded, 1), c.expected) << c.note << ", one byte at a time";
  }
}

TEST(GzipDecoder, HandsOutLargeBodiesInPiecesWhateverTheCut) {
  // Over a megabyte from a few kilobytes: many 64 KiB pieces per coded piece.
  std::string payload;
  for (int i = 0; payload.size() < (1u << 20) + 12345; ++i) payload += std::to_string(i) + ",";
  const std::string coded = Deflated(payload);
  for (const std::size_t piece :
       {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    EXPECT_EQ(Decoded(coded, piece), payload) << piece;
  }
}

TEST(GzipDecoder, GivesThePlainBytesBeforeAFaultFirst) {
  // A fault in the second member: the first member's bytes still come out, then the error,
  // and the error stays.
  const std::string coded = Deflated("first") + "\x1f\x8b\x08garbage";
  GzipDecoder decoder;
  decoder.Give(coded);
  std::string plain;
  auto next = decoder.Read();
  while (next.ok() && !next.value().empty()) {
    plain.append(next.value());
    next = decoder.Read();
  }
  EXPECT_EQ(plain, "first");
  EXPECT_TRUE(next.error().starts_with("gzip: ")) << next.error();
  EXPECT_EQ(decoder.Read().error(), next.error());
  EXPECT_EQ(decoder.Finish().error(), next.error());
}

}  // namespace
}  // namespace transport
