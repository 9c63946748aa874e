/*
 * Parses URL text by peeling components off from the right. The fragment goes first, after the
 * first '#'; then the query, after the first '?'; then a scheme, before a ':' that precedes any
 * '/'; then an authority, after "//". What is left is the path. Each piece is checked against its
 * own character class through consistsOf, and any failed check discards the whole parse. The JSON
 * hooks encode a Url as its text and decode one by parsing again.
 */
#include "foundation/Url.h"

#include "foundation/AsciiText.h"
#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

using ascii::isAlpha;
using ascii::isDigit;
using ascii::isHexDigit;
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Every character is `allowed`, or starts a "%HH" escape.
template <class Allowed>
bool consistsOf(std::string_view text, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A '%' needs two hex digits inside the text. For "a%4" with i at 1, i + 2 is 3, which
      // equals the size, so it fails. On success, i += 2 skips both digits.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!allowed(c)) return false;
  }
  return true;
}

// Paths add ':', '@' and '/' to the unreserved and sub-delim characters, and queries and fragments
// also allow '?'. A host outside brackets allows neither ':' nor '@', which is how a stray second
// '@' gets refused.
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool isQueryChar(char c) { return isPathChar(c) || c == '?'; }
bool isUserInfoChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
bool isRegNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }
bool isIpLiteralChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }

// A letter followed by letters, digits, '+', '-' or '.'. So "1x" fails, and so does the empty
// scheme of a text that starts with ':'.
bool isScheme(std::string_view text) {
  if (text.empty() || !isAlpha(text.front())) return false;
  for (const char c : text) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Url url;
  // The whole input is kept as written, since equality and JSON encoding both use it rather than
  // the components.
  url.text_ = std::string(text);
  std::string_view rest = text;

  // The fragment is split off before the query, so the '?' in "a#b?c" stays in the fragment "b?c"
  // and starts no query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (!consistsOf(fragment, isQueryChar)) return std::nullopt;
    url.fragment_ = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (!consistsOf(query, isQueryChar)) return std::nullopt;
    url.query_ = std::string(query);
    rest = rest.substr(0, question);
  }

  // A ':' before the first '/' ends the scheme; in a relative reference the first segment may
  // not hold one, so anything before it that is no scheme makes the text no URL.
  const auto colon = rest.find(':');
  // With no '/', find returns npos, so any ':' counts as ending a scheme. In "a/b:c" the colon
  // comes after the slash and stays in the path.
  if (colon != std::string_view::npos && colon < rest.find('/')) {
    const std::string_view scheme = rest.substr(0, colon);
    if (!isScheme(scheme)) return std::nullopt;
    url.scheme_ = std::string(scheme);
    rest = rest.substr(colon + 1);
  }

  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

    // Only the first '@' splits off the user information. The user is set even when it is empty,
    // so "//@h" gives user "" and no password.
    if (const auto at = authority.find('@'); at != std::string_view::npos) {
      const std::string_view userInfo = authority.substr(0, at);
      if (!consistsOf(userInfo, isUserInfoChar)) return std::nullopt;
      const auto split = userInfo.find(':');
      url.user_ = std::string(userInfo.substr(0, split));
      if (split != std::string_view::npos) url.password_ = std::string(userInfo.substr(split + 1));
      authority = authority.substr(at + 1);
    }

    std::string_view host;
    std::string_view afterHost;
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      // An empty literal "[]" (close at 1) is refused. The brackets stay in the host, and only a
      // ':' may follow them.
      if (close == std::string_view::npos || close == 1) return std::nullopt;
      if (!consistsOf(authority.substr(1, close - 1), isIpLiteralChar)) return std::nullopt;
      host = authority.substr(0, close + 1);
      afterHost = authority.substr(close + 1);
      if (!afterHost.empty() && afterHost.front() != ':') return std::nullopt;
    } else {
      // Without brackets, the first ':' starts the port. So "h:80" gives host "h" and afterHost
      // ":80", and "//:80" gives an empty host.
      const auto portColon = authority.find(':');
      host = authority.substr(0, portColon);
      afterHost = portColon == std::string_view::npos ? std::string_view{} : authority.substr(portColon);
      if (!consistsOf(host, isRegNameChar)) return std::nullopt;
    }
    url.host_ = std::string(host);
    if (!afterHost.empty()) {
      const std::string_view port = afterHost.substr(1);
      // At most five digits are read, so the value stays below 100000 and cannot overflow before
      // the range check. ":65536" is refused, while ":8080" is kept.
      if (port.size() > 5) return std::nullopt;
      unsigned value = 0;
      for (const char c : port) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (value > 65535) return std::nullopt;
      // A bare ':' is accepted but leaves port() absent.
      if (!port.empty()) url.port_ = std::string(port);
    }
  }

  // Whatever is left is the path, possibly empty, whether or not there was an authority.
  if (!consistsOf(rest, isPathChar)) return std::nullopt;
  url.path_ = std::string(rest);
  return url;
}

void to_json(nlohmann::json& json, const Url& url) { json = url.text(); }

Expected<Url, JsonError> json::JsonDecoder<Url>::decode(const Json& value) {
  if (!value.is_string()) return Unexpected(typeMismatch("a URL string", value));
  auto url = Url::parse(value.get_ref<const std::string&>());
  // Every string that parse refuses gets this one message, which does not say which component
  // failed.
  if (!url) return Unexpected(JsonError{"", "not a valid URL"});
  return *url;
}

}  // namespace orvelo
