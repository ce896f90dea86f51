/*
 * Writes a fixed contact banner to the stream it is given, with a rule above and below the product
 * details, and keeps no state between calls.
 */
#include "fxtally/author_banner.h"

#include <string>

namespace fxtally {
namespace {

// Placeholder contact values: reserved domain, obviously fictitious number.
constexpr char kWebAddress[] = "https://ratewick.example.com";
constexpr char kMessagingNumber[] = "0000000";
constexpr char kEmailAddress[] = "hello@ratewick.example.com";

constexpr char kRule[] = "----------------------------------------\n";

}  // namespace

void AuthorInformation(console::OutputStream& out) {
  // The std::string wrapper is needed because two character arrays cannot be joined with +.
  out.Write(std::string("welcome to our website ") + kWebAddress + "\n");
  out.Write(kRule);
  out.Write("软件名称：Ratewick\n");
  out.Write(std::string("腾讯扣扣：") + kMessagingNumber + "\n");
  out.Write(std::string("电子邮箱：") + kEmailAddress + "\n");
  out.Write(kRule);
}

}  // namespace fxtally
