/*
 * Reads and writes the desktop entry that starts a program at login from the user's autostart
 * folder. parseAutostartEntry first checks every line of the text into a map of groups and keys,
 * then decodes only Type, Exec and Hidden from [Desktop Entry]. makeAutostartEntry does the
 * reverse: it puts string escaping on top of Exec argument quoting, so parsing its output gives
 * back the same path. XdgAutostartLoginItem connects both to the file. registerItem writes
 * makeAutostartEntry's text. status reads the file back through parseAutostartEntry and compares
 * the first Exec argument with the executable. unregisterItem deletes the file. No state is kept
 * beyond the two optional paths set at construction, so every call works out the path and reads
 * the file again.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <system_error>

#include <unistd.h>

#include "foundation/Files.h"
#include "platform/linux/X11WindowProperties.h"

namespace orvelo {
namespace {

AutostartEntryError failure(std::string message) { return AutostartEntryError{std::move(message)}; }

std::string lineText(std::size_t line) { return "line " + std::to_string(line) + ": "; }

// Tab (0x09) counts as a control character here; parseAutostartEntry lets it through with its own
// check, while makeAutostartEntry refuses it in a path.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool isUtf8(std::string_view text) {
  // Reinterprets the chars as bytes so the UTF-8 validator checks the view in place.
  return isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Undoes the escapes of a string value: \s \n \t \r and \\.
Expected<std::string, AutostartEntryError> unescapeString(std::string_view key, std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out.push_back(value[i]);
      continue;
    }
    // The pre-increment steps onto the escaped character; a value whose last character is a lone
    // backslash is an error, not a literal backslash.
    if (++i == value.size()) return Unexpected(failure(std::string(key) + ": a backslash ends the value"));
    switch (value[i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      // Any other character after a backslash, a semicolon for instance, fails the whole parse
      // instead of being kept as written.
      default: return Unexpected(failure(std::string(key) + ": an unknown escape sequence"));
    }
  }
  return out;
}

// Splits an (already unescaped) Exec value into arguments: space-separated, each either bare or
// wholly in double quotes, where \" \` \$ and \\ stand for the character; %% is a percent sign
// and other field codes are kept as written.
Expected<std::vector<std::string>, AutostartEntryError> splitExec(std::string_view value) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const auto bad = [](std::string what) { return Unexpected(failure("Exec: " + std::move(what))); };
  while (i < value.size()) {
    // Runs of spaces between arguments are skipped, so leading, trailing or doubled spaces never
    // make empty arguments; only a quoted "" gives an empty one.
    if (value[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    // Quoting is decided only by an argument's first character; a quote later in an unquoted
    // argument is refused below.
    const bool quoted = value[i] == '"';
    if (quoted) ++i;
    bool closed = false;
    while (i < value.size()) {
      const char c = value[i];
      if (quoted && c == '"') {
        closed = true;
        ++i;
        break;
      }
      if (!quoted && c == ' ') break;
      if (!quoted && c == '"') return bad("a quote inside an unquoted argument");
      // Inside quotes a backslash must pair with one of four characters and yields that character,
      // so a quoted a\$b gives the argument a$b.
      if (quoted && c == '\\') {
        if (i + 1 == value.size()) return bad("a backslash ends a quoted argument");
        const char escaped = value[i + 1];
        if (escaped != '"' && escaped != '`' && escaped != '$' && escaped != '\\') {
          return bad("an unknown escape inside a quoted argument");
        }
        argument.push_back(escaped);
        i += 2;
        continue;
      }
      // Field codes are handled in and out of quotes: %% becomes one percent sign, while %f or any
      // other pair is copied as both characters, unexpanded.
      if (c == '%') {
        if (i + 1 == value.size()) return bad("a percent sign ends the value");
        if (value[i + 1] == '%') {
          argument.push_back('%');
        } else {
          argument.append(value.substr(i, 2));
        }
        i += 2;
        continue;
      }
      argument.push_back(c);
      ++i;
    }
    // The inner loop leaves a quoted argument only at its closing quote or at the end of the
    // value, so reaching the end without one is an error.
    if (quoted && !closed) return bad("an unterminated quote");
    // After a closing quote only a space or the end may follow, so "a"b is refused rather than
    // joined into one argument.
    if (quoted && i < value.size() && value[i] != ' ') return bad("text right after a closing quote");
    arguments.push_back(std::move(argument));
  }
  // An empty value, or one of only spaces, leaves no arguments, and an entry must name a program.
  if (arguments.empty()) return bad("no program");
  return arguments;
}

bool isKeyCharacter(char c) {
  // ASCII letters, digits and hyphen only; an underscore or dot in a key name makes it invalid.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// A key, optionally with a locale in brackets ("Name[de_DE@euro]").
bool isValidKey(std::string_view key) {
  // Without a bracket, find returns npos and substr takes the whole key as the name.
  const auto bracket = key.find('[');
  const auto name = key.substr(0, bracket);
  if (name.empty()) return false;
  for (const char c : name) {
    if (!isKeyCharacter(c)) return false;
  }
  if (bracket == std::string_view::npos) return true;
  const auto locale = key.substr(bracket + 1);
  // The locale part still holds the closing bracket, so size < 2 refuses Name[], and Name[de
  // without a final bracket fails on back().
  if (locale.size() < 2 || locale.back() != ']') return false;
  for (const char c : locale.substr(0, locale.size() - 1)) {
    if (c == '[' || c == ']' || c == ' ' || c == '=') return false;
  }
  return true;
}

// Only spaces and tabs are trimmed; other control characters were already refused line by line by
// the caller.
std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Works in two passes: every line is validated and stored first, so a malformed line anywhere
// fails the entry, then only the three keys it reports are decoded.
Expected<AutostartEntry, AutostartEntryError> parseAutostartEntry(std::string_view text) {
  if (!isUtf8(text)) return Unexpected(failure("the entry is not UTF-8 text"));
  // The transparent std::less<> comparators let the later finds look up string literals without
  // building std::string keys.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> groups;
  std::map<std::string, std::string, std::less<>>* group = nullptr;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    // The last line may lack a newline; npos then makes substr take the rest of the text.
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    ++lineNumber;
    // One trailing carriage return is dropped before the control-character check, so CRLF files
    // parse instead of failing on every line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (const char c : line) {
      if (isControl(static_cast<unsigned char>(c)) && c != '\t') {
        return Unexpected(failure(lineText(lineNumber) + "a control character"));
      }
    }
    // A comment needs # in the first column; blank lines may hold spaces and tabs, but an indented
    // # falls through to key parsing.
    if (trimSpaces(line).empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // size < 3 refuses [] with an empty name; the test is on the untrimmed line, so spaces after
      // ] make the header malformed.
      if (line.back() != ']' || line.size() < 3) return Unexpected(failure(lineText(lineNumber) + "a malformed group header"));
      const auto name = line.substr(1, line.size() - 2);
      if (name.find_first_of("[]") != std::string_view::npos) {
        return Unexpected(failure(lineText(lineNumber) + "a malformed group header"));
      }
      // try_emplace both creates the group and detects a second header with the same name;
      // following keys go into whichever group was named last.
      const auto [it, inserted] = groups.try_emplace(std::string(name));
      if (!inserted) return Unexpected(failure(lineText(lineNumber) + "a group named twice"));
      // std::map nodes stay in place when more groups are inserted, so this pointer stays valid
      // for the rest of the parse.
      group = &it->second;
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return Unexpected(failure(lineText(lineNumber) + "neither a key nor a group"));
    // Blanks around the key are dropped, so Exec = x and Exec=x store the same key; the value
    // loses leading blanks but keeps trailing ones.
    const auto key = trimSpaces(line.substr(0, equals));
    // The key is validated before the group check, so a malformed key before any header reports as
    // an invalid key.
    if (!isValidKey(key)) return Unexpected(failure(lineText(lineNumber) + "an invalid key"));
    if (group == nullptr) return Unexpected(failure(lineText(lineNumber) + "a key outside any group"));
    auto value = line.substr(equals + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // Keys are compared exactly: Name and Name[de] are different keys, and the same key twice in a
    // group fails even with equal values.
    if (!group->try_emplace(std::string(key), std::string(value)).second) {
      return Unexpected(failure(lineText(lineNumber) + "the key " + std::string(key) + " appears twice"));
    }
  }

  // Other groups were still validated above but are never read.
  const auto desktop = groups.find("Desktop Entry");
  if (desktop == groups.end()) return Unexpected(failure("no [Desktop Entry] group"));
  const auto& keys = desktop->second;
  AutostartEntry entry;
  // A missing key leaves its field empty; status treats a missing Type or Exec as not registered.
  if (const auto it = keys.find("Type"); it != keys.end()) {
    auto type = unescapeString("Type", it->second);
    if (!type) return Unexpected(type.error());
    entry.type = std::move(*type);
  }
  if (const auto it = keys.find("Exec"); it != keys.end()) {
    const auto value = unescapeString("Exec", it->second);
    if (!value) return Unexpected(value.error());
    // Two layers are undone in order, string escapes first and then argument quoting on the
    // result, the reverse of how makeAutostartEntry builds them.
    auto arguments = splitExec(*value);
    if (!arguments) return Unexpected(arguments.error());
    entry.exec = std::move(*arguments);
  }
  if (const auto it = keys.find("Hidden"); it != keys.end()) {
    // Hidden is compared raw, without unescaping; only the exact words true and false are
    // accepted.
    if (it->second == "true") {
      entry.hidden = true;
    } else if (it->second != "false") {
      return Unexpected(failure("Hidden: not true or false"));
    }
  }
  return entry;
}

Expected<std::string, AutostartEntryError> makeAutostartEntry(std::string_view program) {
  // Checked first, so an empty or relative path reports only that it is not absolute.
  if (program.empty() || program.front() != '/') return Unexpected(failure("the program path is not absolute"));
  if (!isUtf8(program)) return Unexpected(failure("the program path is not UTF-8 text"));
  // The whole path becomes one quoted argument, so spaces in it need no escape.
  std::string exec = "\"";
  for (const char c : program) {
    if (isControl(static_cast<unsigned char>(c))) {
      return Unexpected(failure("the program path holds a line break or another control character"));
    }
    switch (c) {
      // Escaped for the quoted argument (a backslash before it), and that backslash escaped
      // again for the string value.
      case '"':
      case '`':
      // Trace for a $ in the path: the file holds two backslashes then $, unescapeString leaves
      // one backslash then $, and splitExec's quoted escape leaves the bare $.
      case '$': exec += "\\\\"; exec.push_back(c); break;
      // One backslash in the path becomes four in the file: string unescaping halves them to two,
      // and the quoted-argument escape turns those two into one.
      case '\\': exec += "\\\\\\\\"; break;
      // splitExec reads %% back as one percent sign, so a path containing %f is not mistaken for a
      // field code.
      case '%': exec += "%%"; break;
      default: exec.push_back(c); break;
    }
  }
  exec += '"';
  // Only Exec depends on the path; of these keys, parseAutostartEntry later returns only Type and
  // Exec.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvelo\n"
         "Comment=Starts the Orvelo touchscreen driver at login\n"
         "Exec=" + exec + "\n"
         "Terminal=false\n";
}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::optional<std::filesystem::path> configHome,
                                             std::optional<std::filesystem::path> executable)
    : configHome_(std::move(configHome)), executable_(std::move(executable)) {
  // If reading /proc/self/exe fails, the error_code overload does not throw and executable_ stays
  // empty; status and registerItem then report that.
  if (!executable_) {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) executable_ = std::move(self);
  }
}

std::filesystem::path XdgAutostartLoginItem::entryPath() const {
  // With configHome_ unset, files::configHome() is asked on every call rather than once at
  // construction.
  return configHome_.value_or(files::configHome()) / "autostart" / std::string(kEntryFileName);
}

LoginItemService::Status XdgAutostartLoginItem::status() const {
  // Without a known executable nothing could match, so the file is not read.
  if (!executable_) return Status::notFound;
  const auto bytes = files::readFileCapped(entryPath(), kMaxEntryBytes);
  // Any failure of readFileCapped counts as not registered rather than as an error.
  if (!bytes) return Status::notRegistered;
  const auto entry = parseAutostartEntry(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // Unparsable, non-Application, hidden and Exec-less entries all count as not registered, so
  // registerItem will overwrite them.
  if (!entry || entry->type != "Application" || entry->hidden || !entry->exec) return Status::notRegistered;
  // Only the program argument is compared, as a string; extra arguments are ignored, and front()
  // is safe because splitExec never returns an empty list.
  return entry->exec->front() == executable_->string() ? Status::enabled : Status::notRegistered;
}

Expected<void, LoginItemService::Error> XdgAutostartLoginItem::registerItem() {
  if (!executable_) return Unexpected(Error{"This application’s own path could not be found."});
  const auto entry = makeAutostartEntry(executable_->string());
  // makeAutostartEntry refuses relative paths, non-UTF-8 paths and paths with control characters.
  if (!entry) return Unexpected(Error{"The autostart entry cannot start this application: " + entry.error().message + "."});
  const auto path = entryPath();
  // The autostart folder may not exist yet on a fresh account, so it is made before the write.
  if (const auto made = files::createDirectories(path.parent_path()); !made) {
    return Unexpected(Error{"The autostart folder could not be created: " + made.error().message});
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(entry->data());
  if (const auto written = files::writeFileAtomically(path, std::span(data, entry->size())); !written) {
    return Unexpected(Error{"The autostart entry could not be written: " + written.error().message});
  }
  return {};
}

Expected<void, LoginItemService::Error> XdgAutostartLoginItem::unregisterItem() {
  const auto path = entryPath();
  // A file already gone counts as success, so unregistering twice, or without registering first,
  // is not an error.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Unexpected(Error{"The autostart entry " + path.string() + " could not be removed: " + std::strerror(errno)});
  }
  return {};
}

}  // namespace orvelo
