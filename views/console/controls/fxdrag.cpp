#include "views/console/controls/fxdrag.h"

#include <cstring>
#include <map>
#include <mutex>

#include "app/document/korvantadoc.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"
#include "platform/ui/afxole.h"
#include "platform/ui/dlgapi.h"

namespace kv::console {

namespace {

struct HandleTable {
  std::mutex lock;
  struct Entry {
    DragTokenKind kind = DragTokenKind::kFxChain;
    void* object = nullptr;
    ChainLocator locate;
  };
  std::map<std::uint32_t, Entry> chains;
  std::uint32_t next = 1;
};
HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// The effect's settings through IPersistStream; empty when it keeps none.
std::vector<unsigned char> SaveSettings(IFxChain* chain, int index) {
  std::vector<unsigned char> bytes;
  IUnknown* effect = nullptr;
  if (!chain->GetEffect(index, &effect) || effect == nullptr) return bytes;
  IPersistStream* persist = nullptr;
  if (SUCCEEDED(effect->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) && persist != nullptr) {
    IStream* stream = nullptr;
    if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) {
      HGLOBAL block = nullptr;
      if (SUCCEEDED(persist->Save(stream, FALSE)) && SUCCEEDED(GetHGlobalFromStream(stream, &block))) {
        const SIZE_T size = GlobalSize(block);
        if (const auto* data = static_cast<const unsigned char*>(GlobalLock(block))) {
          bytes.assign(data, data + size);
          GlobalUnlock(block);
        }
      }
      stream->Release();
    }
    persist->Release();
  }
  effect->Release();
  return bytes;
}

void LoadSettings(IFxChain* chain, int index, const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return;
  IUnknown* effect = nullptr;
  if (!chain->GetEffect(index, &effect) || effect == nullptr) return;
  IPersistStream* persist = nullptr;
  if (SUCCEEDED(effect->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) && persist != nullptr) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (auto* data = static_cast<unsigned char*>(GlobalLock(block))) {
      std::memcpy(data, bytes.data(), bytes.size());
      GlobalUnlock(block);
      IStream* stream = nullptr;
      if (SUCCEEDED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        block = nullptr;
        persist->Load(stream);
        stream->Release();
      }
    }
    if (block != nullptr) GlobalFree(block);
    persist->Release();
  }
  effect->Release();
}

}  // namespace

void PutLE32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t GetLE32(const unsigned char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}
void PutGuidLE(unsigned char* p, const GUID& g) {
  PutLE32(p, g.Data1);
  p[4] = static_cast<unsigned char>(g.Data2), p[5] = static_cast<unsigned char>(g.Data2 >> 8);
  p[6] = static_cast<unsigned char>(g.Data3), p[7] = static_cast<unsigned char>(g.Data3 >> 8);
  std::memcpy(p + 8, g.Data4, 8);
}
GUID GetGuidLE(const unsigned char* p) {
  GUID g{};
  g.Data1 = GetLE32(p);
  g.Data2 = static_cast<unsigned short>(p[4] | (p[5] << 8));
  g.Data3 = static_cast<unsigned short>(p[6] | (p[7] << 8));
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

BOOL ReadFxInfoBlock(COleDataObject* data, std::vector<unsigned char>* bytes) {
  if (data == nullptr || !data->IsDataAvailable(FxInfoFormat())) return FALSE;
  HGLOBAL block = data->GetGlobalData(FxInfoFormat());
  if (block == nullptr) return FALSE;
  const SIZE_T size = GlobalSize(block);
  if (const auto* p = static_cast<const unsigned char*>(GlobalLock(block))) {
    bytes->assign(p, p + size);
    GlobalUnlock(block);
  }
  GlobalFree(block);
  return TRUE;
}

WORD FxInfoFormat() {
  static const WORD format = static_cast<WORD>(RegisterClipboardFormat("FXINFO"));
  return format;
}

void EncodeFxDrag(const FxDrag& drag, unsigned char out[kFxDragSize]) {
  std::memset(out, 0, kFxDragSize);
  PutLE32(out, static_cast<std::uint32_t>(drag.index));
  PutLE32(out + 4, drag.handle);
  unsigned char* info = out + kFxDragInfoOffset;
  PutLE32(info, static_cast<std::uint32_t>(drag.info.version));
  PutGuidLE(info + 4, drag.info.clsid);
  std::memcpy(info + 20, drag.info.name, sizeof drag.info.name);
  info[20 + sizeof drag.info.name - 1] = 0;
  PutLE32(info + 148, static_cast<std::uint32_t>(drag.info.flagA));
  PutLE32(info + 152, static_cast<std::uint32_t>(drag.info.flagB));
  PutLE32(info + 156, static_cast<std::uint32_t>(drag.info.bypass));
  PutGuidLE(info + 160, drag.info.instance);
}

BOOL DecodeFxDrag(const void* bytes, std::size_t size, FxDrag* out) {
  if (bytes == nullptr || out == nullptr || size != kFxDragSize) return FALSE;
  const auto* p = static_cast<const unsigned char*>(bytes);
  FxDrag drag;
  drag.index = static_cast<std::int32_t>(GetLE32(p));
  drag.handle = GetLE32(p + 4);
  const unsigned char* info = p + kFxDragInfoOffset;
  drag.info.version = static_cast<std::int32_t>(GetLE32(info));
  drag.info.clsid = GetGuidLE(info + 4);
  std::memcpy(drag.info.name, info + 20, sizeof drag.info.name);
  drag.info.name[sizeof drag.info.name - 1] = 0;
  drag.info.flagA = static_cast<std::int32_t>(GetLE32(info + 148));
  drag.info.flagB = static_cast<std::int32_t>(GetLE32(info + 152));
  drag.info.bypass = static_cast<std::int32_t>(GetLE32(info + 156));
  drag.info.instance = GetGuidLE(info + 160);
  *out = drag;
  return TRUE;
}

std::uint32_t AddDragToken(DragTokenKind kind, void* object) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.lock);
  const std::uint32_t handle = table.next++;
  if (table.next == 0) table.next = 1;
  table.chains[handle].kind = kind;
  table.chains[handle].object = object;
  return handle;
}

void RemoveDragToken(std::uint32_t token) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.lock);
  table.chains.erase(token);
}

void* ObjectFromDragToken(std::uint32_t token, DragTokenKind kind) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.lock);
  auto it = table.chains.find(token);
  return it != table.chains.end() && it->second.kind == kind ? it->second.object : nullptr;
}

std::uint32_t AddChainHandle(IFxChain* chain) { return AddDragToken(DragTokenKind::kFxChain, chain); }

void SetChainHandle(std::uint32_t handle, IFxChain* chain) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.lock);
  auto it = table.chains.find(handle);
  if (it != table.chains.end() && it->second.kind == DragTokenKind::kFxChain) it->second.object = chain;
}

void SetChainLocator(std::uint32_t handle, ChainLocator locate) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.lock);
  auto it = table.chains.find(handle);
  if (it != table.chains.end()) it->second.locate = std::move(locate);
}

ChainLocator LocatorFromHandle(std::uint32_t handle) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.lock);
  auto it = table.chains.find(handle);
  if (it == table.chains.end() || it->second.kind != DragTokenKind::kFxChain) return {};
  if (it->second.locate) return it->second.locate;
  // Without a way of its own, the chain is found while its bin lives.
  return [handle] { return ChainFromHandle(handle); };
}

void RemoveChainHandle(std::uint32_t handle) { RemoveDragToken(handle); }

IFxChain* ChainFromHandle(std::uint32_t handle) {
  return static_cast<IFxChain*>(ObjectFromDragToken(handle, DragTokenKind::kFxChain));
}

BOOL ResolveFxDrag(const void* bytes, std::size_t size, FxDrag* out, IFxChain** chain) {
  FxDrag drag;
  if (!DecodeFxDrag(bytes, size, &drag)) return FALSE;
  IFxChain* source = ChainFromHandle(drag.handle);
  if (source == nullptr || drag.index < 0 || drag.index >= source->GetCount()) return FALSE;
  if (out != nullptr) *out = drag;
  if (chain != nullptr) *chain = source;
  return TRUE;
}

bool FxSlotState::operator==(const FxSlotState& other) const {
  return info.clsid == other.info.clsid && info.instance == other.info.instance &&
         std::strncmp(info.name, other.info.name, sizeof info.name) == 0 && bypassed == other.bypassed &&
         settings == other.settings;
}

BOOL ReadChainState(IFxChain* chain, FxChainState* out) {
  if (chain == nullptr || out == nullptr) return FALSE;
  FxChainState state;
  const int count = chain->GetCount();
  for (int i = 0; i < count; ++i) {
    FxSlotState slot;
    if (!chain->GetEffectInfo(i, &slot.info)) return FALSE;
    chain->GetEffectBypass(i, &slot.bypassed);
    slot.settings = SaveSettings(chain, i);
    state.push_back(std::move(slot));
  }
  *out = std::move(state);
  return TRUE;
}

BOOL WriteChainState(IFxChain* chain, const FxChainState& state) {
  if (chain == nullptr) return FALSE;
  FxChainState now;
  if (ReadChainState(chain, &now) && now == state) return TRUE;
  for (int i = chain->GetCount() - 1; i >= 0; --i) chain->Remove(i);
  BOOL whole = TRUE;
  for (const FxSlotState& slot : state) {
    FxInfo info = slot.info;
    const int at = chain->GetCount();
    if (FAILED(chain->Insert(at, &info))) {
      whole = FALSE;
      continue;
    }
    LoadSettings(chain, at, slot.settings);
    if (slot.bypassed) chain->SetEffectBypass(at, TRUE);
  }
  return whole;
}

CFxChainAction::CFxChainAction(CKorvantaDoc* doc, std::string name, std::vector<Side> sides)
    : m_pDoc(doc), m_name(std::move(name)), m_sides(std::move(sides)) {
  m_state = kDone;
}

BOOL CFxChainAction::Apply(bool after, State state) {
  BOOL whole = TRUE;
  for (Side& side : m_sides) {
    IFxChain* chain = side.locate ? side.locate() : nullptr;
    if (chain == nullptr || !WriteChainState(chain, after ? side.after : side.before)) whole = FALSE;
  }
  if (m_pDoc != nullptr) {
    m_pDoc->SetModifiedFlag(TRUE);
    m_pDoc->NotifyViews(nullptr, 22, static_cast<LONG>(-1));
    m_pDoc->NotifyViews(nullptr, 7, static_cast<LONG>(-1));
  }
  if (!whole) return FALSE;
  m_state = state;
  return TRUE;
}

}  // namespace kv::console
