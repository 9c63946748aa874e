#pragma once
// A URL as read from catalogs and configuration: the text as written, split into its RFC 3986
// components. Parsing only accepts text made of the characters a URL may hold (no white space,
// no controls, nothing outside ASCII, well-formed percent escapes), so a string that is not a
// URL is refused rather than guessed at. Relative references ("docs/a.html") parse too: their
// scheme is absent, and callers that need an absolute address check the scheme themselves.
//
// Components keep the text as written (no case folding, no percent decoding); two URLs are equal
// when their texts are equal. Immutable; safe on any thread.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo {

class Url {
 public:
  // Nothing for empty text, a character outside the URL alphabet, a malformed percent escape,
  // a scheme that does not start with a letter, a ':' in the first segment of a relative path,
  // a bad port or an unclosed "[...]" host.
  static std::optional<Url> parse(std::string_view text);

  const std::string& text() const { return text_; }
  // Present when the text starts with "<scheme>:"; as written (not lower-cased).
  const std::optional<std::string>& scheme() const { return scheme_; }
  // Present (possibly empty) when the text has an authority ("//..."); for "[...]" hosts the
  // brackets are kept.
  const std::optional<std::string>& host() const { return host_; }
  // The part of the user information before the first ':', present whenever there is an '@'.
  const std::optional<std::string>& user() const { return user_; }
  // The part after that ':', when there is one.
  const std::optional<std::string>& password() const { return password_; }
  const std::optional<std::string>& port() const { return port_; }
  const std::string& path() const { return path_; }
  // Present (possibly empty) when the text has a '?' before any '#'.
  const std::optional<std::string>& query() const { return query_; }
  // Present (possibly empty) when the text has a '#'.
  const std::optional<std::string>& fragment() const { return fragment_; }

  // An empty reference with no components, for records filled in by decoders; parse never
  // yields it.
  Url() = default;

  friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

 private:

  std::string text_;
  std::optional<std::string> scheme_;
  std::optional<std::string> host_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::optional<std::string> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// A URL encodes as its text.
void to_json(nlohmann::json& json, const Url& url);

namespace json {
template <class T>
struct JsonDecoder;
// A string that Url::parse accepts; any other string or type is an error.
template <>
struct JsonDecoder<Url> {
  static Expected<Url, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
