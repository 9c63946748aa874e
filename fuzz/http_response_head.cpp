// The head of an HTTP response comes from the server (or whatever answers in its place): any
// status lines, fields, lengths and encodings, one line at a time. Read as the client reads it,
// a body length must be one the server sent in full digits, never one from a head a later status
// line replaced, and never stand beside a chunked body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/HttpResponseHead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvelo::HttpResponseHead;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  HttpResponseHead head;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    const auto before = head.bodyLength();
    const bool wasChunked = head.chunked();
    switch (head.read(line)) {
      case HttpResponseHead::Line::statusLine:
        if (head.bodyLength() || head.chunked()) __builtin_trap();
        break;
      case HttpResponseHead::Line::blank:
      case HttpResponseHead::Line::other:
        if (head.bodyLength() != before || head.chunked() != wasChunked) __builtin_trap();
        break;
      case HttpResponseHead::Line::field:
        if (wasChunked && !head.chunked()) __builtin_trap();
        if (const auto length = head.bodyLength(); length && length != before) {
          // A new length is the line's value, all digits.
          if (line.find(std::to_string(*length)) == std::string_view::npos) __builtin_trap();
        }
        break;
    }
    if (head.chunked() && head.bodyLength()) __builtin_trap();
  }
  return 0;
}
