// Older projects keep the console's control groups as a named block of the sequence; opening
// such a project turns each stored group into a gang of the automation document.
#include <cstring>
#include <optional>

#include "app/document/korvantadoc.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "base/kvcomptr.h"
#include "core/seq.h"
#include "core/seqbag.h"

namespace {

KV_GUID(kTrackContainer, 0xB7BDD963, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kAuxContainer, 0xB7BDD964, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kMainContainer, 0xB7BDD965, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kChannelContainer, 0x20129444, 0x5842, 0x4BA8, 0xAF, 0x37, 0x9C, 0xBC, 0x07, 0xC3, 0x23, 0x92);
KV_GUID(kBusContainer, 0x449E2274, 0xA538, 0x41D9, 0xBF, 0xF2, 0x13, 0xBF, 0xA6, 0x42, 0xF5, 0x58);

KV_GUID(kSendGain, 0x934C883C, 0x1D13, 0x11D4, 0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kSendPan, 0xE86E49D7, 0x898C, 0x462F, 0x98, 0x80, 0x66, 0xDB, 0xD3, 0x95, 0xA0, 0xAD);
KV_GUID(kController, 0xB7BDD95B, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kInputTrim, 0xD9549631, 0x7A75, 0x4C7A, 0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F);
KV_GUID(kMute, 0xB7BDD952, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kGain, 0xB7BDD94F, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kPan, 0xB7BDD950, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kWidth, 0x76AC3E33, 0x1AFA, 0x454B, 0xB3, 0x17, 0xF8, 0xCB, 0xC7, 0xDB, 0xA1, 0x7F);
KV_GUID(kAuxReturnGain, 0xF2E61C62, 0x284F, 0x11D4, 0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kAuxReturnPan, 0xF70B12D4, 0x284F, 0x11D4, 0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParam1204, 0x0220D78D, 0x8256, 0x4502, 0x83, 0x66, 0x91, 0x73, 0x4E, 0x75, 0xFC, 0x3F);
KV_GUID(kParam1212, 0xE1B532A8, 0x5AB9, 0x47D5, 0x8C, 0xD8, 0x53, 0x9F, 0x68, 0x88, 0xF3, 0xD6);
KV_GUID(kParam1213, 0x9325E6AD, 0x17D7, 0x4CD1, 0x90, 0x13, 0x69, 0xD3, 0x41, 0x95, 0x08, 0x60);
KV_GUID(kParam1214, 0xE7C35994, 0x2A89, 0x11D4, 0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParam1216, 0xEBE055F2, 0x439C, 0x42C2, 0x9A, 0x9F, 0x32, 0xF0, 0x0F, 0xE4, 0x9A, 0x0C);

struct ParamChoice {
  HRESULT result = S_OK;  // S_FALSE (no parameter) or E_UNEXPECTED (no such pairing)
  GUID type{};
  ULONG number = static_cast<ULONG>(-1);
};

ParamChoice Param(const GUID& type, ULONG number = static_cast<ULONG>(-1)) { return {S_OK, type, number}; }

// The parameter of a stored control of a strip kind.
ParamChoice ParamOfControl(int control, int kind) {
  auto in = [kind](std::initializer_list<int> kinds) {
    for (int k : kinds) {
      if (k == kind) return true;
    }
    return false;
  };
  const ParamChoice none{S_FALSE};
  if (control >= 503 && control <= 518 && kind == 1) return Param(kSendGain, static_cast<ULONG>(control - 503));
  if (control >= 519 && control <= 534 && kind == 1) return Param(kSendPan, static_cast<ULONG>(control - 519));
  switch (control) {
    case 537:
      if (kind == 0) return Param(kController, 93);
      break;
    case 538:
      if (kind == 0) return Param(kController, 91);
      break;
    case 539:
      if (in({0, 1, 5, 6})) return Param(kInputTrim);
      break;
    case 540:
      return Param(kMute);
    case 541:
      if (kind == 0) return Param(kController, 7);
      if (in({1, 5, 6})) return Param(kGain);
      if (kind == 4) return none;
      break;
    case 542:
      if (kind == 6) return Param(kPan);
      if (kind == 4) return none;
      break;
    case 543:
      if (kind == 0) return Param(kController, 10);
      if (in({1, 5})) return Param(kPan);
      if (kind == 4) return Param(kGain);
      break;
    case 545:
      if (in({5, 6})) return Param(kWidth);
      break;
    case 600:
      if (kind == 3) return Param(kAuxReturnGain);
      break;
    case 700:
      if (kind == 3) return Param(kGain);
      break;
    case 800:
      if (kind == 3) return Param(kAuxReturnPan);
      break;
    case 900:
      if (kind == 3) return Param(kPan);
      break;
    case 1100:
      return none;
    case 1204:
      return Param(kParam1204);
    case 1212:
      return Param(kParam1212);
    case 1213:
      return Param(kParam1213);
    case 1214:
      return Param(kParam1214);
    case 1215:
      return Param(kSendGain);
    case 1216:
      return Param(kParam1216);
    default:
      break;
  }
  return ParamChoice{E_UNEXPECTED};
}

int (*&VirtualMainsProvider())() {
  static int (*provider)() = nullptr;
  return provider;
}

// Little-endian fields of the block.
class BlockReader {
 public:
  BlockReader(const BYTE* data, std::uint32_t size) : m_data(data), m_size(size) {}
  bool Skip(std::uint32_t count) {
    if (m_size - m_offset < count) return false;
    m_offset += count;
    return true;
  }
  std::optional<std::uint32_t> Word() {
    if (m_size - m_offset < 4) return std::nullopt;
    const BYTE* p = m_data + m_offset;
    m_offset += 4;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  std::optional<float> Float() {
    auto word = Word();
    if (!word) return std::nullopt;
    float value = 0;
    std::memcpy(&value, &*word, sizeof value);
    return value;
  }

 private:
  const BYTE* m_data;
  std::uint32_t m_size;
  std::uint32_t m_offset = 0;
};

}  // namespace

void CKorvantaDoc::SetVirtualMainCountProvider(int (*provider)()) { VirtualMainsProvider() = provider; }

HRESULT CKorvantaDoc::FindLegacyControlGroup(int kind, int control, int strip, IParamConnectionGroups* groups,
                                             IParamConnectionGroup** out) {
  if (groups == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (kind == 2) kind = 3;
  if (kind < 0 || kind > 6) return E_FAIL;
  GUID container{};
  CSeq* seq = GetSeq();
  switch (kind) {
    case 0:
      container = kTrackContainer;
      break;
    case 1:
      container = kTrackContainer;
      if (seq == nullptr || seq->GetTrack(strip) == nullptr) return E_UNEXPECTED;
      break;
    case 3: {
      container = kAuxContainer;
      // The loop comes with a reference; its chain does not.
      IFxLoop* loop = nullptr;
      const BOOL found = seq != nullptr && seq->GetFxLoop(strip, &loop, nullptr, 0);
      if (loop != nullptr) reinterpret_cast<IUnknown*>(loop)->Release();  // IFxLoop is an IUnknown
      if (!found) return E_UNEXPECTED;
      break;
    }
    case 4: {
      container = kMainContainer;
      const int mains = VirtualMainsProvider() != nullptr ? VirtualMainsProvider()() : 0;
      if (strip >= mains) return S_FALSE;
      break;
    }
    case 5:
      container = kChannelContainer;
      break;
    default:
      container = kBusContainer;
      break;
  }
  ParamChoice param = ParamOfControl(control, kind);
  if (param.result != S_OK) return param.result;
  GUID none{};
  GUID typeId{};
  GUID containerGuid{};
  GUID category{};
  GUID categoryClass{};
  IEnumParamConnectionGroups* found = nullptr;
  ULONG count = 0;
  HRESULT hr = groups->FindByAttribute(&typeId, &container, strip, &containerGuid, &category, &categoryClass,
                                       &param.type, param.number, nullptr, &found, &count);
  (void)none;
  KVComPtr<IEnumParamConnectionGroups> walk;
  walk.Attach(found);
  if (FAILED(hr) || count == 0 || walk.Get() == nullptr) return hr;
  ULONG fetched = 0;
  hr = walk->Next(1, out, &fetched);
  if (fetched != 1) *out = nullptr;
  return hr;
}

HRESULT CKorvantaDoc::ConvertConsoleGroups(IUnknown* automation, const char* blockName) {
  if (automation == nullptr) return E_POINTER;
  CSeq* seq = GetSeq();
  const char* name = blockName != nullptr ? blockName : "Console View Groups";
  CSeqBag* bag = nullptr;
  if (seq == nullptr || !seq->m_bags.Find(name, &bag) || bag == nullptr) return S_FALSE;

  KVComPtr<IParamConnectionGroups> groups;
  KVComPtr<IParamGangs> gangs;
  void* raw = nullptr;
  HRESULT hr = automation->QueryInterface(IID_IParamConnectionGroups, &raw);
  if (FAILED(hr)) return hr;
  groups.Attach(static_cast<IParamConnectionGroups*>(raw));
  hr = automation->QueryInterface(IID_IParamGangs, &raw);
  if (FAILED(hr)) return hr;
  gangs.Attach(static_cast<IParamGangs*>(raw));
  IEnumParamGangs* rawGangs = nullptr;
  hr = gangs->Enum(&rawGangs);
  if (FAILED(hr)) return hr;
  KVComPtr<IEnumParamGangs> walk;
  walk.Attach(rawGangs);

  // A damaged block (cut short) is kept for a later look; what it held up to the damage is
  // converted.
  BlockReader reader(bag->GetData(), bag->GetSize());
  const auto countA = reader.Word();
  const auto countB = reader.Word();
  bool damaged = !countA || !countB;
  const std::uint64_t total = !damaged ? static_cast<std::uint64_t>(*countA) + *countB : 0;
  for (std::uint64_t g = 0; g < total && walk.Get() != nullptr; ++g) {
    IParamGang* rawGang = nullptr;
    ULONG fetched = 0;
    if (walk->Next(1, &rawGang, &fetched) != S_OK || fetched != 1 || rawGang == nullptr) break;
    KVComPtr<IParamGang> gang;
    gang.Attach(rawGang);
    const bool header = reader.Skip(20);
    const auto mode = reader.Word();
    const auto members = reader.Word();
    if (!header || !mode || !members) {
      damaged = true;
      break;
    }
    if (*members == 0) continue;
    const auto storedMode = static_cast<std::int32_t>(*mode);
    gang->SetMappingMode(storedMode == 0   ? GANG_MAPPINGMODE_ABSOLUTE
                         : storedMode == 1 ? GANG_MAPPINGMODE_RELATIVE
                                           : GANG_MAPPINGMODE_CUSTOM);
    const double scale = storedMode == 3 ? 1.0 : 127.0;
    bool complete = true;
    for (std::uint32_t m = 0; m < *members; ++m) {
      const auto control = reader.Word();
      const auto strip = reader.Word();
      const auto kind = reader.Word();
      const auto low = reader.Float();
      const auto high = reader.Float();
      if (!control || !strip || !kind || !low || !high) {
        complete = false;
        break;
      }
      IParamConnectionGroup* rawGroup = nullptr;
      FindLegacyControlGroup(static_cast<std::int32_t>(*kind), static_cast<std::int32_t>(*control),
                             static_cast<std::int32_t>(*strip), groups.Get(), &rawGroup);
      if (rawGroup == nullptr) continue;
      KVComPtr<IParamConnectionGroup> group;
      group.Attach(rawGroup);
      group->SetMappedMin(static_cast<double>(*low) / scale);
      group->SetMappedMax(static_cast<double>(*high) / scale);
      gang->Attach(group.Get());
    }
    if (!complete) {
      damaged = true;
      break;
    }
  }
  if (damaged) return E_FAIL;
  seq->m_bags.Remove(name, 1);
  return S_OK;
}
