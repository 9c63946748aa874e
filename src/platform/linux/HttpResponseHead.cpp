/*
 * Classifies each header line as it arrives, and records only the declared length and whether
 * Transfer-Encoding names chunked. A status line clears both, so an interim 1xx head leaves
 * nothing behind.
 */
#include "platform/linux/HttpResponseHead.h"

#include <string>

#include "foundation/AsciiText.h"

namespace orvelo {
namespace {

// Trailing CR and LF go too, since lines arrive with their ending: "Content-Length: 42\r\n" gives
// the value "42".
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

HttpResponseHead::Line HttpResponseHead::read(std::string_view line) {
  // Tested on the raw line, before any trimming.
  if (line.starts_with("HTTP/")) {
    contentLength_.reset();
    chunked_ = false;
    return Line::statusLine;
  }
  if (trimmed(line).empty()) return Line::blank;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return Line::other;
  // Field names compare case-insensitively, so "Content-Length" and "content-length" both match.
  const std::string name = ascii::lowercased(trimmed(line.substr(0, colon)));
  const std::string_view value = trimmed(line.substr(colon + 1));
  if (name == "content-length") {
    // At most 19 digits: no overflow of 64 bits.
    std::uint64_t declared = 0;
    // 19 nines is below 2^64 (about 1.8e19), so the sum cannot wrap. A value such as "+5", "4 2"
    // or an empty one leaves any earlier length unchanged.
    bool digits = !value.empty() && value.size() <= 19;
    for (const char c : value) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      declared = declared * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits) contentLength_ = declared;
    return Line::field;
  }
  if (name == "transfer-encoding") {
    // This is a substring test, so "gzip, chunked" counts. Once set, it stays set until the next
    // status line.
    if (ascii::lowercased(value).find("chunked") != std::string::npos) chunked_ = true;
    return Line::field;
  }
  return Line::other;
}

}  // namespace orvelo
