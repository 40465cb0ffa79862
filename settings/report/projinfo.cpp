#include "settings/report/projinfo.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/document/korvantadoc.h"
#include "audio/base/audchannels.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/audtrack.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/fxinsert.h"
#include "automation/guids.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/midiports.h"
#include "platform/com/guid.h"
#include "platform/com/hglobal.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "settings/report/reportlog.h"

namespace {

constexpr int kLevel = 4;
constexpr std::size_t kPiece = 480;
enum Area { kTrackInfo, kTrackInserts, kTrackSends, kTrackStreams, kAudioEvents, kAudioRegions, kAutomation,
            kLinkedClips, kAuxBusses, kMainBusses };
constexpr const char* kAreaNames[10] = {"TrackInfo",  "TrackInserts", "TrackSends", "TrackStreams", "AudioEvents",
                                        "AudioRegions", "Automation", "LinkedClips", "AuxBusses", "MainBusses"};
const GUID kNull{};

int RoundTicks(LONGLONG uticks) { return static_cast<int>((uticks + 32768) >> 16); }

std::string Registry(const GUID& guid) { return kv::GuidToString(guid); }

// A task-allocated UTF-16 text as UTF-8, freed.
std::string TakeText(LPWSTR text) {
  if (text == nullptr) return {};
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  std::string out = kv::Utf16ToUtf8(std::u16string_view(text, n));
  CoTaskMemFree(text);
  return out;
}

std::string TimeText(std::time_t t, const char* pattern) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  char buffer[96] = {};
  std::strftime(buffer, sizeof buffer, pattern, &local);
  return buffer;
}

}  // namespace

CProjectInfo::CProjectInfo(CKorvantaDoc* doc) : m_doc(doc) {
  m_seq = doc != nullptr ? doc->GetSeq() : nullptr;
  m_audio = m_seq != nullptr ? m_seq->m_pAudDoc : nullptr;
}

void CProjectInfo::GetProjectName(CString& out) const {
  out = CString();
  if (m_doc == nullptr) return;
  out = m_doc->GetPathName();
  if (out.IsEmpty()) out = m_doc->GetTitle();
}

std::string CProjectInfo::Escape(const char* text, std::size_t limit) {
  std::string out;
  if (text == nullptr) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    std::string piece;
    std::size_t used = 1;
    const unsigned char c = *p;
    if (c == '&') piece = "&amp;";
    else if (c == '<') piece = "&lt;";
    else if (c == '>') piece = "&gt;";
    else if (c == '"') piece = "&quot;";
    else if (c == '\'') piece = "&apos;";
    else if (c < 0x20 || c == 0x7F) piece = "?";
    else if (c < 0x80) piece.assign(1, static_cast<char>(c));
    else {
      // A whole, shortest-form UTF-8 character, or '?' for one broken byte.
      std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      bool ok = n != 0;
      for (std::size_t i = 1; ok && i < n; ++i) ok = (p[i] & 0xC0) == 0x80;
      if (ok && n == 3) {
        const unsigned v = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        ok = v >= 0x800 && (v < 0xD800 || v > 0xDFFF) && v != 0xFFFE && v != 0xFFFF;
      }
      if (ok && n == 4) {
        const unsigned v = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12);
        ok = v >= 0x10000 && v <= 0x10FFFF;
      }
      if (ok) {
        piece.assign(reinterpret_cast<const char*>(p), n);
        used = n;
      } else {
        piece = "?";
      }
    }
    if (out.size() + piece.size() > limit) break;
    out += piece;
    p += used;
  }
  return out;
}

void CProjectInfo::DropNames() {
  if (m_names != nullptr) m_names->Release();
  m_names = nullptr;
  m_namesTried = false;
}

std::string CProjectInfo::GetGuidText(const GUID& guid) {
  std::string text = Registry(guid);
  if (!m_namesTried) {
    m_namesTried = true;
    if (FAILED(CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER, IID_INamedGuids,
                                reinterpret_cast<void**>(&m_names)))) {
      m_names = nullptr;
    }
  }
  if (m_names == nullptr) return text;
  GUID id = guid;
  INamedGuid* named = nullptr;
  if (SUCCEEDED(m_names->Find(&id, &named)) && named != nullptr) {
    LPWSTR name = nullptr;
    if (SUCCEEDED(named->GetName(&name)) && name != nullptr) {
      const std::string value = TakeText(name);
      text += " ";
      text += Escape(value.c_str());
    }
    named->Release();
  }
  return text;
}

void CProjectInfo::Line(int area, const char* format, ...) {
  if (m_log == nullptr) return;
  char buffer[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // The log functions cut what they format at 511 characters: a longer line goes in pieces,
  // each ending on a whole character, which the log writes one after the other.
  const std::size_t length = std::strlen(buffer);
  for (std::size_t at = 0; at < length;) {
    std::size_t n = std::min<std::size_t>(kPiece, length - at);
    while (at + n < length && n > 1 && (static_cast<unsigned char>(buffer[at + n]) & 0xC0) == 0x80) --n;
    if (area == 0)
      DebugLogPrintf(m_log, kLevel, "%.*s", static_cast<int>(n), buffer + at);
    else
      DebugLogPrintfArea(m_log, area, kLevel, "%.*s", static_cast<int>(n), buffer + at);
    at += n;
  }
}

void CProjectInfo::Mbt(int tick, int* m, int* b, int* t) const {
  *m = 1;
  *b = 1;
  *t = 0;
  CMeterMap* meters = m_seq != nullptr ? m_seq->GetMeterMap() : nullptr;
  if (meters != nullptr) meters->TicksToMBT(tick, m, b, t);
}

std::uint32_t CProjectInfo::StoreId(CStream* stream) {
  const void* store = stream->GetImp();
  auto it = m_storeIds.find(store);
  if (it != m_storeIds.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(m_storeIds.size() + 1);
  m_storeIds.emplace(store, id);
  return id;
}

int CProjectInfo::LinkedCount(CStream* stream) const {
  CSeq* seq = stream->GetSeq();
  int count = 0;
  CSet<CStream*>& sharers = stream->GetSharers();
  for (int i = 0; i < sharers.GetCount(); ++i) {
    CStream* other = sharers.GetAt(i);
    if (other != stream && other->GetSeq() == seq) ++count;
  }
  return count;
}

int CProjectInfo::GetTrackInfo(int position, TrackReportInfo* info) {
  if (info == nullptr || m_seq == nullptr) return 0;
  auto* tracks = m_seq->GetChildren();
  if (position < 0 || position >= tracks->GetCount()) return 0;
  CTrack* track = tracks->GetItem(position);
  if (track == nullptr) return 0;
  CXStrip& strip = track->GetStrip();
  TrackReportInfo r;
  r.number = track->GetTrackIndex();
  r.mediaType = r.number == CTrack::kHiddenIndex ? 3 : track->GetPort() < 0 ? 2 : 1;
  r.name = track->GetName() != nullptr ? track->GetName() : "";
  r.port = track->GetPort();
  r.channel = strip.GetChannel();
  r.timeOffset = strip.GetTimeOffset();
  r.volume = ScaleLevel(strip.GetVolume());
  r.pan = ScaleLevel(strip.GetPan());
  BYTE mute = 0;
  strip.UpdateMuteState(&mute);
  r.mute = mute;
  r.archive = strip.GetArchive();
  r.solo = strip.GetSolo();
  r.keyOffset = strip.GetKeyOffset();
  r.velocityOffset = strip.GetVelocityOffset();
  r.bank = strip.GetBank();
  r.patch = strip.GetPatch();
  r.clips = track->GetStreams()->GetCount();
  r.events = track->GetEventCount();
  CXTime end;
  track->GetEndTime(&end, 0);
  r.endTick = RoundTicks(end.GetUTicks());
  *info = std::move(r);
  return 1;
}

int CProjectInfo::GetStreamInfo(int position, int clip, StreamReportInfo* info) {
  if (info == nullptr || m_seq == nullptr) return 0;
  auto* tracks = m_seq->GetChildren();
  if (position < 0 || position >= tracks->GetCount()) return 0;
  CTrack* track = tracks->GetItem(position);
  if (track == nullptr || clip < 0 || clip >= track->GetStreams()->GetCount()) return 0;
  CStream* stream = track->GetStreams()->GetItem(clip);
  if (stream == nullptr) return 0;
  StreamReportInfo r;
  r.name = stream->GetName() != nullptr ? stream->GetName() : "";
  r.startTick = RoundTicks(stream->GetStart().GetUTicks());
  r.endTick = RoundTicks(stream->GetEventsEndTime(0, FALSE).GetUTicks());
  r.events = stream->GetEventCount();
  r.audioEvents = stream->GetAudioEventCount();
  r.linkedClips = LinkedCount(stream);
  r.storeId = StoreId(stream);
  r.parentTrack = track->GetTrackIndex();
  stream->GetClipId(&r.clipId);
  *info = std::move(r);
  return 1;
}

std::string CProjectInfo::GetMidiPortText(int port, int channel) const {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%d-", port + 1);
  std::string text = prefix;
  if (m_seq == nullptr) return text;
  const CSeqPorts ports(m_seq);
  const char* name = ports.GetPortName(port);
  if (ports.IsHardwarePort(port)) {
    IInstrument* instrument = channel != -1 ? m_seq->GetInstrument(port, channel) : nullptr;
    const char* instrumentName = instrument != nullptr ? instrument->GetName() : nullptr;
    if (instrumentName != nullptr && std::strcmp(instrumentName, kDefaultInstrumentName) != 0) name = instrumentName;
    text += name != nullptr ? name : "";
  } else if (ports.IsSoftSynthPort(port)) {
    text += name != nullptr ? name : "";
  }
  return text;
}

IParamConnectionGroups* CProjectInfo::Groups() const {
  if (m_audio == nullptr) return nullptr;
  KVComPtr<IAutomationDoc> automation = m_audio->GetAutomationDocument();
  if (automation.Get() == nullptr) return nullptr;
  IParamConnectionGroups* groups = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))))
    return nullptr;
  return groups;
}

HRESULT CProjectInfo::GetEffectState(IFxChain* chain, int index, std::string* bytes) {
  if (bytes == nullptr) return E_POINTER;
  if (chain == nullptr || index < 0 || index >= chain->GetCount()) return E_INVALIDARG;
  IUnknown* effect = nullptr;
  if (!chain->GetEffect(index, &effect) || effect == nullptr) return E_FAIL;
  IPersistStream* persist = nullptr;
  HRESULT hr = effect->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
  effect->Release();
  if (FAILED(hr) || persist == nullptr) return FAILED(hr) ? hr : E_FAIL;
  ULARGE_INTEGER size{};
  hr = persist->GetSizeMax(&size);
  IStream* stream = nullptr;
  if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (SUCCEEDED(hr)) {
    ULARGE_INTEGER reserve = size;
    hr = stream->SetSize(reserve);
  }
  if (SUCCEEDED(hr)) hr = persist->Save(stream, FALSE);
  if (SUCCEEDED(hr)) {
    HGLOBAL memory = nullptr;
    hr = GetHGlobalFromStream(stream, &memory);
    if (SUCCEEDED(hr)) {
      const SIZE_T n = GlobalSize(memory);
      const auto* data = static_cast<const char*>(GlobalLock(memory));
      if (data != nullptr) bytes->assign(data, n);
      else bytes->clear();
      GlobalUnlock(memory);
    }
  }
  if (stream != nullptr) stream->Release();
  persist->Release();
  return hr;
}

void CProjectInfo::WriteEffects(CReportLog* log, int area, const GUID& kind, int container, IFxChain* chain, const char* type,
                                const char* indent) {
  m_log = log;
  const int n = chain != nullptr ? chain->GetCount() : 0;
  if (n <= 0) return;
  Line(area, "%s<EFFECTS Type=\"%s\" MediaType=\"Audio\" Count=\"%d\">\r\n", indent, type, n);
  for (int i = 0; i < n; ++i) {
    FxInfo fx{};
    std::string name;
    GUID clsid{};
    if (chain->GetEffectInfo(i, &fx)) {
      clsid = fx.clsid;
      name.assign(fx.name, strnlen(fx.name, sizeof fx.name));
    }
    Line(area, "%s\t<EFFECT Number=\"%d\" Name=\"%s\" GUID=\"%s\">\r\n", indent, i + 1, Escape(name.c_str()).c_str(),
         Registry(clsid).c_str());
    std::string state;
    if (SUCCEEDED(GetEffectState(chain, i, &state))) {
      Line(area, "%s\t\t<DATA Count=\"%d\">\r\n", indent, static_cast<int>(state.size()));
      static const char kHex[] = "0123456789ABCDEF";
      for (std::size_t at = 0; at < state.size(); at += 16) {
        std::string hex;
        for (std::size_t k = at; k < state.size() && k < at + 16; ++k) {
          const auto b = static_cast<unsigned char>(state[k]);
          hex += kHex[b >> 4];
          hex += kHex[b & 15];
        }
        Line(area, "%s\t\t\t%s\r\n", indent, hex.c_str());
      }
      Line(area, "%s\t\t</DATA>\r\n", indent);
    }
    WriteContainerGroups(m_log, AreaId(kAutomation), "\t\t", CONNTYPE_FILTER, kind, container, kNull, CATEGORY_UNKNOWN, clsid,
                         kNull, kAnyParameter);
    Line(area, "%s\t</EFFECT>\r\n", indent);
  }
  Line(area, "%s</EFFECTS>\r\n", indent);
}

int CProjectInfo::WriteContainerGroups(CReportLog* log, int area, const char* indent, const GUID& connType, const GUID& kind,
                                       int number, const GUID& containerGuid, const GUID& category,
                                       const GUID& categoryClsid, const GUID& paramType, ULONG paramNum) {
  m_log = log;
  IParamConnectionGroups* groups = Groups();
  if (groups == nullptr) return 0;
  CONNECTION_ATTRIBUTES f{connType, kind, number, containerGuid, category, categoryClsid, paramType, paramNum};
  IEnumParamConnectionGroups* found = nullptr;
  ULONG count = 0;
  const HRESULT hr = groups->FindByAttribute(&f.guidTypeID, &f.guidContainerID, f.nContainerNum, &f.guidContainerGUID,
                                             &f.guidCategoryID, &f.guidCategoryClsid, &f.guidParameterType,
                                             f.dwParameterNum, nullptr, &found, &count);
  groups->Release();
  if (FAILED(hr) || found == nullptr || count == 0) {
    if (found != nullptr) found->Release();
    return 0;
  }
  WriteGroupList(area, indent, found, f);
  return 1;
}

void CProjectInfo::WriteGroupList(int area, const char* indent, IEnumParamConnectionGroups* groups,
                                  const CONNECTION_ATTRIBUTES& filter) {
  Line(area, "%s<PARAM-CONNECTION-GROUPS>\r\n", indent);
  const std::string inner = std::string(indent) + "\t";
  for (;;) {
    IParamConnectionGroup* group = nullptr;
    ULONG got = 0;
    if (groups->Next(1, &group, &got) != S_OK || group == nullptr) break;
    WriteGroup(area, inner.c_str(), group, filter);
    group->Release();
  }
  groups->Release();
  Line(area, "%s</PARAM-CONNECTION-GROUPS>\r\n", indent);
}

void CProjectInfo::WriteAllGroups(CReportLog* log, int area, const char* indent) {
  m_log = log;
  IParamConnectionGroups* groups = Groups();
  if (groups == nullptr) return;
  IEnumParamConnectionGroups* all = nullptr;
  const HRESULT hr = groups->Enum(&all);
  groups->Release();
  if (FAILED(hr) || all == nullptr) return;
  const CONNECTION_ATTRIBUTES any{kNull, kNull, kAnyContainer, kNull, kNull, kNull, kNull, kAnyParameter};
  WriteGroupList(area, indent, all, any);
}

void CProjectInfo::WriteGroup(int area, const char* indent, IParamConnectionGroup* group, CONNECTION_ATTRIBUTES f) {
  ULONG connections = 0;
  if (FAILED(group->GetConnectionCount(&connections)) || connections == 0) return;
  LONG notify = 0;
  if (FAILED(group->GetNotifyMode(&notify))) return;
  const int enable = group->IsGroupEnabled() == S_OK ? 1 : 0;
  const int record = group->IsRecordEnabled() == S_OK ? 1 : 0;
  CONNECTION_ATTRIBUTES* records = nullptr;
  ULONG n = 0;
  if (SUCCEEDED(group->FindAttributes(&f.guidTypeID, &f.guidContainerID, f.nContainerNum, &f.guidContainerGUID,
                                      &f.guidCategoryID, &f.guidCategoryClsid, &f.guidParameterType, f.dwParameterNum,
                                      &records, &n)) &&
      n > 0 && records != nullptr) {
    const CONNECTION_ATTRIBUTES& r = records[0];
    auto fill = [](GUID& field, const GUID& value) {
      if (field == GUID_NULL) field = value;
    };
    fill(f.guidTypeID, r.guidTypeID);
    fill(f.guidContainerID, r.guidContainerID);
    if (f.nContainerNum == kAnyContainer) f.nContainerNum = r.nContainerNum;
    fill(f.guidContainerGUID, r.guidContainerGUID);
    fill(f.guidCategoryID, r.guidCategoryID);
    fill(f.guidCategoryClsid, r.guidCategoryClsid);
    fill(f.guidParameterType, r.guidParameterType);
    if (f.dwParameterNum == kAnyParameter) f.dwParameterNum = r.dwParameterNum;
  }
  if (records != nullptr) CoTaskMemFree(records);
  LPWSTR rawName = nullptr;
  std::string name;
  if (SUCCEEDED(group->GetName(&rawName))) name = TakeText(rawName);
  Line(area, "%s<PARAM-CONNECTION-GROUP Name=\"%s\" ContainerID=\"%s\" ContainerNum=\"%d\" ContainerGUID=\"%s\" ",
       indent, Escape(name.c_str()).c_str(), GetGuidText(f.guidContainerID).c_str(), f.nContainerNum,
       Registry(f.guidContainerGUID).c_str());
  Line(area, "%sConnectionType=\"%s\" CategoryID=\"%s\" CategoryCLSID=\"%s\" ", indent,
       GetGuidText(f.guidTypeID).c_str(), GetGuidText(f.guidCategoryID).c_str(), Registry(f.guidCategoryClsid).c_str());
  Line(area,
       "%sParamType=\"%s\" ParamNum=\"%d\" NumConnections=\"%d\" OffsetMode=\"%d\" Enable=\"%d\"\tRecordEnable=\"%d\">\r\n",
       indent, GetGuidText(f.guidParameterType).c_str(), static_cast<int>(f.dwParameterNum),
       static_cast<int>(connections), static_cast<int>(notify), enable, record);
  WriteConnections(area, (std::string(indent) + "\t").c_str(), group);
  Line(area, "%s\t</PARAM-CONNECTION-GROUP>\r\n", indent);
}

void CProjectInfo::WriteConnections(int area, const char* indent, IParamConnectionGroup* group) {
  IEnumParamConnections* all = nullptr;
  if (FAILED(group->EnumParamConnections(&all)) || all == nullptr) return;
  for (;;) {
    IParamConnection* c = nullptr;
    ULONG got = 0;
    if (all->Next(1, &c, &got) != S_OK || c == nullptr) break;
    LPWSTR raw = nullptr;
    std::string name, param;
    if (SUCCEEDED(c->GetName(&raw))) name = TakeText(raw);
    raw = nullptr;
    if (SUCCEEDED(c->GetParameterName(&raw))) param = TakeText(raw);
    GUID type{}, category{}, clsid{};
    c->GetConnectionType(&type);
    c->GetCategoryAttributes(&category, &clsid);
    double neutral = 0.0, current = 0.0;
    if (FAILED(c->GetNeutralValue(&neutral))) neutral = 0.0;
    if (FAILED(c->GetCurrentValue(&current))) current = 0.0;
    Line(area,
         "%s<PARAM-CONNECTION ConnectionName=\"%s\" ParamName=\"%s\" ConnectionType=\"%s\" CategoryID=\"%s\" "
         "CategoryCLSID=\"%s\" Neutral=\"%.3lf\" Current=\"%.3lf\" />\r\n",
         indent, Escape(name.c_str(), 60).c_str(), Escape(param.c_str(), 60).c_str(), GetGuidText(type).c_str(),
         GetGuidText(category).c_str(), GetGuidText(clsid).c_str(), neutral, current);
    c->Release();
  }
  all->Release();
}

void CProjectInfo::WriteHandleMaps(CReportLog* log, int area, const char* indent) {
  m_log = log;
  if (m_log == nullptr || indent == nullptr || m_audio == nullptr) return;
  KVComPtr<IAutomationDoc> automation = m_audio->GetAutomationDocument();
  if (automation.Get() == nullptr) return;
  Line(area, "%s\t<HANDLE-MAPS>\r\n", indent);
  const GUID kinds[3] = {CONTAINER_TRACK, CONTAINER_MAIN, CONTAINER_AUX};
  for (GUID kind : kinds) {
    UINT size = 0;
    if (FAILED(automation->GetHandleMapSize(&kind, &size))) continue;
    Line(area, "%s\t<HANDLE-MAP count=\"%d\" catid=\"%s\">\r\n", indent, static_cast<int>(size),
         GetGuidText(kind).c_str());
    for (UINT i = 0; i < size; ++i) {
      INT container = 0, handle = 0;
      if (FAILED(automation->GetHandleMapPair(&kind, i, &container, &handle))) continue;
      Line(area, "%s\t<PAIR ContainerNum=\"%d\" Handle=\"%d\"/>\r\n", indent, container, handle);
    }
    Line(area, "%s\t</HANDLE-MAP>\r\n", indent);
  }
  Line(area, "%s\t</HANDLE-MAPS>\r\n", indent);
}

void CProjectInfo::WriteAudioEvents(CStream* stream, int linked) {
  Line(AreaId(kAudioEvents), "\t\t\t\t\t<!-- Audio Events -->\r\n");
  const int n = stream->GetEventCount();
  for (int e = 0; e < n; ++e) {
    TIME tick = 0;
    CEvent* event = stream->GetEventAtTicks(e, &tick);
    if (event == nullptr || event->GetKind() != CEvent::kAudio) continue;
    CAudEvent* clip = event->GetAudEvent();
    CAudClip* engineClip = clip != nullptr ? CAudClip::From(clip) : nullptr;
    const std::string description = engineClip != nullptr ? Escape(engineClip->GetDescription()) : std::string();
    Line(AreaId(kAudioEvents),
         "\t\t\t\t\t<EVENT Number=\"%d\" Type=\"Audio\" Name=\"%s\" Vol=\"%d\" NumChannels=\"%d\" NumRegions=\"%d\" "
         "IsLinked=\"%s\" >\r\n",
         e + 1, description.c_str(), 26575, clip != nullptr ? static_cast<int>(clip->GetInterleave()) : 0,
         clip != nullptr ? clip->GetRegionCount() : 0, linked != 0 ? "Yes" : "No");
    int startSample = 0, endSample = 0;
    stream->GetEventSampleRange(e, &startSample, &endSample);
    int m, b, t;
    Mbt(tick, &m, &b, &t);
    Line(AreaId(kAudioEvents), "\t\t\t\t\t\t<START-TIME MBT=\"%d:%d:%d\" Ticks=\"%ld\" Samples=\"%ld\"/>\r\n", m, b, t,
         static_cast<long>(tick), static_cast<long>(startSample));
    Line(AreaId(kAudioEvents), "\t\t\t\t\t\t<DURATION Samples=\"%ld\" />\r\n",
         static_cast<long>(clip != nullptr ? clip->GetDuration() : 0));
    const std::time_t created = engineClip != nullptr ? engineClip->GetCreateDate() : 0;
    const std::time_t modified = engineClip != nullptr ? engineClip->GetModifiedDate() : 0;
    Line(AreaId(kAudioEvents), "\t\t\t\t\t\t<EDIT-STATS TimeCreated=\"%s\" TimeModified=\"%s\" />\r\n",
         TimeText(created, "%d %b %Y, %H:%M:%S ").c_str(), TimeText(modified, "%d %b %Y, %H:%M:%S ").c_str());
    const int regions = engineClip != nullptr ? engineClip->GetRegionCount() : 0;
    if (regions > 0) {
      Line(AreaId(kAudioRegions), "\t\t\t\t\t\t<REGIONS Count=\"%d\">\r\n", regions);
      for (int r = 0; r < regions; ++r) {
        CRegion* region = engineClip->GetRegion(r);
        if (region == nullptr) continue;
        const char* file = region->GetFileRef() != nullptr ? region->GetFileRef()->GetFileName() : "";
        Line(AreaId(kAudioRegions),
             "\t\t\t\t\t\t\t<REGION Number=\"%d\" RgnListPos=\"%ld\" Length=\"%ld\" FileOffset=\"%d\" FileRef=\"%s\" />\r\n",
             r + 1, static_cast<long>(region->GetPosition()), static_cast<long>(region->GetLength()),
             static_cast<int>(region->GetOffset()), Escape(file).c_str());
      }
      Line(AreaId(kAudioRegions), "\t\t\t\t\t\t</REGIONS>\r\n");
    }
    Line(AreaId(kAudioEvents), "\t\t\t\t\t</EVENT>\r\n");
  }
}

void CProjectInfo::WriteStreams(CTrack* track, int position, const TrackReportInfo& info) {
  if (info.clips <= 0 || info.events <= 0) return;
  const int area = AreaId(kTrackStreams);
  Line(area, "\t\t\t<!-- TrackView Clips -->\r\n");
  Line(area, "\t\t\t<STREAMS Count=\"%d\">\r\n", info.clips);
  for (int k = 0; k < info.clips; ++k) {
    StreamReportInfo s;
    if (!GetStreamInfo(position, k, &s) || s.events == 0) continue;
    CStream* stream = track->GetStreams()->GetItem(k);
    Line(area,
         "\t\t\t\t<STREAM Number=\"%d\" Name=\"%s\" EventCount=\"%d\" AudEventCount=\"%d\" LinkedClipsCount=\"%d\" "
         "UID=\"0x%x\" GUID=\"%s\">\r\n",
         k + 1, Escape(s.name.c_str()).c_str(), s.events, s.audioEvents, s.linkedClips, s.storeId,
         Registry(s.clipId).c_str());
    if (s.linkedClips != 0) m_linked.emplace(static_cast<std::int32_t>(s.storeId), stream);
    int m, b, t;
    Mbt(s.startTick, &m, &b, &t);
    Line(area, "\t\t\t\t\t<START-TIME MBT=\"%d:%d:%d\" Ticks=\"%ld\" />\r\n", m, b, t, static_cast<long>(s.startTick));
    Mbt(s.endTick, &m, &b, &t);
    Line(area, "\t\t\t\t\t<END-TIME MBT=\"%d:%d:%d\" Ticks=\"%ld\" />\r\n", m, b, t, static_cast<long>(s.endTick));
    if (s.audioEvents > 0) WriteAudioEvents(stream, s.linkedClips);
    if (!stream->IsContentType(2)) {
      WriteContainerGroups(m_log, AreaId(kAutomation), "\t\t\t", kNull, CONTAINER_CLIP, kAnyContainer, s.clipId, kNull,
                           kNull, kNull, kAnyParameter);
    }
    Line(area, "\t\t\t\t</STREAM>\r\n");
  }
  Line(area, "\t\t\t</STREAMS>\r\n");
}

void CProjectInfo::WriteTrack(int position, IAutomationDoc* automation) {
  TrackReportInfo info;
  if (!GetTrackInfo(position, &info)) return;
  CTrack* track = m_seq->GetChildren()->GetItem(position);
  INT handle = -1;
  GUID kind = CONTAINER_TRACK;
  if (FAILED(automation->GetContainerHandle(&kind, info.number, &handle))) handle = -1;
  const std::string portText = info.mediaType == 2 ? std::string(GetPortName(info.port, m_seq))
                                                   : GetMidiPortText(info.port, info.channel);
  static const char* const kMedia[] = {"", "Midi", "Audio", "Automation"};
  const int area = AreaId(kTrackInfo);
  // One line of the layout in three writes, so that two long texts never meet in one write.
  Line(area, "\r\n\t\t<TRACK Number=\"%d\" Handle=\"%d\" MediaType=\"%s\" Name=\"%s\" ", info.number + 1, handle,
       kMedia[info.mediaType], Escape(info.name.c_str()).c_str());
  Line(area, "Port=\"(%d)%s\" Chan=\"%d\"\r\n\t\t\t\tVol=\"%d\" Pan=\"%d\" Mute=\"%d\" Solo=\"%d\" Archive=\"%d\"\r\n",
       info.port, Escape(portText.c_str()).c_str(), info.channel, info.volume, info.pan, info.mute, info.solo,
       info.archive);
  Line(area, "\t\t\t\tTimePlus=\"%d\" KeyPlus=\"%d\" VelocityTrim=\"%d\" Bank=\"%d\" Patch=\"%d\">\r\n", info.timeOffset,
       info.keyOffset, info.velocityOffset, info.bank, info.patch);
  int m, b, t;
  Mbt(info.endTick, &m, &b, &t);
  Line(area, "\t\t\t<DURATION MBT=\"%d:%d:%d\" Ticks=\"%ld\" NumEvents=\"%d\" NumStreams=\"%d\" />\r\n", m, b, t,
       static_cast<long>(info.endTick), info.events, info.clips);
  IFxInsert* insert = m_audio->GetFxInsert(info.number, 0);
  if (insert != nullptr) {
    WriteEffects(m_log, AreaId(kTrackInserts), CONTAINER_TRACK, info.number, insert->GetFxChain(), "TrackInsert", "\t\t\t");
  }
  CAudTrack* audTrack = info.mediaType == 2 ? track->GetAudTrack() : nullptr;
  if (audTrack != nullptr) {
    std::vector<std::pair<int, int>> sends;
    const int buses = CAudChannels::GetAuxBusCount();
    for (int bus = 0; bus < buses; ++bus) {
      if (audTrack->GetUseAuxBus(bus)) sends.emplace_back(bus, track->GetStrip().GetPostFaderSend(bus));
    }
    if (!sends.empty()) {
      const int sendArea = AreaId(kTrackSends);
      Line(sendArea, "\r\n\t\t\t<AUX-SENDS MediaType=\"Audio\" Count=\"%d\">\r\n", static_cast<int>(sends.size()));
      for (auto [bus, post] : sends) {
        IFxLoop* loop = m_audio->GetFxLoop(bus);
        Line(sendArea, "\t\t\t\t<AUX-SEND Bus=\"%d\" Name=\"%s\" PrePostSwitch=\"%s\" />\r\n", bus + 1,
             loop != nullptr ? Escape(loop->GetName()).c_str() : "", post != 0 ? "PostFader" : "PreFader");
      }
      Line(sendArea, "\t\t\t</AUX-SENDS>\r\n\r\n");
    }
  }
  WriteStreams(track, position, info);
  WriteContainerGroups(m_log, AreaId(kAutomation), "\t\t\t", kNull, CONTAINER_TRACK, info.number, kNull, kNull, kNull, kNull,
                       kAnyParameter);
  Line(area, "\t\t</TRACK>\r\n");
}

void CProjectInfo::WriteLinkedClips() {
  if (m_linked.empty()) return;
  const int area = AreaId(kLinkedClips);
  Line(area, "\t<LINKED-CLIPS NumStreamSets=\"%d\">\r\n", static_cast<int>(m_linked.size()));
  int j = 0;
  for (auto& [id, first] : m_linked) {
    ++j;
    if (first == nullptr) continue;
    CSet<CStream*>& sharers = first->GetSharers();
    Line(area, "\t\t<STREAMSET Number=\"%d\" Count=\"%d\" UID=\"0x%x\">\r\n", j, sharers.GetCount(),
         static_cast<unsigned>(id));
    for (int s = 0; s < sharers.GetCount(); ++s) {
      CStream* stream = sharers.GetAt(s);
      CTrack* track = stream->GetTrack();
      const std::string name = stream->GetName() != nullptr ? stream->GetName() : "";
      GUID clipId{};
      stream->GetClipId(&clipId);
      const int startTick = RoundTicks(stream->GetStart().GetUTicks());
      const int endTick = RoundTicks(stream->GetEventsEndTime(0, FALSE).GetUTicks());
      Line(area,
           "\t\t\t<STREAM Number=\"%d\" Name=\"%s\" ParentTrack=\"%d\" EventCount=\"%d\" AudEventCount=\"%d\" "
           "LinkedClipsCount=\"%d\" UID=\"0x%x\" GUID=\"%s\">\r\n",
           s + 1, Escape(name.c_str()).c_str(), track != nullptr ? track->GetTrackIndex() : -1,
           stream->GetEventCount(), stream->GetAudioEventCount(), LinkedCount(stream), StoreId(stream),
           Registry(clipId).c_str());
      int m, b, t;
      Mbt(startTick, &m, &b, &t);
      Line(area, "\t\t\t\t<START-TIME MBT=\"%d:%d:%d\" Ticks=\"%ld\" />\r\n", m, b, t, static_cast<long>(startTick));
      Mbt(endTick, &m, &b, &t);
      Line(area, "\t\t\t\t<END-TIME MBT=\"%d:%d:%d\" Ticks=\"%ld\" />\r\n", m, b, t, static_cast<long>(endTick));
      Line(area, "\t\t\t</STREAM>\r\n");
    }
    Line(area, "\t\t</STREAMSET>\r\n");
  }
  Line(area, "\t</LINKED-CLIPS>\r\n");
}

void CProjectInfo::WriteBuses() {
  const int auxArea = AreaId(kAuxBusses);
  const int auxCount = CAudChannels::GetAuxBusCount();
  Line(auxArea, "\t<BUSSES BusType=\"Aux\" MediaType=\"Audio\" Count=\"%d\">\r\n", auxCount);
  for (int b = 0; b < auxCount; ++b) {
    IFxLoop* loop = b < CAudDocument::GetFxLoopCount() ? m_audio->GetFxLoop(b) : nullptr;
    if (loop == nullptr) continue;
    const int output = loop->GetOutput();
    const CString description = m_audio->GetVirtualBusDescription(output);
    Line(auxArea, "\t\t<BUS Number=\"%d\" Name=\"%s\" Return=\"%d:%s\" CapabilityFlags=\"%d\">\r\n", b + 1,
         Escape(loop->GetName()).c_str(), output + 1, Escape(description.GetString()).c_str(), loop->GetCaps());
    WriteEffects(m_log, auxArea, CONTAINER_AUX, b, loop->GetFxChain(), "Aux", "\t\t\t");
    WriteContainerGroups(m_log, AreaId(kAutomation), "\t\t\t", kNull, CONTAINER_AUX, b, kNull, kNull, kNull, kNull,
                         kAnyParameter);
    Line(auxArea, "\t\t</BUS>\r\n");
  }
  Line(auxArea, "\t</BUSSES>\r\n\r\n");
  const int mainArea = AreaId(kMainBusses);
  const int mainCount = m_audio->GetVirtualBusCount();
  Line(mainArea, "\t<BUSSES BusType=\"Main\" MediaType=\"Audio\" Count=\"%d\">\r\n", mainCount);
  for (int v = 0; v < mainCount; ++v) {
    IFxMaster* master = m_audio->GetFxMaster(v);
    if (master == nullptr) continue;
    const CString description = m_audio->GetVirtualBusDescription(v);
    const int output = m_audio->GetVirtualBusHardwareDest(v);
    Line(mainArea, "\t\t<BUS Number=\"%d\" Name=\"%s\" PrePostSwitch=\"%s\" OutputPort=\"%d:%s\">\r\n", v + 1,
         Escape(description.GetString()).c_str(), "PostFader", output + 1,
         Escape(kv::audio::AudChannelServices().GetOutputDescription(output)).c_str());
    WriteEffects(m_log, mainArea, CONTAINER_MAIN, v, master->GetFxChain(), "Main", "\t\t\t");
    WriteContainerGroups(m_log, AreaId(kAutomation), "\t\t\t", kNull, CONTAINER_MAIN, v, kNull, kNull, kNull, kNull,
                         kAnyParameter);
    Line(mainArea, "\t\t</BUS>\r\n");
  }
  Line(mainArea, "\t</BUSSES>\r\n");
}

int CProjectInfo::Write(CReportLog* log) {
  m_log = log;
  m_storeIds.clear();
  m_linked.clear();
  if (log == nullptr || m_seq == nullptr) return 1;
  for (int i = 0; i < 10; ++i) {
    if (FAILED(log->AddArea(kAreaNames[i], &m_areas[i])) || m_areas[i] < 0) break;
  }
  log->Begin();
  Line(0, "<?xml version=\"1.0\" ?>\r\n");
  const std::string now = TimeText(std::time(nullptr), "%A, %d %b %Y, %H:%M:%S ");
  Line(0, "<!-- ZARVO XML document format, Created: %s -->\r\n\r\n", now.c_str());
  const CTempoMap* tempo = m_seq->GetTempoMap();
  const double bpm = tempo != nullptr ? tempo->EntryAtTick(0).tempo * 0.01 : 100.0;
  Line(0, "<KORVANTA-PROJECT DocVersion=\"1.1\" WrkFileVersion=\"%s\" BPM=\"%.2lf\" SampleRate=\"%d\">\r\n\r\n",
       Escape(m_seq->GetFileVersion().GetString()).c_str(), bpm, static_cast<int>(m_seq->GetSampleRate()));
  CString project;
  GetProjectName(project);
  Line(0, "\t<NAME>%s</NAME>\r\n", Escape(project.GetString(), 4096).c_str());
  Line(0, "\t<AUTHOR>%s</AUTHOR>\r\n", "");
  Line(0, "\t<COPYRIGHT>%s</COPYRIGHT>\r\n", "");
  auto* tracks = m_seq->GetChildren();
  int totalEvents = 0;
  for (int i = 0; i < tracks->GetCount(); ++i) {
    CTrack* track = tracks->GetItem(i);
    for (int k = 0; track != nullptr && k < track->GetStreams()->GetCount(); ++k)
      totalEvents += track->GetStreams()->GetItem(k)->GetEventCount();
  }
  const TIME end = m_seq->GetEndTick(0);
  int m, b, t;
  Mbt(end, &m, &b, &t);
  Line(0, "\t<DURATION MBT=\"%d:%d:%d\" Ticks=\"%ld\" TotalEvents=\"%d\"/>\r\n", m, b, t, static_cast<long>(end),
       totalEvents);
  if (m_hasStats) {
    std::tm local{};
    char created[32] = {};
    if (localtime_r(&m_stats.created, &local) != nullptr) {
      std::strftime(created, sizeof created, "%a %b %e %H:%M:%S %Y", &local);
    }
    const long s = m_stats.editSeconds;
    Line(0, "\t<EDIT-STATS TimeCreated=\"%s\" TimeEdited=\"%d:%d:%d\" Revision=\"%d\" />\r\n", created,
         static_cast<int>(s / 3600), static_cast<int>((s / 60) % 60), static_cast<int>(s % 60), m_stats.revision);
  }
  KVComPtr<IAutomationDoc> automation;
  if (m_audio != nullptr) automation = m_audio->GetAutomationDocument();
  if (automation.Get() != nullptr) {
    Line(AreaId(kTrackInfo), "\r\n\t<TRACKS Count=\"%d\">\r\n", tracks->GetCount());
    for (int i = 0; i < tracks->GetCount(); ++i) WriteTrack(i, automation.Get());
    Line(AreaId(kTrackInfo), "\t</TRACKS>\r\n\r\n");
    WriteLinkedClips();
    WriteBuses();
    WriteAllGroups(m_log, AreaId(kAutomation), "\t");
    WriteHandleMaps(m_log, AreaId(kAutomation), "\t");
  }
  // The root is closed also when the project has no automation document.
  Line(0, "</KORVANTA-PROJECT>\r\n");
  log->End();
  m_log = nullptr;
  DropNames();
  return 1;
}
