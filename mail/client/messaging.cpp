#include "mail/client/messaging.h"

#include <gmime/gmime.h>

#include <mutex>

#include "platform/net/mime.h"

namespace mail {

std::unique_ptr<vcl::TStringList> TMessaging::DecodeLines(std::string_view message) {
  auto lines = std::make_unique<vcl::TStringList>();
  std::size_t at = 0;
  while (at < message.size()) {
    std::size_t end = message.find('\n', at);
    std::string_view line = message.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the end of the header
    lines->Add(net::DecodeHeaderWords(line));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return lines;
}

namespace {

void ForEachPart(GMimeObject* parent, GMimeObject* part, gpointer data) {
  (void)parent;
  if (!GMIME_IS_TEXT_PART(part)) return;
  // The text in UTF-8, converted from the part's charset (Latin-1 when it names none it knows).
  char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
  auto* out = static_cast<std::string*>(data);
  out->assign(text ? text : "");
  g_free(text);
}

}  // namespace

void TMessaging::DecodeTextPart(std::string_view message, std::string& text) {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
  text.clear();
  if (message.size() > net::TMimeReader::kDefaultLimit) return;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message.data(), message.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_object_unref(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  if (!msg) return;
  g_mime_message_foreach(msg, ForEachPart, &text);
  g_object_unref(msg);
}

}  // namespace mail
