#include "projfile/fxchain.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "audio/base/audevent.h"
#include "midi/midifxregistry.h"
#include "platform/com/guid.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"
#include "platform/mfc/exceptions.h"
#include "platform/win/registry.h"

// Class ids of effects of older releases of our own plug-ins.
const FxReplacement kMonoFxReplacements[] = {
    {{0x6C1D0A01, 0x3B2E, 0x4F10, {0x9A, 0x31, 0x00, 0x10, 0x4B, 0x56, 0x4D, 0x01}},
     {0x6C1D0A81, 0x3B2E, 0x4F10, {0x9A, 0x31, 0x00, 0x10, 0x4B, 0x56, 0x53, 0x01}}},  // mono reverb
    {{0x6C1D0A02, 0x3B2E, 0x4F10, {0x9A, 0x31, 0x00, 0x10, 0x4B, 0x56, 0x4D, 0x02}},
     {0x6C1D0A82, 0x3B2E, 0x4F10, {0x9A, 0x31, 0x00, 0x10, 0x4B, 0x56, 0x53, 0x02}}},  // mono delay
    {{0x6C1D0A03, 0x3B2E, 0x4F10, {0x9A, 0x31, 0x00, 0x10, 0x4B, 0x56, 0x4D, 0x03}}, GUID_NULL},  // mono flanger
};
const int kMonoFxReplacementCount = sizeof kMonoFxReplacements / sizeof kMonoFxReplacements[0];

const FxReplacement kRenamedFxReplacements[] = {
    {{0x6C1D0B01, 0x3B2E, 0x4F10, {0x9A, 0x31, 0x00, 0x10, 0x4B, 0x56, 0x52, 0x01}},
     {0x6C1D0B81, 0x3B2E, 0x4F10, {0x9A, 0x31, 0x00, 0x10, 0x4B, 0x56, 0x4E, 0x01}}},  // chorus, renamed
    {{0x6C1D0B02, 0x3B2E, 0x4F10, {0x9A, 0x31, 0x00, 0x10, 0x4B, 0x56, 0x52, 0x02}}, GUID_NULL},  // withdrawn
};
const int kRenamedFxReplacementCount = sizeof kRenamedFxReplacements / sizeof kRenamedFxReplacements[0];

const FxReplacement kExtraFxReplacement = {
    {0x6C1D0C01, 0x3B2E, 0x4F10, {0x9A, 0x31, 0x00, 0x10, 0x4B, 0x56, 0x58, 0x01}},
    {0x6C1D0C81, 0x3B2E, 0x4F10, {0x9A, 0x31, 0x00, 0x10, 0x4B, 0x56, 0x58, 0x81}}};

namespace kv::projfile {
namespace {

class RegistryKeyEffects final : public IAudioEffectRegistry {
 public:
  bool IsRegisteredAudioEffect(const GUID& clsid) override {
    const std::string key = "KorvantaPlugIns\\" + kv::GuidToString(clsid);
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
  }
};

RegistryKeyEffects g_registryKeyEffects;
std::atomic<IAudioEffectRegistry*> g_effectRegistry{nullptr};

}  // namespace

void SetAudioEffectRegistry(IAudioEffectRegistry* registry) { g_effectRegistry.store(registry); }

bool IsRegisteredAudioEffect(const GUID& clsid) {
  IAudioEffectRegistry* registry = g_effectRegistry.load();
  return (registry != nullptr ? *registry : static_cast<IAudioEffectRegistry&>(g_registryKeyEffects))
      .IsRegisteredAudioEffect(clsid);
}

bool IsRegisteredMidiEffect(const GUID& clsid) { return kv::midi::IsRegisteredMidiEffectClass(clsid); }

}  // namespace kv::projfile

namespace {

constexpr int kStatusOk = 21;
constexpr int kStatusCannotRead = 4;
constexpr int kStatusFxMissing = 14;
constexpr int kStatusFxReplaced = 16;
constexpr int kStatusFxNotRestored = 18;
constexpr int kStatusFxLimit = 19;
constexpr UINT kShortSize = 152;
constexpr UINT kKind1Size = 160;
constexpr UINT kKind2Size = 176;

void PutU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t GetU32(const unsigned char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

// A GUID's stored 16 bytes: Data1, Data2, Data3 little-endian, then Data4.
void PutGuid(unsigned char* p, const GUID& g) {
  PutU32(p, g.Data1);
  p[4] = static_cast<unsigned char>(g.Data2);
  p[5] = static_cast<unsigned char>(g.Data2 >> 8);
  p[6] = static_cast<unsigned char>(g.Data3);
  p[7] = static_cast<unsigned char>(g.Data3 >> 8);
  std::memcpy(p + 8, g.Data4, 8);
}

GUID GetGuid(const unsigned char* p) {
  GUID g{};
  g.Data1 = GetU32(p);
  g.Data2 = static_cast<WORD>(p[4] | (p[5] << 8));
  g.Data3 = static_cast<WORD>(p[6] | (p[7] << 8));
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

// The description in the short form or the whole kind-2 form; the count of bytes.
UINT EncodeInfo(const FxInsertInfo& info, bool shortForm, unsigned char* out) {
  unsigned char* p = out;
  if (!shortForm) {
    PutU32(p, 2);
    p += 4;
  }
  PutGuid(p, info.clsid);
  p += 16;
  std::memcpy(p, info.name, sizeof info.name);
  p[sizeof info.name - 1] = 0;
  p += sizeof info.name;
  PutU32(p, static_cast<std::uint32_t>(info.flagA));
  PutU32(p + 4, static_cast<std::uint32_t>(info.flagB));
  p += 8;
  if (!shortForm) {
    PutU32(p, static_cast<std::uint32_t>(info.bypass));
    PutGuid(p + 4, info.instance);
    p += 20;
  }
  return static_cast<UINT>(p - out);
}

// Decodes a description whose class id starts at p (after any kind word); values: 2 or 3.
void DecodeInfo(const unsigned char* p, int values, bool secondGuid, FxInsertInfo* info) {
  info->clsid = GetGuid(p);
  std::memcpy(info->name, p + 16, sizeof info->name);
  info->name[sizeof info->name - 1] = '\0';
  const unsigned char* v = p + 16 + sizeof info->name;
  info->flagA = static_cast<std::int32_t>(GetU32(v));
  info->flagB = static_cast<std::int32_t>(GetU32(v + 4));
  if (values > 2) info->bypass = static_cast<std::int32_t>(GetU32(v + 8));
  if (secondGuid) info->instance = GetGuid(v + 12);
}

bool ReadExact(CFile* file, void* data, UINT count) { return file->Read(data, count) == count; }

ULONGLONG Remaining(CFile* file) {
  const ULONGLONG length = file->GetLength();
  const ULONGLONG position = file->GetPosition();
  return length > position ? length - position : 0;
}

const FxReplacement* Find(const FxReplacement* table, int count, const GUID& clsid) {
  for (int i = 0; i < count; ++i) {
    if (table[i].oldClass == clsid) return &table[i];
  }
  return nullptr;
}

// Saves an effect's state into a memory stream and writes its size and bytes; false on failure.
bool WriteState(CFile* file, IUnknown* effect) {
  IPersistStream* persist = nullptr;
  if (effect == nullptr ||
      FAILED(effect->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || persist == nullptr) {
    unsigned char zero[4] = {};
    file->Write(zero, 4);
    return true;
  }
  IStream* stream = nullptr;
  bool ok = SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) && stream != nullptr &&
            SUCCEEDED(persist->Save(stream, TRUE));
  persist->Release();
  // The bytes the plug-in wrote, not the block's allocation.
  ULARGE_INTEGER end{};
  LARGE_INTEGER zero{};
  if (ok) ok = SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &end)) && end.QuadPart <= 0xFFFFFFFFu;
  HGLOBAL block = nullptr;
  if (ok) ok = SUCCEEDED(GetHGlobalFromStream(stream, &block));
  const auto size = static_cast<std::uint32_t>(end.QuadPart);
  const void* bytes = nullptr;
  if (ok && size > 0) {
    bytes = GlobalLock(block);
    ok = bytes != nullptr && GlobalSize(block) >= size;
  }
  if (ok) {
    try {
      unsigned char header[4];
      PutU32(header, size);
      file->Write(header, 4);
      if (size > 0) file->Write(bytes, size);
    } catch (...) {
      if (bytes != nullptr) GlobalUnlock(block);
      stream->Release();
      throw;
    }
  }
  if (bytes != nullptr) GlobalUnlock(block);
  if (stream != nullptr) stream->Release();
  return ok;
}

// Loads the effect from the state bytes; false when the block cannot be made or the load fails.
bool LoadState(CFile* file, UINT size, IPersistStream* persist) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) {
    file->Seek(size, CFile::current);
    return false;
  }
  bool ok = true;
  if (size > 0) {
    void* bytes = GlobalLock(block);
    ok = bytes != nullptr && file->Read(bytes, size) == size;
    GlobalUnlock(block);
  }
  if (!ok || persist == nullptr || size == 0) {
    GlobalFree(block);
    return ok;
  }
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || stream == nullptr) {
    GlobalFree(block);
    return false;
  }
  ok = SUCCEEDED(persist->Load(stream));
  stream->Release();
  return ok;
}

}  // namespace

int WriteEffectChain(CFile* file, IFxChain* chain, int shortForm) {
  if (file == nullptr) return 0;
  try {
    int count = chain != nullptr ? chain->GetCount() : 0;
    if (count < 0) count = 0;
    unsigned char buffer[kKind2Size];
    PutU32(buffer, static_cast<std::uint32_t>(count));
    file->Write(buffer, 4);
    for (int i = 0; i < count; ++i) {
      FxInsertInfo info;
      chain->GetEffectInfo(i, &info);
      file->Write(buffer, EncodeInfo(info, shortForm != 0, buffer));
      IUnknown* effect = nullptr;
      if (chain->GetEffect(i, &effect) == 0) effect = nullptr;
      const bool written = WriteState(file, effect);
      if (effect != nullptr) effect->Release();
      if (!written) return 0;
    }
  } catch (const CException&) {
    return 0;
  }
  return 1;
}

int ReadEffectChain(CFile* file, IFxChain* chain, int mode, int kindWords) {
  if (file == nullptr) return kStatusCannotRead;
  int status = kStatusOk;
  try {
    unsigned char buffer[kKind2Size];
    if (!ReadExact(file, buffer, 4)) return kStatusCannotRead;
    const std::uint32_t count = GetU32(buffer);
    // Every entry takes at least its state size (and without kind words a short description).
    const ULONGLONG smallest = 4 + (kindWords != 0 ? 0 : kShortSize);
    if (count > Remaining(file) / smallest) return kStatusCannotRead;
    int position = chain != nullptr ? chain->GetCount() : 0;

    for (std::uint32_t entry = 0; entry < count; ++entry) {
      FxInsertInfo info;
      if (kindWords != 0) {
        if (!ReadExact(file, buffer, 4)) return kStatusCannotRead;
        const std::uint32_t kind = GetU32(buffer);
        if (kind == 1 || kind == 2) {
          const UINT size = kind == 1 ? kKind1Size : kKind2Size;
          if (!ReadExact(file, buffer + 4, size - 4)) return kStatusCannotRead;
          info.version = static_cast<std::int32_t>(kind);
          DecodeInfo(buffer + 4, 3, kind == 2, &info);
        } else {
          file->Seek(-4, CFile::current);
        }
      } else {
        if (!ReadExact(file, buffer, kShortSize)) return kStatusCannotRead;
        DecodeInfo(buffer, 2, false, &info);
      }

      bool dropped = false;
      bool replaced = false;
      if (mode == kFxReplaceLoop) {
        if (const FxReplacement* r = Find(kMonoFxReplacements, kMonoFxReplacementCount, info.clsid)) {
          status = kStatusFxReplaced;
          replaced = true;
          dropped = r->successor == GUID_NULL;
          info.clsid = r->successor;
        }
      } else if (mode == kFxReplaceOther && info.clsid == kExtraFxReplacement.oldClass) {
        info.clsid = kExtraFxReplacement.successor;
      }
      if (mode != kFxReplaceNone && !replaced) {
        if (const FxReplacement* r = Find(kRenamedFxReplacements, kRenamedFxReplacementCount, info.clsid)) {
          dropped = r->successor == GUID_NULL;
          info.clsid = r->successor;
        }
      }

      if (!ReadExact(file, buffer, 4)) return kStatusCannotRead;
      const std::uint32_t stateSize = GetU32(buffer);
      if (stateSize > Remaining(file)) return kStatusCannotRead;

      if (dropped || chain == nullptr) {
        file->Seek(stateSize, CFile::current);
        continue;
      }
      // MIDI chains hold MIDI effects: those are known by their own key.
      if (!kv::projfile::IsRegisteredAudioEffect(info.clsid) && !kv::projfile::IsRegisteredMidiEffect(info.clsid)) {
        file->Seek(stateSize, CFile::current);
        status = kStatusFxMissing;
        continue;
      }
      AudGetLastError(nullptr, nullptr);
      const HRESULT inserted = chain->Insert(position, &info);
      if (FAILED(inserted)) {
        LONG detail = S_OK;
        AudGetLastError(nullptr, &detail);
        file->Seek(stateSize, CFile::current);
        status = detail == E_ACCESSDENIED || inserted == E_ACCESSDENIED ? kStatusFxLimit : kStatusFxMissing;
        continue;
      }
      IUnknown* effect = nullptr;
      if (chain->GetEffect(position, &effect) == 0) effect = nullptr;
      ++position;
      IPersistStream* persist = nullptr;
      if (effect != nullptr && !replaced &&
          FAILED(effect->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)))) {
        persist = nullptr;
      }
      if (!LoadState(file, stateSize, persist)) status = kStatusFxNotRestored;
      if (persist != nullptr) persist->Release();
      if (effect != nullptr) effect->Release();
    }
  } catch (const CException&) {
    return kStatusCannotRead;
  }
  return status;
}
