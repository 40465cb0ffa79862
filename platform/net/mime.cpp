#include "platform/net/mime.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

#include "platform/vcl/classes.h"
#include "platform/vcl/sysutils.h"

namespace net {

namespace {

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::string Unfold(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

struct TGFree {
  void operator()(void* p) const { g_free(p); }
};

}  // namespace

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One encoded word at `pos`: its charset and decoded bytes; false when it is not one.
bool ReadEncodedWord(std::string_view s, std::size_t pos, std::size_t& end, std::string& charset, std::string& bytes) {
  if (s.substr(pos, 2) != "=?") return false;
  std::size_t q1 = s.find('?', pos + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
  char enc = s[q1 + 1];
  std::size_t close = s.find("?=", q1 + 3);
  if (close == std::string_view::npos) return false;
  std::string_view payload = s.substr(q1 + 3, close - q1 - 3);
  charset = std::string(s.substr(pos + 2, q1 - pos - 2));
  if (charset.empty() || charset.find_first_of(" \t\r\n") != std::string::npos) return false;
  if (payload.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  if (std::size_t star = charset.find('*'); star != std::string::npos) charset.erase(star);  // RFC 2231 language
  bytes.clear();
  if (enc == 'Q' || enc == 'q') {
    for (std::size_t i = 0; i < payload.size(); ++i) {
      char c = payload[i];
      if (c == '_') bytes += ' ';
      else if (c == '=' && i + 2 < payload.size() && HexValue(payload[i + 1]) >= 0 && HexValue(payload[i + 2]) >= 0) {
        bytes += static_cast<char>(HexValue(payload[i + 1]) * 16 + HexValue(payload[i + 2]));
        i += 2;
      } else bytes += c;
    }
  } else if (enc == 'B' || enc == 'b') {
    static const std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned acc = 0;
    int bits = 0;
    for (char c : payload) {
      if (c == '=') break;
      std::size_t v = kAlphabet.find(c);
      if (v == std::string_view::npos) return false;
      acc = (acc << 6) | static_cast<unsigned>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes += static_cast<char>((acc >> bits) & 0xFF);
      }
    }
  } else {
    return false;
  }
  end = close + 2;
  return true;
}

std::string ToUtf8(const std::string& bytes, const std::string& charset) {
  gsize written = 0;
  std::unique_ptr<char, TGFree> out(
      g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset.c_str(), nullptr, &written, nullptr));
  if (out) {
    std::string s(out.get(), written);
    if (vcl::IsValidUTF8(s)) return s;
  }
  return vcl::IsValidUTF8(bytes) ? bytes : vcl::CP1252ToUTF8(bytes);
}

}  // namespace

std::string DecodeHeaderWords(std::string_view text) {
  InitOnce();
  std::string input(text);
  if (!vcl::IsValidUTF8(input)) input = vcl::CP1252ToUTF8(input);
  std::string out;
  std::string pendingCharset, pendingBytes;  // adjacent words of one charset are joined first
  auto flush = [&] {
    if (!pendingBytes.empty()) out += ToUtf8(pendingBytes, pendingCharset);
    pendingBytes.clear();
    pendingCharset.clear();
  };
  std::size_t i = 0;
  bool lastWasWord = false;
  while (i < input.size()) {
    std::size_t end = 0;
    std::string charset, bytes;
    if (ReadEncodedWord(input, i, end, charset, bytes)) {
      if (!vcl::SameText(charset, pendingCharset)) flush();
      pendingCharset = charset;
      pendingBytes += bytes;
      i = end;
      lastWasWord = true;
      continue;
    }
    if (lastWasWord) {
      // Blanks between two encoded words are dropped.
      std::size_t j = i;
      while (j < input.size() && (input[j] == ' ' || input[j] == '\t' || input[j] == '\r' || input[j] == '\n')) ++j;
      std::size_t e2 = 0;
      std::string c2, b2;
      if (j > i && ReadEncodedWord(input, j, e2, c2, b2)) {
        i = j;
        continue;
      }
    }
    flush();
    out += input[i++];
    lastWasWord = false;
  }
  flush();
  return out;
}

std::string MessageBody(std::string_view message) {
  // The header ends at the first empty line (CR LF or LF line breaks).
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t eol = message.find('\n', pos);
    if (eol == std::string_view::npos) return {};
    std::string_view line = message.substr(pos, eol - pos);
    if (line.empty() || line == "\r") return std::string(message.substr(eol + 1));
    pos = eol + 1;
  }
  return {};
}

bool TMimeReader::Parse(std::string_view message, std::size_t limit) {
  fFields.clear();
  fRawFields.clear();
  fContentType = "text/plain";
  fBody.clear();
  if (message.size() > limit) return false;
  InitOnce();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message.data(), message.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_object_unref(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  if (!msg) return false;
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(msg));
  int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count && fFields.size() < kMaxHeaderFields; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
    const char* name = g_mime_header_get_name(h);
    const char* raw = g_mime_header_get_raw_value(h);
    std::string unfolded = Unfold(raw ? raw : "");
    fRawFields.push_back({name ? name : "", unfolded});
    fFields.push_back({name ? name : "", vcl::Trim(DecodeHeaderWords(unfolded))});
  }
  if (GMimeObject* part = g_mime_message_get_mime_part(msg)) {
    if (GMimeContentType* type = g_mime_object_get_content_type(part)) {
      std::unique_ptr<char, TGFree> mime(g_mime_content_type_get_mime_type(type));
      if (mime) fContentType = vcl::LowerCase(mime.get());
    }
  }
  g_object_unref(msg);
  fBody = MessageBody(message);
  return !fFields.empty();
}

std::string TMimeReader::From() const {
  std::string raw;
  for (const auto& f : fRawFields)
    if (vcl::SameText(f.Name, "From")) {
      raw = f.Value;
      break;
    }
  if (raw.empty()) return {};
  InitOnce();
  InternetAddressList* list = internet_address_list_parse(nullptr, raw.c_str());
  if (!list) return Header("From");
  std::string out;
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
    const char* name = internet_address_get_name(a);
    if (!out.empty()) out += ", ";
    std::string n = name ? vcl::Trim(DecodeHeaderWords(name)) : std::string();
    if (n.empty()) {
      out += addr ? addr : "";
      continue;
    }
    // Quoted only when the name holds a character that would end it.
    if (n.find_first_of("()<>@,;:\\\".[]") != std::string::npos) {
      std::string q = "\"";
      for (char c : n) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
      }
      n = q + "\"";
    }
    out += n + " <" + (addr ? addr : "") + ">";
  }
  g_object_unref(list);
  return out;
}

std::string TMimeReader::Header(std::string_view name) const {
  for (const auto& f : fFields)
    if (vcl::SameText(f.Name, name)) return f.Value;
  return {};
}

bool TMimeReader::HasHeader(std::string_view name) const {
  for (const auto& f : fFields)
    if (vcl::SameText(f.Name, name)) return true;
  return false;
}

std::vector<std::string> TMimeReader::BodyLines() const {
  vcl::TStringList lines;
  lines.SetText(fBody);
  return {lines.begin(), lines.end()};
}

bool ParseMailDate(std::string_view text, std::time_t& time) {
  InitOnce();
  const std::string value(text);
  GDateTime* date = g_mime_utils_header_decode_date(value.c_str());
  if (!date) return false;
  time = static_cast<std::time_t>(g_date_time_to_unix(date));
  g_date_time_unref(date);
  return true;
}

}  // namespace net
