// Reading Internet messages: the header fields (unfolded, RFC 2047 words decoded to UTF-8), the
// content type and the raw body, over GMime.
//
// Bounded: a message larger than the limit is refused before it is parsed, and at most
// kMaxHeaderFields fields are kept. Safe to use from several threads (each reader by one).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct TMimeHeaderField {
  std::string Name;
  std::string Value;  // unfolded, decoded, trimmed
};

class TMimeReader {
 public:
  static constexpr std::size_t kDefaultLimit = 64u << 20;
  static constexpr std::size_t kMaxHeaderFields = 10000;

  // false when the message is larger than the limit or holds no header at all.
  bool Parse(std::string_view message, std::size_t limit = kDefaultLimit);

  const std::vector<TMimeHeaderField>& Fields() const { return fFields; }
  // The first field of that name (case ignored), decoded; "" when there is none.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The From addresses as "Name <address>" (the name quoted when it holds a special character),
  // joined with ", ".
  std::string From() const;
  // "type/subtype" in small letters; "text/plain" when the message names none.
  const std::string& ContentType() const { return fContentType; }
  bool IsMultipart() const { return fContentType.rfind("multipart/", 0) == 0; }
  // "mixed", "alternative"...; "" when not multipart.
  std::string MultipartKind() const { return IsMultipart() ? fContentType.substr(10) : std::string(); }
  // The bytes after the blank line that ends the header.
  const std::string& Body() const { return fBody; }
  std::vector<std::string> BodyLines() const;

 private:
  std::vector<TMimeHeaderField> fFields;
  std::vector<TMimeHeaderField> fRawFields;  // unfolded, not decoded
  std::string fContentType;
  std::string fBody;
};

// Encoded words (RFC 2047) of a header value to UTF-8; other text is kept (8-bit text that is not
// UTF-8 is taken as Windows-1252).
std::string DecodeHeaderWords(std::string_view text);
// A date header value (RFC 5322, with the usual deviations) as a time; false when it is none.
bool ParseMailDate(std::string_view text, std::time_t& time);
// The raw body of a message: everything after the first empty line ("" when there is none).
std::string MessageBody(std::string_view message);

}  // namespace net
