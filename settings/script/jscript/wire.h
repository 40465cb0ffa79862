// The messages between the script host's JScript engine and its child process kvjscript.
//
// A message is a header line "<tag> <length>\n" and <length> bytes of fields, each field
// "<length>:<bytes>". Values are fields whose first byte gives the kind: 'u' undefined, 'b' a
// boolean ("b0"/"b1"), 'n' a number in text, 's' a UTF-8 string, 'f' a member that is a method.
//
// Host to child: 'S' [script] compile; 'R' run; 'V' [value] or 'X' [message] answers a call.
// Child to host: 'K' compiled; 'E' [line, message] a compile or run-time error; 'D' done;
// 'G' [name] read, 'P' [name, value] write, 'M' [name, values...] call a member of "Application".
//
// Both sides bound every length before reading it; nothing of the other side is trusted.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kv::jscript {

constexpr std::size_t kMaxMessage = 4u << 20;

struct Message {
  char tag = 0;
  std::vector<std::string> fields;
};

inline std::string Encode(const Message& m) {
  std::string body;
  for (const std::string& f : m.fields) body += std::to_string(f.size()) + ":" + f;
  return std::string(1, m.tag) + " " + std::to_string(body.size()) + "\n" + body;
}

// Splits a body into fields; false for a damaged body.
inline bool DecodeFields(const std::string& body, std::vector<std::string>* out) {
  out->clear();
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t n = 0, digits = 0;
    while (at < body.size() && body[at] >= '0' && body[at] <= '9' && digits < 8) {
      n = n * 10 + static_cast<std::size_t>(body[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || at >= body.size() || body[at] != ':') return false;
    ++at;
    if (n > body.size() - at) return false;
    out->push_back(body.substr(at, n));
    at += n;
  }
  return true;
}

// Reads one message from a stream: false at the end or for damage.
inline bool ReadMessage(std::FILE* in, Message* m) {
  char header[32];
  if (std::fgets(header, sizeof header, in) == nullptr) return false;
  if (header[0] == 0 || header[1] != ' ') return false;
  char* end = nullptr;
  const unsigned long n = std::strtoul(header + 2, &end, 10);
  if (end == header + 2 || *end != '\n' || n > kMaxMessage) return false;
  std::string body(n, '\0');
  if (n > 0 && std::fread(body.data(), 1, n, in) != n) return false;
  m->tag = header[0];
  return DecodeFields(body, &m->fields);
}

}  // namespace kv::jscript
