#pragma once
// The header lines of an HTTP response as the transfer library hands them over, one at a time:
// what the client needs of them (the body's declared length, whether it comes in chunks) and
// where a head begins and ends. The lines come from the server, so anything goes: a length that
// is not all digits or has more than 19 of them is no length. Pure; one reader per transfer.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvelo {

class HttpResponseHead {
 public:
  enum class Line {
    statusLine,  // "HTTP/…": a new head begins (after an interim 1xx), and what was read is forgotten
    blank,       // the end of a head (or of the trailers after a chunked body)
    field,       // "name: value", read when it is one the client uses
    other,       // anything else, ignored
  };

  Line read(std::string_view line);

  // The declared body length; none when the body is chunked or no usable length was sent.
  std::optional<std::uint64_t> bodyLength() const { return chunked_ ? std::nullopt : contentLength_; }
  bool chunked() const { return chunked_; }

 private:
  std::optional<std::uint64_t> contentLength_;
  bool chunked_ = false;
};

}  // namespace orvelo
