#include "panels/library/panelstring.h"

#include <cstring>
#include <vector>

#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"

// The two halves of each byte exchanged.
BYTE ScramblePanelByte(BYTE byte) { return static_cast<BYTE>((byte << 4) | (byte >> 4)); }

void WritePanelInt(CFile* file, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                         static_cast<BYTE>(v >> 24)};
  file->Write(bytes, 4);
}

void EncodePanelGuid(BYTE* out, const GUID& guid) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(guid.Data1 >> (8 * i));
  out[4] = static_cast<BYTE>(guid.Data2);
  out[5] = static_cast<BYTE>(guid.Data2 >> 8);
  out[6] = static_cast<BYTE>(guid.Data3);
  out[7] = static_cast<BYTE>(guid.Data3 >> 8);
  std::memcpy(out + 8, guid.Data4, 8);
}

GUID DecodePanelGuid(const BYTE* in) {
  GUID guid{};
  guid.Data1 = in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
  guid.Data2 = static_cast<WORD>(in[4] | (in[5] << 8));
  guid.Data3 = static_cast<WORD>(in[6] | (in[7] << 8));
  std::memcpy(guid.Data4, in + 8, 8);
  return guid;
}

void WritePanelGuid(CFile* file, const GUID& guid) {
  BYTE bytes[16];
  EncodePanelGuid(bytes, guid);
  file->Write(bytes, 16);
}

BOOL WritePanelString(CFile* file, const char* text) {
  const std::size_t n = text ? std::strlen(text) : 0;
  try {
    WritePanelInt(file, static_cast<std::int32_t>(n));
    if (n == 0) return TRUE;
    std::vector<BYTE> copy(n);
    for (std::size_t i = 0; i < n; ++i) copy[i] = ScramblePanelByte(static_cast<BYTE>(text[i]));
    file->Write(copy.data(), static_cast<UINT>(n));
  } catch (const CException&) {
    return FALSE;
  }
  return TRUE;
}

bool ReadPanelBytes(CFile* file, void* buffer, std::uint64_t n, std::uint64_t* budget) {
  if (n > *budget) return false;
  if (n == 0) return true;
  if (file->Read(buffer, static_cast<UINT>(n)) != n) return false;
  *budget -= n;
  return true;
}

bool ReadPanelInt(CFile* file, std::int32_t* value, std::uint64_t* budget) {
  BYTE b[4];
  if (!ReadPanelBytes(file, b, 4, budget)) return false;
  *value = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  return true;
}

bool ReadPanelString(CFile* file, bool unscramble, std::string* out, std::uint64_t* budget) {
  std::int32_t n = 0;
  if (!ReadPanelInt(file, &n, budget)) return false;
  // The count is checked against the enclosing record and the file before anything is allocated.
  if (n < 0 || static_cast<std::uint64_t>(n) > *budget) return false;
  const ULONGLONG length = file->GetLength(), position = file->GetPosition();
  if (position > length || static_cast<ULONGLONG>(n) > length - position) return false;
  out->assign(static_cast<std::size_t>(n), '\0');
  if (!ReadPanelBytes(file, out->data(), static_cast<std::uint64_t>(n), budget)) return false;
  if (unscramble)
    for (char& c : *out) c = static_cast<char>(ScramblePanelByte(static_cast<BYTE>(c)));
  return true;
}
