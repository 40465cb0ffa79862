// System-exclusive and MCI actions: message texts compiled into byte slots (with an optional
// checksum byte) that send and recognise messages, and command lines formatted with the value.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/event.h"
#include "panels/actions/action.h"
#include "panels/engine/expr.h"
#include "panels/engine/variable.h"
#include "panels/library/widget.h"

namespace {

constexpr char kChecksumPrefix[] = "Checksum_";
constexpr int kMciLineMax = 255;

bool IsChecksumNode(CDependent* node) {
  return node != nullptr && CAction::ParseChecksumName(node->GetName(), nullptr) != 0;
}

}  // namespace

int CAction::ParseChecksumName(const char* name, int* start) {
  if (name == nullptr) return 0;
  const std::size_t prefix = sizeof(kChecksumPrefix) - 1;
  for (std::size_t i = 0; i < prefix; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char p = kChecksumPrefix[i];
    if (p >= 'A' && p <= 'Z') p = static_cast<char>(p - 'A' + 'a');
    if (c != p) return 0;
  }
  const char* digits = name + prefix;
  if (*digits < '0' || *digits > '9') return 0;
  int value = 0;
  for (; *digits >= '0' && *digits <= '9'; ++digits) {
    if (value < 100000) value = value * 10 + (*digits - '0');
  }
  if (start) *start = value;
  return 1;
}

void CAction::CompileSysxText(CPanel* panel, const char* text) {
  ClearSlots();
  if (text == nullptr || panel == nullptr) return;
  // Item starts: identifiers and numbers at depth 0, and opening parentheses at depth 0.
  std::vector<int> starts;
  CExprScanner scanner(text);
  ExprToken token;
  int depth = 0;
  while (scanner.Peek(&token)) {
    const int at = scanner.GetOffset();
    if (token.code == '(') {
      if (depth == 0) starts.push_back(at);
      ++depth;
    } else if (token.code == ')') {
      --depth;
    } else if ((token.code == kTokIdent || token.code == kTokNumber) && depth == 0) {
      starts.push_back(at);
    }
    scanner.Next();
  }
  const int length = static_cast<int>(std::strlen(text));
  std::vector<std::int32_t> links;
  auto undo = [&] {
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
      CDependent* node = GetLink(*it);
      if (node == nullptr) continue;
      const bool shared = node->GetAliasVariable() != nullptr;
      Unlink(node);
      if (!shared) delete node;
    }
    links.clear();
  };
  std::string item;
  for (std::size_t i = 0; i < starts.size() && static_cast<int>(links.size()) < kMaxSlots; ++i) {
    const int end = i + 1 < starts.size() ? starts[i + 1] : length;
    item.assign(text + starts[i], text + end);
    CExpression* expression = nullptr;
    CExpression::Compile(panel, item.c_str(), &expression);
    if (expression != nullptr) {
      if (CVariable* variable = expression->GetAliasVariable()) {
        links.push_back(Link(variable, IsChecksumNode(variable) ? depNotifies : depMutual));
        delete expression;
      } else {
        links.push_back(Link(expression, depUses));
      }
    }
    if (GetExprError() || expression == nullptr) {
      undo();
      return;
    }
  }
  if (links.empty()) return;
  std::vector<BYTE> zeros(links.size(), 0);
  SetSlots(static_cast<int>(links.size()), links.data(), zeros.data(), zeros.data());
}

bool CAction::BuildSysxEvent(CEvent* event, std::int32_t* cursor) {
  std::int32_t start = cursor ? *cursor : 0;
  if (m_kind != 8 || m_slotCount > kMaxSysxBytes || event == nullptr || start < 0 || start > m_slotCount) {
    if (cursor) *cursor = 0;
    return false;
  }
  BYTE message[kMaxSysxBytes];
  int n = 0, checksumAt = -1, checksumStart = 0;
  std::int32_t next = 0;
  for (int i = start; i < m_slotCount; ++i) {
    BYTE byte = m_pSlotConstants[i];
    if (m_pSlotMasks[i] == 0) {
      CDependent* notified = GetNotifyLink(m_pSlotLinks[i]);
      int s = 0;
      if (notified != nullptr && ParseChecksumName(notified->GetName(), &s)) {
        byte = 0;
        checksumAt = n;
        checksumStart = s;
      } else if (CDependent* used = GetUsedLink(m_pSlotLinks[i])) {
        byte = static_cast<BYTE>(used->GetValue() & 0xFF);
      }
    }
    message[n++] = byte;
    if (byte == 0xF7 && i + 1 < m_slotCount) {
      next = i + 1;
      break;
    }
  }
  if (checksumAt >= 0) {
    unsigned sum = 0;
    for (int k = checksumStart; k < checksumAt; ++k) sum += message[k];
    message[checksumAt] = static_cast<BYTE>((0x80 - (sum & 0x7F)) & 0x7F);
  }
  event->SetKind(CEvent::kSysxData);
  event->SetSysxData(message, n);
  if (cursor) *cursor = next;
  return true;
}

bool CAction::MatchesSysx(const BYTE* bytes, int length) {
  if (m_kind != 8 || length != m_slotCount) return false;
  if (length > 0 && bytes == nullptr) return false;
  for (int i = 0; i < m_slotCount; ++i) {
    const BYTE byte = bytes[i];
    if (((byte ^ m_pSlotConstants[i]) & m_pSlotMasks[i]) != 0) return false;
    if (m_pSlotMasks[i] != 0) continue;
    if (GetNotifyLink(m_pSlotLinks[i]) != nullptr) continue;
    CDependent* used = GetUsedLink(m_pSlotLinks[i]);
    if (used != nullptr && !IsChecksumNode(used) && used->GetValue() != byte) return false;
  }
  return true;
}

void CAction::ApplySysx(const BYTE* bytes) {
  m_pending = 0;
  m_updating = 1;
  for (int i = 0; bytes != nullptr && i < m_slotCount; ++i) {
    if (m_pSlotMasks[i] != 0) continue;
    CDependent* variable = GetNotifyLink(m_pSlotLinks[i]);
    if (variable == nullptr) continue;
    variable->SetValue(bytes[i], 0, nullptr, 0);
    variable->MarkDirty();
  }
  Flush(m_pOwner, nullptr);
  m_pending = 0;
  m_updating = 0;
}

bool CAction::BuildMciEvent(CEvent* event, std::int32_t* cursor) {
  std::int32_t pos = cursor ? *cursor : 0;
  if (cursor) *cursor = 0;
  if (m_kind != 3 || m_pData1Text == nullptr || event == nullptr) return false;
  const int length = static_cast<int>(std::strlen(m_pData1Text));
  if (pos < 0 || pos > length) return false;
  CVariable* variable = m_pWidget ? m_pWidget->GetVariable() : nullptr;
  const std::int32_t v = variable ? variable->GetValue() : 0;
  char line[kMciLineMax + 1];
  while (pos < length) {
    int n = 0;
    bool full = false;
    while (pos < length && m_pData1Text[pos] != '\r' && m_pData1Text[pos] != '\n') {
      if (n == kMciLineMax) {
        full = true;
        break;
      }
      line[n++] = m_pData1Text[pos++];
    }
    line[n] = 0;
    if (full) pos = length;  // the rest of the text is not used
    if (n == 0) {
      ++pos;
      continue;
    }
    char command[kMciLineMax + 1];
    kv::panels::FormatMciLine(line, v, command, sizeof command);
    if (!kv::panels::IsAllowedMciLine(command)) continue;
    event->SetKind(CEvent::kMci);
    event->SetText(command);
    if (cursor) *cursor = pos < length ? pos : 0;
    return true;
  }
  return false;
}

namespace kv::panels {

void FormatMciLine(const char* line, std::int32_t value, char* out, int size) {
  if (out == nullptr || size <= 0) return;
  int n = 0;
  auto put = [&](char c) {
    if (n < size - 1) out[n++] = c;
  };
  for (const char* p = line ? line : ""; *p;) {
    if (*p != '%') {
      put(*p++);
      continue;
    }
    if (p[1] == '%') {
      put('%');
      p += 2;
      continue;
    }
    // %[flags][width](d|i) with one integer; anything else stays as written.
    const char* q = p + 1;
    char format[16];
    int s = 0;
    format[s++] = '%';
    while (*q == '-' || *q == '+' || *q == ' ' || *q == '0') {
      if (s < 8) format[s++] = *q;
      ++q;
    }
    int width = 0;
    while (*q >= '0' && *q <= '9') {
      if (width < 1000) width = width * 10 + (*q - '0');
      ++q;
    }
    if (*q != 'd' && *q != 'i') {
      put(*p++);
      continue;
    }
    if (width > 255) width = 255;
    s += std::snprintf(format + s, sizeof format - s, "%dd", width);
    char number[300];
    std::snprintf(number, sizeof number, format, static_cast<int>(value));
    for (const char* c = number; *c; ++c) put(*c);
    p = q + 1;
  }
  out[n] = 0;
}

bool IsAllowedMciLine(const char* line) {
  if (line == nullptr) return false;
  static const char* const kVerbs[] = {"open", "play", "stop", "close", "seek"};
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  char verb[8];
  int n = 0;
  while (*p && *p != ' ' && *p != '\t') {
    if (n == 7) return false;
    char c = *p++;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    verb[n++] = c;
  }
  verb[n] = 0;
  bool known = false;
  for (const char* v : kVerbs) known = known || std::strcmp(v, verb) == 0;
  if (!known) return false;
  while (*p == ' ' || *p == '\t') ++p;
  // The device alias: a plain name.
  int alias = 0;
  for (; *p && *p != ' ' && *p != '\t'; ++p, ++alias) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  if (alias == 0) return false;
  // The rest: words and numbers only, so no file path or device file is named.
  for (; *p; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ' ' ||
          c == '\t' || c == '-' || c == '.' || c == ':'))
      return false;
  }
  return true;
}

}  // namespace kv::panels
