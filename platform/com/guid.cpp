#include "platform/com/guid.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/com/taskmem.h"

namespace {

constexpr int kGuidChars = 38;

// Offsets of each byte's two hex digits in the text form, in the order Data1..Data4.
constexpr int kDigitPos[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};

template <class Char>
int HexValue(Char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void GuidBytes(const GUID& g, std::uint8_t out[16]) {
  out[0] = static_cast<std::uint8_t>(g.Data1 >> 24);
  out[1] = static_cast<std::uint8_t>(g.Data1 >> 16);
  out[2] = static_cast<std::uint8_t>(g.Data1 >> 8);
  out[3] = static_cast<std::uint8_t>(g.Data1);
  out[4] = static_cast<std::uint8_t>(g.Data2 >> 8);
  out[5] = static_cast<std::uint8_t>(g.Data2);
  out[6] = static_cast<std::uint8_t>(g.Data3 >> 8);
  out[7] = static_cast<std::uint8_t>(g.Data3);
  std::memcpy(out + 8, g.Data4, 8);
}

template <class Char>
void Format(const GUID& g, Char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  std::uint8_t b[16];
  GuidBytes(g, b);
  for (int i = 0; i < kGuidChars; ++i) out[i] = '-';
  out[0] = '{';
  out[kGuidChars - 1] = '}';
  for (int i = 0; i < 16; ++i) {
    out[kDigitPos[i]] = static_cast<Char>(kHex[b[i] >> 4]);
    out[kDigitPos[i] + 1] = static_cast<Char>(kHex[b[i] & 15]);
  }
}

template <class Char>
bool Parse(const Char* text, std::size_t len, GUID* out) {
  if (len != kGuidChars || text[0] != '{' || text[kGuidChars - 1] != '}') return false;
  for (int dash : {9, 14, 19, 24})
    if (text[dash] != '-') return false;
  std::uint8_t b[16];
  for (int i = 0; i < 16; ++i) {
    int hi = HexValue(text[kDigitPos[i]]);
    int lo = HexValue(text[kDigitPos[i] + 1]);
    if (hi < 0 || lo < 0) return false;
    b[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  out->Data1 = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
               static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  out->Data2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
  out->Data3 = static_cast<std::uint16_t>(b[6] << 8 | b[7]);
  std::memcpy(out->Data4, b + 8, 8);
  return true;
}

std::size_t BoundedLen(LPCOLESTR s) {
  // Nothing longer than the text form can be valid; stop counting there.
  std::size_t n = 0;
  while (n <= kGuidChars && s[n] != 0) ++n;
  return n;
}

}  // namespace

namespace {

// Counts forks: a child must not hand out the bytes its parent's pools still hold.
std::atomic<unsigned> g_forks{0};

// Kernel random bytes fetched a page at a time: one system call for 256 GUIDs, as a project
// makes thousands of objects at once.
struct RandomPool {
  std::uint8_t bytes[4096];
  std::size_t next = sizeof bytes;
  unsigned forks = 0;

  bool Take(std::uint8_t* out, std::size_t n) {
    const unsigned now = g_forks.load(std::memory_order_relaxed);
    if (forks != now) next = sizeof bytes, forks = now;
    if (sizeof bytes - next < n) {
      std::size_t got = 0;
      while (got < sizeof bytes) {
        const ssize_t r = getrandom(bytes + got, sizeof bytes - got, 0);
        if (r < 0) {
          if (errno == EINTR) continue;
          return false;
        }
        got += static_cast<std::size_t>(r);
      }
      next = 0;
    }
    std::memcpy(out, bytes + next, n);
    // Bytes once handed out are not kept.
    std::memset(bytes + next, 0, n);
    next += n;
    return true;
  }
};

bool RandomBytes(std::uint8_t* out, std::size_t n) {
  static const int registered = pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); });
  (void)registered;
  thread_local RandomPool pool;
  return pool.Take(out, n);
}

}  // namespace

HRESULT CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return E_INVALIDARG;
  std::uint8_t bytes[16];
  if (!RandomBytes(bytes, sizeof bytes)) return E_FAIL;
  std::memcpy(guid, bytes, sizeof bytes);
  guid->Data3 = static_cast<std::uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);
  guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buf, int cchMax) {
  if (buf == nullptr || cchMax < kGuidChars + 1) return 0;
  Format(guid, buf);
  buf[kGuidChars] = 0;
  return kGuidChars + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (text == nullptr) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(OLECHAR)));
  if (*text == nullptr) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, *text, kGuidChars + 1);
  return S_OK;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (clsid == nullptr) return E_INVALIDARG;
  if (text == nullptr) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  return Parse(text, BoundedLen(text), clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (iid == nullptr) return E_INVALIDARG;
  if (text == nullptr) {
    *iid = GUID_NULL;
    return S_OK;
  }
  return Parse(text, BoundedLen(text), iid) ? S_OK : E_INVALIDARG;
}

namespace kv {

std::string GuidToString(const GUID& guid) {
  std::string s(kGuidChars, '-');
  Format(guid, s.data());
  return s;
}

bool GuidFromString(std::string_view text, GUID* guid) {
  if (guid == nullptr) return false;
  return Parse(text.data(), text.size(), guid);
}

}  // namespace kv
