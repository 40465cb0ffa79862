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

std::string DecodeHeaderWords(std::string_view text) {
  InitOnce();
  std::string input(text);
  if (!vcl::IsValidUTF8(input)) input = vcl::CP1252ToUTF8(input);
  std::unique_ptr<char, TGFree> decoded(g_mime_utils_header_decode_text(nullptr, input.c_str()));
  return decoded ? std::string(decoded.get()) : input;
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
    fFields.push_back({name ? name : "", vcl::Trim(DecodeHeaderWords(Unfold(raw ? raw : "")))});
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

}  // namespace net
