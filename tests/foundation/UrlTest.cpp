/*
 * Tests Url::parse. It keeps the text exactly as written and splits it into components without
 * changing their case. It refuses spaces, raw non-ASCII bytes, bad percent escapes, bad ports or
 * brackets, and repeated '@' or '#'. It also checks the Url's JSON form, which is its text as a
 * JSON string.
 */
#include "foundation/Url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

using Text = std::optional<std::string>;

// One expected split. An empty optional means the component is absent, and "" means it is present
// but empty.
struct Components {
  const char* text;
  Text scheme;
  Text user;
  Text password;
  Text host;
  Text port;
  // path is a plain string because every accepted URL has one, possibly empty.
  std::string path;
  Text query;
  Text fragment;
};

TEST(UrlTest, SplitsComponentsAsWritten) {
  const Components cases[] = {
      {"https://example.test/catalog.json", "https", {}, {}, "example.test", {}, "/catalog.json", {}, {}},
      {"HTTPS://Example.TEST", "HTTPS", {}, {}, "Example.TEST", {}, "", {}, {}},
      {"https://u:p@h.test:8443/a%20b?v=1#top", "https", "u", "p", "h.test", "8443", "/a%20b", "v=1", "top"},
      {"https://@h.test/", "https", "", {}, "h.test", {}, "/", {}, {}},
      {"https://h.test/?#", "https", {}, {}, "h.test", {}, "/", "", ""},
      {"https://[::1]:443/x", "https", {}, {}, "[::1]", "443", "/x", {}, {}},
      {"https:///path", "https", {}, {}, "", {}, "/path", {}, {}},
      {"https:opaque", "https", {}, {}, {}, {}, "opaque", {}, {}},
      {"docs/spec.html", {}, {}, {}, {}, {}, "docs/spec.html", {}, {}},
      {"//h.test/x", {}, {}, {}, "h.test", {}, "/x", {}, {}},
      {"a/b:c", {}, {}, {}, {}, {}, "a/b:c", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = Url::parse(c.text);
    ASSERT_TRUE(url.has_value());
    // text() must return the input unchanged.
    EXPECT_EQ(url->text(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->user(), c.user);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
  }
}

TEST(UrlTest, RefusesTextThatIsNoUrl) {
  // Each string must be refused entirely rather than partly parsed.
  for (const char* text : {"", "https://exa mple.test/", "https://h.test/\xC3\xA9", "https://h.test/%2",
                           "https://h.test/%zz", "1http://h.test/", ":nothing", "a:b c",
                           "https://h.test:99999/", "https://h.test:8x/", "https://[::1/", "https://[]/",
                           "https://a@b@c/", "https://h.test/a#b#c", "https://h.test/[x]", "tab\there",
                           "line\nbreak"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Url::parse(text).has_value());
  }
}

TEST(UrlTest, JsonRoundTripsAsText) {
  const auto url = Url::parse("https://h.test/a?b=1");
  ASSERT_TRUE(url);
  // A Url converts to a JSON string holding its text.
  nlohmann::json encoded = *url;
  EXPECT_EQ(encoded, "https://h.test/a?b=1");
  const auto decoded = json::decode<Url>(encoded);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, *url);
  // Decoding fails both for text that does not parse and for a non-string JSON value.
  EXPECT_FALSE(json::decode<Url>(nlohmann::json("not a url")).has_value());
  EXPECT_FALSE(json::decode<Url>(nlohmann::json(7)).has_value());
}

}  // namespace
}  // namespace orvelo
