#include "midi/midioutconnection.h"

#include <cmath>

#include "core/connection_services.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/midifxproc.h"
#include "midi/midiports.h"
#include "midi/midirecord.h"
#include "core/mvxqueue.h"
#include "core/transport_services.h"
#include "platform/mfc/exceptions.h"

namespace {

double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Whether the stream's last event and the new one carry the same control at the same time, so
// the new one replaces it.
bool SameControl(const CEvent& last, const CEvent& next) {
  if (last.GetKindByte() != next.GetKindByte() || last.GetTime() != next.GetTime()) return false;
  switch (next.GetKind()) {
    case CEvent::kController:
    case CEvent::kRpn:
    case CEvent::kNrpn:
      return last.GetCtrlNum() == next.GetCtrlNum();
    case CEvent::kChannelAftertouch:
    case CEvent::kWheel:
      return true;
    default:
      return false;
  }
}

// Installed with the class: a connection exists only where this file is linked.
[[maybe_unused]] const bool g_castInstalled = [] {
  kv::midi::SetOutConnectionCast([](CTrackMidiOutConnection* connection) -> IParamConnection* { return connection; });
  return true;
}();

}  // namespace

// ---- CMidiOutConnection ---------------------------------------------------------------------------

HRESULT CMidiOutConnection::Initialize() {
  (void)CBaseMidiConnection::Initialize();
  double neutral = 0.5;
  GetNeutralValue(&neutral);
  CBaseMidiConnection::SetValue(neutral);
  return S_OK;
}

CMidiOutConnection::GroupState CMidiOutConnection::ReadGroup(bool withValue) {
  IParamConnectionGroup* group = nullptr;
  GetConnectionGroup(&group);
  return ReadGroupOf(group, withValue);
}

CMidiOutConnection::GroupState CMidiOutConnection::ReadGroupOf(IParamConnectionGroup* group, bool withValue) {
  GroupState state;
  if (group == nullptr) return state;
  state.hasGroup = true;
  LONG mode = 0;
  state.offsetMode = SUCCEEDED(group->GetNotifyMode(&mode)) && mode != 0;
  double value = 0.0;
  if (withValue && SUCCEEDED(group->GetValue(&value))) state.value = value;
  double offset = 0.5;
  state.hasOffset = group->GetOffsetValue(&offset) == S_OK;
  if (state.hasOffset) state.offset = offset;
  group->Release();
  return state;
}

CMidiOutConnection::GroupState CMidiOutConnection::ReadGroupToRender(IParamConnectionGroup* group, bool followNotify) {
  GroupState state;
  if (group == nullptr) return state;
  state.hasGroup = true;
  LONG mode = 0;
  if (followNotify) state.offsetMode = SUCCEEDED(group->GetNotifyMode(&mode)) && mode != 0;
  // The offset is combined outside the follow-notify mode and sent in its offset mode.
  double offset = 0.5;
  if (!followNotify || state.offsetMode) state.hasOffset = group->GetOffsetValue(&offset) == S_OK;
  if (state.hasOffset) state.offset = offset;
  group->Release();
  return state;
}

bool CMidiOutConnection::ValueToSend(const GroupState& group, double v, bool followNotify, bool rendering,
                                     double* out) {
  // Controller and channel are read only when an offset needs them.
  const bool combines = !followNotify && group.hasOffset;
  return ValueToSend(group, v, followNotify, rendering, combines ? GetControllerNumber() : WORD{0},
                     combines ? GetChannel() : WORD{0}, out);
}

bool CMidiOutConnection::ValueToSend(const GroupState& group, double v, bool followNotify, bool rendering,
                                     WORD controller, WORD channel, double* out) {
  if (followNotify) {
    if (group.offsetMode) {
      if (rendering) return false;
      v = group.offset;
    }
  } else if (group.hasOffset) {
    // Without an offset there is nothing to combine: the value goes as it is.
    v = kv::midi::CombineOffset(controller, channel, v, group.offset);
  }
  *out = Clamp01(v);
  return true;
}

bool CMidiOutConnection::IsSilent() {
  Guard guard(this);
  return m_inactive != 0 || m_suppressed != 0;
}

HRESULT CMidiOutConnection::OnNotify(double /*value*/) {
  if (IsSilent()) return S_OK;
  const GroupState group = ReadGroup();
  if (!group.hasGroup) return S_FALSE;
  double v = 0.0;
  ValueToSend(group, group.value, false, false, &v);
  return SendToPort(v);
}

HRESULT CMidiOutConnection::SendToPort(double v) {
  CEvent event;
  double mapped = 0.0;
  const HRESULT hr = BuildMessage(v, &event, &mapped);
  if (SUCCEEDED(hr)) {
    SendEventToPort(GetPort(), GetChannel(), &event, 0, 0);
    CBaseMidiConnection::SetValue(mapped);
  }
  return hr;
}

HRESULT CMidiOutConnection::OnReset() {
  double neutral = 0.5;
  GetNeutralValue(&neutral);
  return OnNotify(neutral);
}

// ---- CTrackMidiOutConnection ----------------------------------------------------------------------

HRESULT CTrackMidiOutConnection::Create(CTrackMidiOutConnection** out, IAutomationDoc* document, DWORD_PTR owner) {
  if (out == nullptr || document == nullptr) return E_POINTER;
  CTrackMidiOutConnection* connection = nullptr;
  const HRESULT hr = CBaseMidiConnection::CreateInstance(&connection, document, nullptr, true);
  if (FAILED(hr)) return hr;
  connection->SetOwnerWord(owner);
  *out = connection;
  return hr;
}

HRESULT CTrackMidiOutConnection::Initialize() {
  (void)CBaseMidiConnection::Initialize();
  return S_OK;
}

void CTrackMidiOutConnection::SetTrack(CTrack* track) {
  DecimatorLock lock(this);
  m_pTrack = track;
}
CTrack* CTrackMidiOutConnection::GetTrack() {
  DecimatorLock lock(this);
  return m_pTrack;
}
BOOL CTrackMidiOutConnection::GetKeep() {
  Guard guard(this);
  return m_keep != 0 ? TRUE : FALSE;
}
void CTrackMidiOutConnection::SetKeep(BOOL keep) {
  Guard guard(this);
  m_keep = keep ? 1 : 0;
}
double CTrackMidiOutConnection::GetStoredValue() {
  Guard guard(this);
  return m_storedValue;
}
void CTrackMidiOutConnection::SetStoredValue(double value) {
  Guard guard(this);
  m_storedValue = value;
}
double CTrackMidiOutConnection::GetLastRenderedValue() {
  DecimatorLock lock(this);
  return m_lastRendered;
}
void CTrackMidiOutConnection::SetTimeOffset(TIME ticks) {
  DecimatorLock lock(this);
  m_timeOffset = ticks;
}
void CTrackMidiOutConnection::SaveGroupState(BOOL enabled, double value, double offset) {
  Guard guard(this);
  m_savedGroupEnabled = enabled ? 1 : 0;
  m_savedGroupValue = value;
  m_savedGroupOffset = offset;
}
void CTrackMidiOutConnection::GetSavedGroupState(BOOL* enabled, double* value, double* offset) {
  Guard guard(this);
  if (enabled != nullptr) *enabled = m_savedGroupEnabled != 0 ? TRUE : FALSE;
  if (value != nullptr) *value = m_savedGroupValue;
  if (offset != nullptr) *offset = m_savedGroupOffset;
}

int CTrackMidiOutConnection::ChannelFor(CTrack* track) {
  int channel = track != nullptr ? track->GetStrip().GetChannel() : -1;
  if (channel == -1) channel = GetChannel();
  if (channel < -1 || channel > 16) channel = 0;
  return channel;
}

HRESULT CTrackMidiOutConnection::OnNotify(double /*value*/) {
  const GroupState group = ReadGroup();
  if (!group.hasGroup) return S_FALSE;
  double v = 0.0;
  ValueToSend(group, group.value, GetFollowNotifyMode() != FALSE, false, &v);
  if (IsSilent()) return S_OK;
  CTrack* track = GetTrack();
  if (track != nullptr && (track->GetStrip().GetArchive() != 0 || kv::midi::IsTrackMuted(track))) return S_OK;
  if (track == nullptr) return SendToPort(v);
  CSeq* seq = track->GetSeq();
  const int channel = ChannelFor(track);
  CEvent event;
  double mapped = 0.0;
  const HRESULT hr = BuildMessage(v, &event, &mapped);
  if (SUCCEEDED(hr)) {
    if (seq != nullptr && kv::midi::TransportServices().GetActiveSeq() == seq) {
      CSeqPorts ports(seq);
      if (CMidiOutDev* device = ports.GetPort(GetPort())) SendEventToDevice(device, channel, &event, 0, 0);
    }
    CBaseMidiConnection::SetValue(mapped);
  }
  return hr;
}

HRESULT CTrackMidiOutConnection::OnAddEnvelope(ULONG count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG, LONGLONG) {
  if (IsInactive()) return S_OK;
  return AddEnvelope(count, segments);
}

HRESULT CTrackMidiOutConnection::OnFlushEnvelope(LONGLONG start, LONGLONG end) {
  FlushEnvelope(start, end);
  return S_OK;
}

HRESULT CTrackMidiOutConnection::OnEndRecord() {
  ForgetPunch();
  return S_OK;
}

HRESULT CTrackMidiOutConnection::OnPunchIn(LONGLONG start, PUNCH_TYPE) {
  BeginPunch(start);
  return S_OK;
}

HRESULT CTrackMidiOutConnection::OnPunchOut(LONGLONG end, PUNCH_TYPE) {
  EndPunch(end);
  // The device returns to the automated value, unless it holds it already: the group wraps each
  // value another member gives it in a punch of its own, and every move would go out twice.
  const GroupState group = ReadGroup();
  if (group.hasGroup) {
    double v = 0.0;
    CEvent event;
    double mapped = 0.0;
    ValueToSend(group, group.value, GetFollowNotifyMode() != FALSE, false, &v);
    if (SUCCEEDED(BuildMessage(v, &event, &mapped)) && mapped == CBaseMidiConnection::GetValue()) return S_OK;
  }
  double value = 0.0;
  GetCurrentValue(&value);
  OnNotify(value);
  return S_OK;
}

HRESULT CTrackMidiOutConnection::SetConnectionGroup(IParamConnectionGroup* group) {
  // The group given up is released outside the lock: its last reference may take the server's.
  IParamConnectionGroup* old = nullptr;
  HRESULT hr = S_OK;
  {
    Guard guard(this);
    GetConnectionGroup(&old);
    hr = CBaseMidiConnection::SetConnectionGroup(group);
    ++m_groupChanges;
  }
  if (old != nullptr) old->Release();
  return hr;
}

HRESULT CTrackMidiOutConnection::Render(CMidiEventQueue* queue, CStream* stream, TIME from, TIME to, TIME offset) {
  RenderSettings settings;
  IParamConnectionGroup* groupObject = nullptr;
  unsigned groupChanges = 0;
  {
    // The connection's lock inside the decimator's, the order the points take them in: one hold
    // of each answers whether anything is to render and reads what rendering needs.
    DecimatorLock lock(this);
    bool kept = false;
    {
      Guard guard(this);
      if (m_inactive != 0) return S_FALSE;
      if (queue == nullptr && stream == nullptr) return E_FAIL;
      m_pQueue = queue;
      m_pStream = stream;
      m_timeOffset = offset;
      // Most connections have no envelope: no group or setting to read for them.
      if (RenderIfEmptyHeld(from, to)) return S_OK;
      settings.followNotify = m_followNotify != 0;
      settings.is14Bit = kv::midi::Is14BitType(m_msgType);
      settings.margin = m_margin;
      settings.controller = m_controller;
      settings.channel = m_channel;
      settings.controllerRecords = m_msgType == MSG_CONTROLLER && stream == nullptr;
      settings.port = static_cast<BYTE>(m_port);
      settings.taper = m_taper;
      settings.dbFloor = m_dbFloor;
      settings.dbCeiling = m_dbCeiling;
      // The notify mode has no stamp: in the follow-notify mode the group is asked every window.
      kept = !settings.followNotify && m_keptStamp != nullptr && m_keptGroupChanges == m_groupChanges &&
             m_keptStamp->GetChangeStamp() == m_keptStampValue;
      if (!kept) {
        GetConnectionGroup(&groupObject);
        groupChanges = m_groupChanges;
      }
    }
    if (kept) return RenderPointsHeld(m_keptGroup, settings, from, to);
  }
  // Points carry the envelope's own values: the group's present value is not needed, nor what
  // the notify mode leaves unused. The group is asked under no lock of ours, its stamp before
  // its offset, so a change in between shows in the next window.
  IParamConnectionGroupStamp* stamp = nullptr;
  ULONG stampValue = 0;
  if (groupObject != nullptr && !settings.followNotify &&
      SUCCEEDED(groupObject->QueryInterface(IID_IParamConnectionGroupStamp, reinterpret_cast<void**>(&stamp))) &&
      stamp != nullptr) {
    stampValue = stamp->GetChangeStamp();
    // The connection's own reference keeps the group, and the kept pointer is used only while
    // the group stays the connection's.
    stamp->Release();
  }
  const GroupState group = ReadGroupToRender(groupObject, settings.followNotify);
  // One hold of the decimator's lock for the settings, the points and placing them.
  DecimatorLock lock(this);
  m_keptGroup = group;
  m_keptStamp = stamp;
  m_keptStampValue = stampValue;
  m_keptGroupChanges = groupChanges;
  return RenderPointsHeld(group, settings, from, to);
}

HRESULT CTrackMidiOutConnection::RenderPointsHeld(const GroupState& group, const RenderSettings& settings, TIME from,
                                                  TIME to) {
  m_renderGroup = group;
  m_renderSettings = settings;
  m_renderSettings.trackChannel = ChannelFor(m_pTrack);
  Scratch& scratch = ThreadScratch();
  if (settings.controllerRecords && m_pQueue != nullptr && m_pStream == nullptr) {
    // Each point becomes its record as it comes (OnDecimatedPoint), and the window's records
    // go in one merge with what the queue holds.
    std::vector<MvxEventRec>& records = scratch.records;
    records.clear();
    m_records = &records;
    RenderHeld(from, to);
    m_records = nullptr;
    if (!records.empty()) m_pQueue->AddChannelRecords(records.data(), static_cast<int>(records.size()));
    records.clear();
    return S_OK;
  }
  std::vector<PendingPoint>& batch = scratch.points;
  batch.clear();
  m_batch = &batch;
  RenderHeld(from, to);
  m_batch = nullptr;
  if (batch.empty()) return S_OK;
  // Other messages under one hold of the connection's lock, in the order the points came.
  m_built.clear();
  BYTE port = 0;
  {
    Guard guard(this);
    port = static_cast<BYTE>(m_port);
    for (const PendingPoint& point : batch) {
      CEvent event;
      if (FAILED(BuildMessageHeld(point.value, &event, nullptr))) continue;
      event.SetXTime(point.tick);
      m_built.push_back(event);
    }
  }
  batch.clear();
  for (CEvent& event : m_built) PlacePoint(event, event.GetTime(), m_renderSettings.trackChannel, port);
  return S_OK;
}

void CTrackMidiOutConnection::OnDecimatedPoint(double value, TIME tick, BOOL force) {
  // The decimator holds its lock here.
  if (!m_renderGroup.hasGroup) return;
  const RenderSettings& s = m_renderSettings;
  double v = 0.0;
  if (!ValueToSend(m_renderGroup, value, s.followNotify, true, s.controller, s.channel, &v)) return;
  if (InPunch(tick)) {
    m_lastRendered = v;
    return;
  }
  if (s.margin != 0.0) v = Clamp01((1.0 - 2.0 * s.margin) * v + s.margin);
  const double threshold = s.is14Bit ? 6.103515625e-05 : 0.0078125;
  if (std::fabs(v - m_lastRendered) < threshold && !force) return;
  m_lastRendered = v;
  if (m_records != nullptr) {
    // Fields are stored straight into the record: a record built byte by byte elsewhere and
    // copied whole would wait for its own stores each time.
    MvxEventRec& record = m_records->emplace_back();
    record.time = tick + m_timeOffset;
    record.port = s.port;
    record.channel = static_cast<BYTE>(s.trackChannel & 0x0F);
    record.type = kMvxController;
    record.data[0] = static_cast<BYTE>(s.controller & 0x7F);
    record.data[1] = static_cast<BYTE>(kv::midi::ToMessage7(TaperOutputOf(s.taper, s.dbFloor, s.dbCeiling, v)));
    return;
  }
  if (m_batch != nullptr) {
    m_batch->push_back({v, tick});
    return;
  }
  CEvent event;
  HRESULT built = S_OK;
  {
    Guard guard(this);
    built = BuildMessageHeld(v, &event, nullptr);
  }
  if (FAILED(built)) return;
  PlacePoint(event, tick, s.trackChannel, static_cast<BYTE>(GetPort()));
}

CTrackMidiOutConnection::Scratch& CTrackMidiOutConnection::ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

void CTrackMidiOutConnection::PlacePoint(CEvent& event, TIME tick, int channel, BYTE port) {
  event.SetXTime(tick + m_timeOffset);
  event.SetChannel(channel);
  if (m_pQueue != nullptr) {
    // Points come in time order: a channel message goes straight to its record at the queue's end.
    MvxEventRec record;
    if (CMidiEventQueue::ChannelRecordOf(event, port, event.GetTime(), &record)) {
      m_pQueue->AddChannelRecord(record);
    } else {
      m_pQueue->AddEvent(&event, port);
    }
  }
  if (m_pStream != nullptr) {
    const int count = m_pStream->GetEventCount();
    if (count > 0 && SameControl(m_pStream->GetEventCopy(count - 1), event)) {
      m_pStream->RemoveEvents(count - 1, 1, 0);
    }
    m_pStream->InsertEvent(m_pStream->GetEventCount(), &event);
  }
}

HRESULT CTrackMidiOutConnection::Save(CFile* file, void* a, int* b) {
  HRESULT hr = CBaseMidiConnection::Save(file, a, b);
  if (FAILED(hr)) return hr;
  try {
    kv::midi::RecordWriter out(file);
    double stored = 0.0;
    DWORD keep = 0;
    {
      Guard guard(this);
      stored = m_storedValue;
      keep = m_keep;
    }
    std::uint32_t punched = 0;
    std::int32_t offset = 0;
    {
      DecimatorLock lock(this);
      punched = IsPunchedIn() ? 1 : 0;
      offset = m_timeOffset;
    }
    out.Put(stored);
    out.Put(punched);
    out.Put(offset);
    out.Put(static_cast<std::uint32_t>(keep));
  } catch (const CException&) {
    return STG_E_WRITEFAULT;
  }
  return hr;
}

HRESULT CTrackMidiOutConnection::Load(CFile* file, void* a, int* status) {
  int own = 21;
  if (status == nullptr) status = &own;
  HRESULT hr = CBaseMidiConnection::Load(file, a, status);
  if (FAILED(hr)) return hr;
  kv::midi::RecordReader in(file, status);
  double stored = GetStoredValue();
  std::uint32_t punched = IsPunchedIn() ? 1 : 0;
  std::int32_t offset = 0;
  std::uint32_t keep = GetKeep() ? 1 : 0;
  bool whole = in.Get(&stored);
  whole = in.Get(&punched) && whole;
  whole = in.Get(&offset) && whole;
  whole = in.Get(&keep) && whole;
  SetStoredValue(stored);
  SetKeep(keep != 0);
  SetPunchedIn(punched != 0 ? TRUE : FALSE);
  SetTimeOffset(offset);
  return whole ? hr : E_FAIL;
}

HRESULT CTrackMidiOutConnection::CopyTo(CTrackMidiOutConnection* target) {
  if (target == nullptr) return E_POINTER;
  HRESULT hr = CBaseMidiConnection::CopyTo(static_cast<CBaseMidiConnection*>(target));
  if (FAILED(hr)) return hr;
  target->SetStoredValue(GetStoredValue());
  target->SetKeep(GetKeep());
  TIME offset = 0;
  {
    DecimatorLock lock(this);
    offset = m_timeOffset;
  }
  target->SetPunchedIn(IsPunchedIn());
  target->SetTimeOffset(offset);
  return hr;
}

CTrackMidiOutConnection* CTrackMidiOutConnection::Clone(IAutomationDoc* document) {
  CTrackMidiOutConnection* copy = nullptr;
  if (FAILED(Create(&copy, document, GetOwnerWord())) || copy == nullptr) return nullptr;
  if (FAILED(CopyTo(copy))) {
    copy->Release();
    return nullptr;
  }
  return copy;
}
