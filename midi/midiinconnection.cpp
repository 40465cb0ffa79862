#include "midi/midiinconnection.h"

#include <cstring>
#include <new>

#include "core/event.h"
#include "midi/midirecord.h"
#include "platform/mfc/exceptions.h"

namespace {

constexpr double k7Bit = 0.007874015748031496;    // 1/127
constexpr double k14Bit = 6.103888176768602e-05;  // 1/16383
constexpr double k14BitHigh = 0.00781297686626381;  // 128/16383
constexpr int kMaxDuplicate = 255;

double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// The channel kind a message type listens to; 0 for the system-exclusive and unknown types.
int KindOfType(DWORD type) {
  switch (type) {
    case MSG_CONTROLLER:
      return CEvent::kController;
    case MSG_NRPN:
      return CEvent::kNrpn;
    case MSG_RPN:
      return CEvent::kRpn;
    case MSG_WHEEL:
      return CEvent::kWheel;
    case MSG_NOTE_ON:
    case MSG_NOTE_ON_OFF:
      return CEvent::kNote;
    case MSG_CHANNEL_PRESSURE:
      return CEvent::kChannelAftertouch;
    default:
      return 0;
  }
}

// XOR of the first n bytes, the last taken modulo 128.
DWORD XorKey(const BYTE* bytes, int n) {
  DWORD key = 0;
  for (int i = 0; i < n - 1; ++i) key ^= bytes[i];
  return key ^ (bytes[n - 1] & 127u);
}

DWORD FullKey(DWORD key, int duplicate) { return (static_cast<DWORD>(duplicate) << 24) | (key & 0xFFFFFF); }

// Installed with the class: a connection exists only where this file is linked.
[[maybe_unused]] const bool g_castInstalled = [] {
  kv::midi::SetInConnectionCast([](CMidiInConnection* connection) -> IParamConnection* { return connection; });
  return true;
}();

}  // namespace

HRESULT CreateEngineTrackConnections(CTrack* track, IAutomationDoc* document, CTrackConnections** out);

namespace {

// The engine's factory, installed while the engine is open.
class EngineConnectionFactory final : public kv::midi::IMidiConnectionFactory {
 public:
  HRESULT CreateAutomationHost(CMidiAutomationHost** out) override;
  HRESULT CreateInConnection(CMidiInConnection** out, IAutomationDoc* document, CMidiInConnectionMgr* dispatcher,
                             DWORD_PTR owner) override {
    if (out == nullptr) return E_POINTER;
    CMidiInConnection* connection = nullptr;
    const HRESULT hr = CreateMidiInConnection(&connection, document, owner);
    if (FAILED(hr)) return hr;
    return connection->JoinDispatcher(dispatcher, out);
  }
  HRESULT SaveInConnection(CMidiInConnection* connection, CFile* file, void* a, int* b) override {
    return connection != nullptr ? connection->Save(file, a, b) : E_POINTER;
  }
  HRESULT LoadInConnection(CMidiInConnection* connection, CFile* file, void* a, int* status) override {
    return connection != nullptr ? connection->Load(file, a, status) : E_POINTER;
  }
  HRESULT PutToWork(CMidiInConnection* connection) override {
    if (connection == nullptr) return E_POINTER;
    connection->SetFollowNotifyMode(TRUE);
    connection->SetInactive(FALSE);
    connection->BindToConnectionGroup();
    return connection->Attach();
  }
  HRESULT CreateTrackConnections(CTrack* track, IAutomationDoc* document, CTrackConnections** out) override {
    return CreateEngineTrackConnections(track, document, out);
  }
};

EngineConnectionFactory g_engineFactory;

}  // namespace

HRESULT CreateEngineAutomationHost(CMidiAutomationHost** out);

HRESULT EngineConnectionFactory::CreateAutomationHost(CMidiAutomationHost** out) {
  return CreateEngineAutomationHost(out);
}

namespace kv::midi {

void InstallMidiConnectionFactory() {
  IMidiConnectionFactory* none = nullptr;
  detail::g_midiConnectionFactory.compare_exchange_strong(none, &g_engineFactory);
}

void RemoveMidiConnectionFactory() {
  IMidiConnectionFactory* ours = &g_engineFactory;
  detail::g_midiConnectionFactory.compare_exchange_strong(ours, nullptr);
}

}  // namespace kv::midi

// ---- CMidiInConnection ----------------------------------------------------------------------------

HRESULT CreateMidiInConnection(CMidiInConnection** out, IAutomationDoc* document, DWORD_PTR owner) {
  if (out == nullptr || document == nullptr) return E_POINTER;
  CMidiInConnection* connection = nullptr;
  const HRESULT hr = CBaseMidiConnection::CreateInstance(&connection, document, nullptr, true);
  if (FAILED(hr)) return hr;
  connection->SetOwnerWord(owner);
  *out = connection;
  return hr;
}

HRESULT CMidiInConnection::JoinDispatcher(CMidiInConnectionMgr* dispatcher, CMidiInConnection** out) {
  SetAttachedFlag(FALSE);
  SetValueMode(VALUEMODE_ABSOLUTE);
  SetAllChannels(FALSE);
  if (dispatcher == nullptr) {
    Release();
    return E_UNEXPECTED;
  }
  SetDispatcher(dispatcher);
  if (!dispatcher->IsObserving() && FAILED(dispatcher->Start())) {
    Release();
    return E_FAIL;
  }
  *out = this;
  return S_OK;
}

HRESULT CMidiInConnection::Initialize() {
  (void)CBaseMidiConnection::Initialize();
  return S_OK;
}

template <class Set>
HRESULT CMidiInConnection::Rekey(Set set) {
  const bool attached = IsAttached() != FALSE;
  if (attached) {
    const HRESULT hr = Detach();
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = set();
  if (attached) {
    const HRESULT again = Attach();
    if (FAILED(again)) return again;
  }
  return hr;
}

HRESULT CMidiInConnection::SetMsgType(DWORD type) {
  return Rekey([&] { return CBaseMidiConnection::SetMsgType(type); });
}
HRESULT CMidiInConnection::SetControllerNumber(WORD number) {
  return Rekey([&] { return CBaseMidiConnection::SetControllerNumber(number); });
}
HRESULT CMidiInConnection::SetNoteNumber(WORD number) {
  return Rekey([&] { return CBaseMidiConnection::SetNoteNumber(number); });
}
HRESULT CMidiInConnection::SetNrpnNumber(WORD number) {
  return Rekey([&] { return CBaseMidiConnection::SetNrpnNumber(number); });
}
HRESULT CMidiInConnection::SetRpnNumber(WORD number) {
  return Rekey([&] { return CBaseMidiConnection::SetRpnNumber(number); });
}
HRESULT CMidiInConnection::SetChannel(WORD channel) {
  return Rekey([&] { return CBaseMidiConnection::SetChannel(channel); });
}
HRESULT CMidiInConnection::SetPort(WORD port) {
  return Rekey([&] { return CBaseMidiConnection::SetPort(port); });
}
HRESULT CMidiInConnection::SetSysxPrefix(const BYTE* bytes, DWORD length) {
  return Rekey([&] { return CBaseMidiConnection::SetSysxPrefix(bytes, length); });
}

void CMidiInConnection::SetChannelField(WORD channel) {
  Guard guard(this);
  m_channel = channel;
}

void CMidiInConnection::SetValue(double value) {
  {
    Guard guard(this);
    m_lastChange = value - CBaseMidiConnection::GetValue();
  }
  CBaseMidiConnection::SetValue(value);
}

HRESULT CMidiInConnection::OnNotify(double value) {
  SetValue(value);
  return S_OK;
}

BOOL CMidiInConnection::IsAttached() {
  Guard guard(this);
  return m_attached != 0 ? TRUE : FALSE;
}
void CMidiInConnection::SetAttachedFlag(BOOL attached) {
  Guard guard(this);
  m_attached = attached ? 1 : 0;
}
DWORD CMidiInConnection::GetValueMode() {
  Guard guard(this);
  return m_valueMode;
}
void CMidiInConnection::SetValueMode(DWORD mode) {
  Guard guard(this);
  m_valueMode = mode;
}
BOOL CMidiInConnection::GetAllChannels() {
  Guard guard(this);
  return m_allChannels != 0 ? TRUE : FALSE;
}
void CMidiInConnection::SetAllChannels(BOOL on) {
  Guard guard(this);
  m_allChannels = on ? 1 : 0;
}
BOOL CMidiInConnection::GetKeep() {
  Guard guard(this);
  return m_keep != 0 ? TRUE : FALSE;
}
void CMidiInConnection::SetKeep(BOOL keep) {
  Guard guard(this);
  m_keep = keep ? 1 : 0;
}
double CMidiInConnection::GetUserValue() {
  Guard guard(this);
  return m_userValue;
}
void CMidiInConnection::SetUserValue(double value) {
  Guard guard(this);
  m_userValue = value;
}
double CMidiInConnection::GetLastChange() {
  Guard guard(this);
  return m_lastChange;
}
BOOL CMidiInConnection::GetAnonymousNotify() {
  Guard guard(this);
  return m_anonymousNotify != 0 ? TRUE : FALSE;
}
BOOL CMidiInConnection::SetAnonymousNotify(BOOL on) {
  Guard guard(this);
  const BOOL previous = m_anonymousNotify != 0 ? TRUE : FALSE;
  m_anonymousNotify = on ? 1 : 0;
  return previous;
}

HRESULT CMidiInConnection::Attach() {
  if (IsAttached()) return S_FALSE;
  if (m_pDispatcher == nullptr) return E_FAIL;
  return m_pDispatcher->AttachConnection(this);
}

HRESULT CMidiInConnection::Detach() {
  if (!IsAttached()) return S_FALSE;
  if (m_pDispatcher == nullptr) return E_FAIL;
  return m_pDispatcher->DetachConnection(this);
}

HRESULT CMidiInConnection::AddStep(WORD messageValue, float step) {
  Guard guard(this);
  try {
    return m_steps.emplace(messageValue, step).second ? S_OK : S_FALSE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CMidiInConnection::ClearSteps() {
  Guard guard(this);
  m_steps.clear();
  return S_OK;
}

HRESULT CMidiInConnection::AddFactor(WORD messageValue, float factor) {
  Guard guard(this);
  try {
    return m_factors.emplace(messageValue, factor).second ? S_OK : S_FALSE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void CMidiInConnection::SetPunched(BOOL punched) {
  Guard guard(this);
  m_punched = punched ? 1 : 0;
}

BOOL CMidiInConnection::IsNotPunched() {
  Guard guard(this);
  return m_punched == 0 ? TRUE : FALSE;
}

HRESULT CMidiInConnection::PunchOutNow() {
  if (IsNotPunched()) return S_FALSE;
  IParamConnectionGroup* group = nullptr;
  if (GetConnectionGroup(&group) != S_OK || group == nullptr) return S_FALSE;
  const HRESULT hr = group->PunchOut(Primary(), 0, PUNCH_NOW);
  group->Release();
  if (hr == S_OK) SetPunched(FALSE);
  return hr;
}

void CMidiInConnection::NotifyGroup(double v) {
  IParamConnectionGroup* group = nullptr;
  if (GetConnectionGroup(&group) != S_OK || group == nullptr) return;
  v = Clamp01(v);
  SetValue(v);
  // A message moves the parameter as a control's move does: a disabled group would keep the
  // value to itself.
  if (group->IsGroupEnabled() != S_OK) group->EnableGroup(TRUE);
  group->Notify(GetAnonymousNotify() ? kAnonymousSource : Primary(), v);
  group->Release();
}

void CMidiInConnection::OnMidiMessage(CEvent* event) {
  if (event == nullptr) return;
  double v = 0.0;
  {
    Guard guard(this);
    if (m_inactive != 0) return;
    const int kind = KindOfType(m_msgType);
    if (kind == 0 || event->GetKind() != kind) return;
    const double current = CBaseMidiConnection::GetValue();
    switch (m_msgType) {
      case MSG_CONTROLLER:
      case MSG_NRPN:
      case MSG_RPN: {
        const int value = event->GetCtrlVal();
        switch (m_valueMode) {
          case VALUEMODE_TOGGLE:
            if (static_cast<DWORD>(value) != m_toggleValue) return;
            v = current >= 0.5 ? 0.0 : 1.0;
            break;
          case VALUEMODE_STEP:
          case VALUEMODE_FACTOR: {
            const auto& table = m_valueMode == VALUEMODE_STEP ? m_steps : m_factors;
            const auto found = table.find(static_cast<WORD>(value));
            if (found == table.end()) return;
            v = m_valueMode == VALUEMODE_STEP ? current + found->second : current * found->second;
            if (v >= 1.0) v = 1.0;
            if (v <= 0.0) v = 0.0;
            break;
          }
          default:
            v = value * (m_msgType == MSG_CONTROLLER ? k7Bit : k14Bit);
            break;
        }
        break;
      }
      case MSG_WHEEL:
        v = event->GetWheel() * k14Bit;
        break;
      case MSG_NOTE_ON:
        if (event->GetNoteVel() == 0) return;
        v = current >= 0.5 ? 0.0 : 1.0;
        break;
      case MSG_NOTE_ON_OFF:
        v = event->GetNoteVel() > 0 ? 1.0 : 0.0;
        break;
      case MSG_CHANNEL_PRESSURE:
        v = event->GetVelocity() * k7Bit;
        break;
      default:
        return;
    }
    if (m_margin != 0.0) v = Clamp01((v - m_margin) / (1.0 - 2.0 * m_margin));
  }
  NotifyGroup(v);
}

BOOL CMidiInConnection::OnSysx(CEvent* event) {
  if (event == nullptr || event->GetKind() != CEvent::kSysxData) return FALSE;
  double v = 0.0;
  {
    Guard guard(this);
    const int width = kv::midi::SysxValueWidth(m_msgType);
    if (width == 0) return FALSE;
    const int length = event->GetSysxLength();
    const BYTE* bytes = event->GetSysxBytes();
    if (bytes == nullptr || static_cast<DWORD>(length) != m_prefixLength + static_cast<DWORD>(width) + m_suffixLength) {
      return FALSE;
    }
    if (m_prefixLength > 0 && std::memcmp(bytes, m_prefix, m_prefixLength) != 0) return FALSE;
    if (m_inactive != 0) return TRUE;
    const BYTE b0 = bytes[m_prefixLength];
    const BYTE b1 = width > 1 ? bytes[m_prefixLength + 1] : 0;
    if (m_msgType == MSG_SYSX_BYTE) {
      v = b0 * k7Bit;
    } else if (m_msgType == MSG_SYSX_MSB_FIRST) {
      v = b0 * k14BitHigh + b1 * k14Bit;
    } else {
      v = b1 * k14BitHigh + b0 * k14Bit;
    }
    v = TaperInput(v);
  }
  NotifyGroup(v);
  return TRUE;
}

void CMidiInConnection::OnNoteOff(int note, int channel) {
  {
    Guard guard(this);
    if (m_inactive != 0 || m_msgType != MSG_NOTE_ON_OFF) return;
    if ((m_note & 0xFF) != note) return;
    if (m_allChannels == 0 && m_channel != channel) return;
  }
  NotifyGroup(0.0);
}

HRESULT CMidiInConnection::Save(CFile* file, void* a, int* b) {
  HRESULT hr = CBaseMidiConnection::Save(file, a, b);
  if (FAILED(hr)) return hr;
  try {
    kv::midi::RecordWriter out(file);
    Guard guard(this);
    out.Put(static_cast<std::uint32_t>(m_attached));
    out.Put(static_cast<std::uint32_t>(m_valueMode));
    out.Put(static_cast<std::uint32_t>(m_allChannels));
    out.Put(static_cast<std::uint32_t>(m_keep));
    out.Put(m_userValue);
    for (const auto* table : {&m_steps, &m_factors}) {
      out.Put(static_cast<std::uint32_t>(table->size()));
      for (const auto& [key, value] : *table) {
        out.Put(key);
        out.Put(value);
      }
    }
  } catch (const CException&) {
    return STG_E_WRITEFAULT;
  }
  return hr;
}

HRESULT CMidiInConnection::Load(CFile* file, void* a, int* status) {
  int own = 21;
  if (status == nullptr) status = &own;
  HRESULT hr = CBaseMidiConnection::Load(file, a, status);
  if (FAILED(hr)) return hr;
  kv::midi::RecordReader in(file, status);
  std::uint32_t attached = 0, mode = 0, all = 0, keep = 0;
  double user = 0.0;
  {
    Guard guard(this);
    mode = m_valueMode, all = m_allChannels, keep = m_keep, user = m_userValue;
  }
  in.Get(&attached);
  in.Get(&mode);
  in.Get(&all);
  in.Get(&keep);
  in.Get(&user);
  std::map<WORD, float> tables[2];
  for (auto& table : tables) {
    std::uint32_t count = 0;
    if (!in.Get(&count)) break;
    // Each entry takes 6 bytes: a count beyond the bytes left is damage, not a table.
    if (!in.Fits(static_cast<ULONGLONG>(count) * 6)) break;
    for (std::uint32_t i = 0; i < count; ++i) {
      WORD key = 0;
      float value = 0.0f;
      if (!in.Get(&key) || !in.Get(&value)) break;
      try {
        if (!table.emplace(key, value).second) in.Short();
      } catch (const std::bad_alloc&) {
        in.Short();
      }
    }
  }
  {
    Guard guard(this);
    m_attached = 0;  // a loaded connection waits for its owner to attach it
    m_valueMode = mode, m_allChannels = all, m_keep = keep, m_userValue = user;
    m_steps = std::move(tables[0]);
    m_factors = std::move(tables[1]);
  }
  return *status == kv::midi::kRecordShortRead ? E_FAIL : hr;
}

HRESULT CMidiInConnection::CopyTo(CMidiInConnection* target) {
  if (target == nullptr) return E_POINTER;
  HRESULT hr = CBaseMidiConnection::CopyTo(static_cast<CBaseMidiConnection*>(target));
  if (FAILED(hr)) return hr;
  DWORD mode = 0, all = 0, keep = 0;
  double user = 0.0;
  std::map<WORD, float> steps, factors;
  try {
    Guard guard(this);
    mode = m_valueMode, all = m_allChannels, keep = m_keep, user = m_userValue;
    steps = m_steps;
    factors = m_factors;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  Guard guard(target);
  target->m_valueMode = mode, target->m_allChannels = all, target->m_keep = keep, target->m_userValue = user;
  target->m_steps = std::move(steps);
  target->m_factors = std::move(factors);
  return hr;
}

CMidiInConnection* CMidiInConnection::Clone(IAutomationDoc* document) {
  CMidiInConnection* copy = nullptr;
  if (FAILED(Create(&copy, document, m_pDispatcher, GetOwnerWord())) || copy == nullptr) return nullptr;
  if (FAILED(CopyTo(copy))) {
    copy->Release();
    return nullptr;
  }
  return copy;
}

// ---- CMidiInConnectionMgr -------------------------------------------------------------------------

class DispatcherLock {
 public:
  explicit DispatcherLock(CHeapCriticalSection* cs) : m_cs(cs) { EnterCriticalSection(*m_cs); }
  ~DispatcherLock() { LeaveCriticalSection(*m_cs); }
  DispatcherLock(const DispatcherLock&) = delete;
  DispatcherLock& operator=(const DispatcherLock&) = delete;

 private:
  CHeapCriticalSection* m_cs;
};

CMidiInConnectionMgr::CMidiInConnectionMgr() : m_pLock(new CHeapCriticalSection()) {}

CMidiInConnectionMgr::~CMidiInConnectionMgr() {
  // Leaves the monitor without the dispatcher's lock: the monitor holds its own while notifying.
  if (m_observing) CMidiInputMonitor::RemoveObserver(this);
  static constexpr IndexKind kOrder[] = {kControllers, kNotes, kNrpn,      kRpn,   kSysx7,
                                         kSysx8,       kSysx9, kSysxShort, kWheel, kAftertouch};
  for (IndexKind kind : kOrder) {
    Index& index = m_indexes[kind];
    // Every connection is let go, also after a group refused to let it leave, so none keeps a
    // pointer to this dispatcher.
    for (int i = 0; i < index.entries.GetCount(); ++i) {
      CMidiInConnection* connection = index.entries.GetItem(i);
      connection->SetAttachedFlag(FALSE);
      IParamConnectionGroup* group = nullptr;
      if (connection->GetConnectionGroup(&group) == S_OK && group != nullptr) {
        group->Unadvise(connection);
        group->Release();
      }
      connection->Release();
    }
    index.entries.RemoveAll();
  }
  Free(&m_reference);
  Free(&m_previous);
  Free(&m_learnedPrefix);
  Free(&m_learnedSuffix);
  delete m_pLock;
}

void CMidiInConnectionMgr::Free(Block* block) {
  if (block->bytes != nullptr) CoTaskMemFree(block->bytes);
  block->bytes = nullptr;
  block->length = 0;
}

HRESULT CMidiInConnectionMgr::Replace(Block* block, const BYTE* bytes, DWORD length) {
  Free(block);
  if (bytes == nullptr && length > 0) return E_POINTER;
  auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (copy == nullptr) return E_OUTOFMEMORY;
  if (length > 0) std::memcpy(copy, bytes, length);
  block->bytes = copy;
  block->length = length;
  return S_OK;
}

HRESULT CMidiInConnectionMgr::SetLearnedPrefix(const BYTE* bytes, DWORD length) {
  DispatcherLock lock(m_pLock);
  return Replace(&m_learnedPrefix, bytes, length);
}
HRESULT CMidiInConnectionMgr::SetLearnedSuffix(const BYTE* bytes, DWORD length) {
  DispatcherLock lock(m_pLock);
  return Replace(&m_learnedSuffix, bytes, length);
}
HRESULT CMidiInConnectionMgr::SetReferenceMessage(const BYTE* bytes, DWORD length) {
  DispatcherLock lock(m_pLock);
  return Replace(&m_reference, bytes, length);
}
HRESULT CMidiInConnectionMgr::SetPreviousMessage(const BYTE* bytes, DWORD length) {
  DispatcherLock lock(m_pLock);
  return Replace(&m_previous, bytes, length);
}

HRESULT CMidiInConnectionMgr::Start() {
  DispatcherLock lock(m_pLock);
  if (m_observing) return S_OK;
  if (!CMidiInputMonitor::AddObserver(this)) return E_FAIL;
  m_observing = TRUE;
  return S_OK;
}

BOOL CMidiInConnectionMgr::IsObserving() {
  DispatcherLock lock(m_pLock);
  return m_observing;
}

void CMidiInConnectionMgr::SetLearning(BOOL on, int step) {
  DispatcherLock lock(m_pLock);
  m_learning.store(on);
  m_learnStep = step;
}
BOOL CMidiInConnectionMgr::IsLearning() { return m_learning.load(); }
int CMidiInConnectionMgr::GetLearnStep() {
  DispatcherLock lock(m_pLock);
  return m_learnStep;
}
namespace {
// The packed last-message record: type 0-7, channel 8-11, note 12-18, controller 19-25, NRPN 26-39,
// RPN 40-53.
constexpr int kRecordShift[] = {0, 12, 19, 26, 40};
constexpr std::uint64_t kRecordMask[] = {0, 0x7F, 0x7F, 0x3FFF, 0x3FFF};
WORD RecordField(std::uint64_t record, int field) {
  return static_cast<WORD>((record >> kRecordShift[field]) & kRecordMask[field]);
}
}  // namespace

void CMidiInConnectionMgr::Record(DWORD type, int channel, int field, int number) {
  std::uint64_t old = m_record.load(std::memory_order_relaxed);
  std::uint64_t next = 0;
  do {
    next = old & ~std::uint64_t{channel < 0 ? 0xFF : 0xFFF};
    next |= type & 0xFFu;
    if (channel >= 0) next |= static_cast<std::uint64_t>(channel & 0x0F) << 8;
    if (field != kFieldNone) {
      next &= ~(kRecordMask[field] << kRecordShift[field]);
      next |= (static_cast<std::uint64_t>(number) & kRecordMask[field]) << kRecordShift[field];
    }
  } while (!m_record.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

DWORD CMidiInConnectionMgr::GetLearnedType() { return static_cast<DWORD>(m_record.load() & 0xFF); }
std::vector<BYTE> CMidiInConnectionMgr::GetLearnedPrefix() {
  DispatcherLock lock(m_pLock);
  return std::vector<BYTE>(m_learnedPrefix.bytes, m_learnedPrefix.bytes + m_learnedPrefix.length);
}
std::vector<BYTE> CMidiInConnectionMgr::GetLearnedSuffix() {
  DispatcherLock lock(m_pLock);
  return std::vector<BYTE>(m_learnedSuffix.bytes, m_learnedSuffix.bytes + m_learnedSuffix.length);
}
WORD CMidiInConnectionMgr::GetLearnedNote() { return RecordField(m_record.load(), kFieldNote); }
WORD CMidiInConnectionMgr::GetLearnedController() { return RecordField(m_record.load(), kFieldController); }
WORD CMidiInConnectionMgr::GetLearnedNrpn() { return RecordField(m_record.load(), kFieldNrpn); }
WORD CMidiInConnectionMgr::GetLearnedRpn() { return RecordField(m_record.load(), kFieldRpn); }
WORD CMidiInConnectionMgr::GetLearnedChannel() { return static_cast<WORD>((m_record.load() >> 8) & 0x0F); }

HRESULT CMidiInConnectionMgr::KeyOf(CMidiInConnection* connection, Key* key) {
  const DWORD type = connection->GetMsgType();
  const int channel = connection->GetChannel() & 0x0F;
  const auto channelKey = static_cast<DWORD>(channel) << 16;
  switch (type) {
    case MSG_CONTROLLER: {
      const WORD number = connection->GetControllerNumber() & 0x7F;
      *key = {kControllers, channelKey | number, number / 4, channel};
      return S_OK;
    }
    case MSG_NRPN: {
      const WORD number = connection->GetNrpnNumber() & 0x3FFF;
      *key = {kNrpn, channelKey | number, number / 512, channel};
      return S_OK;
    }
    case MSG_RPN: {
      const WORD number = connection->GetRpnNumber() & 0x3FFF;
      *key = {kRpn, channelKey | number, number / 512, channel};
      return S_OK;
    }
    case MSG_NOTE_ON:
    case MSG_NOTE_ON_OFF: {
      const WORD number = connection->GetNoteNumber() & 0x7F;
      *key = {kNotes, channelKey | number, number / 4, channel};
      return S_OK;
    }
    case MSG_WHEEL:
      *key = {kWheel, static_cast<DWORD>(channel), -1, channel};
      return S_OK;
    case MSG_CHANNEL_PRESSURE:
      *key = {kAftertouch, static_cast<DWORD>(channel), -1, channel};
      return S_OK;
    case MSG_SYSX_BYTE:
    case MSG_SYSX_MSB_FIRST:
    case MSG_SYSX_LSB_FIRST: {
      const BYTE* prefix = nullptr;
      DWORD length = 0;
      connection->GetSysxPrefix(&prefix, &length);
      // The short index is keyed by the manufacturer byte, the prefix's second.
      if (length < 2 || prefix == nullptr) return E_INVALIDARG;
      DWORD k = 0;
      IndexKind kind = kSysxShort;
      if (length >= 9) {
        kind = kSysx9, k = XorKey(prefix, 9);
      } else if (length == 8) {
        kind = kSysx8, k = XorKey(prefix, 8);
      } else if (length == 7) {
        kind = kSysx7, k = XorKey(prefix, 7);
      } else {
        k = prefix[1];
      }
      *key = {kind, k, static_cast<int>(k / 4), -1};
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

bool CMidiInConnectionMgr::Passes(const Index& index, int bucket, int channel) const {
  if (bucket >= 0 && (index.bucketMask.load(std::memory_order_relaxed) & (1u << (bucket & 31))) == 0) return false;
  if (channel >= 0 && (index.channelMask.load(std::memory_order_relaxed) & (1u << channel)) == 0) return false;
  return true;
}

bool CMidiInConnectionMgr::QuickReject(DWORD message) {
  if (m_learning.load(std::memory_order_relaxed)) return false;
  const int status = static_cast<int>(message & 0xF0);
  const int channel = static_cast<int>(message & 0x0F);
  const int data1 = static_cast<int>((message >> 8) & 0x7F);
  const int data2 = static_cast<int>((message >> 16) & 0x7F);
  switch (status) {
    case 0xB0:
      // The parameter-number controllers feed the RPN and NRPN parser: they always go on.
      if (data1 == 6 || data1 == 38 || (data1 >= 96 && data1 <= 101)) return false;
      if (Passes(m_indexes[kControllers], data1 / 4, channel)) return false;
      if (data1 != 123) Record(MSG_CONTROLLER, channel, kFieldController, data1);
      return true;
    case 0x80:
    case 0x90:
      if (Passes(m_indexes[kNotes], data1 / 4, channel)) return false;
      Record(MSG_NOTE_ON, channel, kFieldNote, data1);
      return true;
    default:
      return false;
  }
  (void)data2;
}

HRESULT CMidiInConnectionMgr::IndexOne(CMidiInConnection* connection) {
  Key key{};
  HRESULT hr = KeyOf(connection, &key);
  if (FAILED(hr)) return hr;
  Index& index = m_indexes[key.index];
  int duplicate = 0;
  CMidiInConnection* there = nullptr;
  while (index.entries.Lookup(FullKey(key.key, duplicate), &there)) {
    if (there == connection) return E_FAIL;
    if (duplicate == kMaxDuplicate) return E_OUTOFMEMORY;
    ++duplicate;
  }
  if (!index.entries.Add(FullKey(key.key, duplicate), connection)) return E_OUTOFMEMORY;
  if (key.bucket >= 0) {
    ++index.buckets[key.bucket];
    index.bucketMask.fetch_or(1u << (key.bucket & 31), std::memory_order_relaxed);
  }
  if (key.channel >= 0) {
    ++index.channels[key.channel];
    index.channelMask.fetch_or(static_cast<WORD>(1u << key.channel), std::memory_order_relaxed);
  }
  connection->AddRef();
  return S_OK;
}

HRESULT CMidiInConnectionMgr::UnindexOne(CMidiInConnection* connection) {
  Key key{};
  HRESULT hr = KeyOf(connection, &key);
  if (FAILED(hr)) return hr;
  Index& index = m_indexes[key.index];
  int duplicate = 0;
  CMidiInConnection* there = nullptr;
  for (;;) {
    if (!index.entries.Lookup(FullKey(key.key, duplicate), &there)) return E_FAIL;
    if (there == connection) break;
    if (duplicate == kMaxDuplicate) return E_FAIL;
    ++duplicate;
  }
  index.entries.RemoveKey(FullKey(key.key, duplicate));
  if (key.bucket >= 0 && --index.buckets[key.bucket] == 0 && index.buckets[(key.bucket + 32) & 63] == 0) {
    index.bucketMask.fetch_and(~(1u << (key.bucket & 31)), std::memory_order_relaxed);
  }
  if (key.channel >= 0 && --index.channels[key.channel] == 0) {
    index.channelMask.fetch_and(static_cast<WORD>(~(1u << key.channel)), std::memory_order_relaxed);
  }
  CloseGap(index, key.key, duplicate);
  connection->Release();
  return S_OK;
}

void CMidiInConnectionMgr::CloseGap(Index& index, DWORD key, int from) {
  CMidiInConnection* next = nullptr;
  for (int d = from + 1; d <= kMaxDuplicate && index.entries.Lookup(FullKey(key, d), &next); ++d) {
    index.entries.RemoveKey(FullKey(key, d));
    index.entries.Add(FullKey(key, d - 1), next);
  }
}

HRESULT CMidiInConnectionMgr::AttachConnection(CMidiInConnection* connection) {
  if (connection == nullptr) return E_POINTER;
  DispatcherLock lock(m_pLock);
  if (connection->GetAllChannels() && !kv::midi::IsSysxType(connection->GetMsgType())) {
    for (WORD channel = 0; channel < 16; ++channel) {
      connection->SetChannelField(channel);
      if (FAILED(IndexOne(connection))) {
        // Nothing of a half-made attachment stays.
        for (WORD done = 0; done < channel; ++done) {
          connection->SetChannelField(done);
          UnindexOne(connection);
        }
        connection->SetChannelField(15);
        return E_OUTOFMEMORY;
      }
    }
  } else {
    const HRESULT hr = IndexOne(connection);
    if (FAILED(hr)) return hr;
  }
  connection->SetAttachedFlag(TRUE);
  return S_OK;
}

HRESULT CMidiInConnectionMgr::DetachConnection(CMidiInConnection* connection) {
  if (connection == nullptr) return E_POINTER;
  DispatcherLock lock(m_pLock);
  connection->SetAttachedFlag(FALSE);
  HRESULT hr = S_OK;
  if (connection->GetAllChannels() && !kv::midi::IsSysxType(connection->GetMsgType())) {
    for (WORD channel = 0; channel < 16; ++channel) {
      connection->SetChannelField(channel);
      if (FAILED(UnindexOne(connection))) hr = E_FAIL;
    }
  } else if (FAILED(UnindexOne(connection))) {
    hr = E_FAIL;
  }
  if (FAILED(hr)) connection->SetAttachedFlag(TRUE);
  return hr;
}

CMidiInConnection* CMidiInConnectionMgr::Lookup(IndexKind index, DWORD key, int duplicate) {
  DispatcherLock lock(m_pLock);
  CMidiInConnection* found = nullptr;
  if (index < 0 || index >= kIndexCount) return nullptr;
  m_indexes[index].entries.Lookup(FullKey(key, duplicate), &found);
  return found;
}

void CMidiInConnectionMgr::Deliver(IndexKind kind, DWORD key, CEvent* event) {
  Index& index = m_indexes[kind];
  CMidiInConnection* connection = nullptr;
  for (int d = 0; d <= kMaxDuplicate && index.entries.Lookup(FullKey(key, d), &connection); ++d) {
    connection->OnMidiMessage(event);
  }
}

void CMidiInConnectionMgr::OnMessage(DWORD message) {
  if (QuickReject(message)) return;
  const int status = static_cast<int>(message & 0xF0);
  const int note = static_cast<int>((message >> 8) & 0x7F);
  const int velocity = static_cast<int>((message >> 16) & 0x7F);
  if (status == 0x80 || (status == 0x90 && velocity == 0)) DispatchNoteOff(note, static_cast<int>(message & 0x0F));
  CMidiInputMonitor::CEventObserver::OnMessage(message);
}

void CMidiInConnectionMgr::DispatchNoteOff(int note, int channel) {
  DispatcherLock lock(m_pLock);
  Record(MSG_NOTE_ON, channel, kFieldNote, note);
  Index& index = m_indexes[kNotes];
  if (!Passes(index, note / 4, channel)) return;
  const DWORD key = (static_cast<DWORD>(channel) << 16) | static_cast<DWORD>(note);
  CMidiInConnection* connection = nullptr;
  for (int d = 0; d <= kMaxDuplicate && index.entries.Lookup(FullKey(key, d), &connection); ++d) {
    connection->OnNoteOff(note, channel);
  }
}

void CMidiInConnectionMgr::OnEvent(CEvent* event) {
  if (event == nullptr) return;
  const int kind = event->GetKind();
  if (kind == CEvent::kNrpn) {
    int flag = 0;
    event->GetCtrlVal(&flag);
    if (flag != 0) return;
  }
  DispatcherLock lock(m_pLock);
  if (kind == CEvent::kSysxData) {
    if (m_learning.load()) Learn(event->GetSysxBytes(), static_cast<DWORD>(event->GetSysxLength()));
    DispatchSysx(event);
    return;
  }
  const int channel = event->GetChannel();
  const auto channelKey = static_cast<DWORD>(channel) << 16;
  IndexKind index = kControllers;
  DWORD key = 0;
  int bucket = -1;
  switch (kind) {
    case CEvent::kRpn: {
      const int number = event->GetCtrlNum();
      Record(MSG_RPN, channel, kFieldRpn, number);
      index = kRpn, key = channelKey | static_cast<DWORD>(number), bucket = number / 512;
      break;
    }
    case CEvent::kNrpn: {
      const int number = event->GetCtrlNum();
      Record(MSG_NRPN, channel, kFieldNrpn, number);
      index = kNrpn, key = channelKey | static_cast<DWORD>(number), bucket = number / 512;
      break;
    }
    case CEvent::kNote: {
      const int note = event->GetDataByte(0) & 0x7F;
      Record(MSG_NOTE_ON, channel, kFieldNote, note);
      index = kNotes, key = channelKey | static_cast<DWORD>(note), bucket = note / 4;
      break;
    }
    case CEvent::kController: {
      const int number = event->GetCtrlNum() & 0x7F;
      Record(MSG_CONTROLLER, channel, kFieldController, number);
      index = kControllers, key = channelKey | static_cast<DWORD>(number), bucket = number / 4;
      break;
    }
    case CEvent::kChannelAftertouch:
      Record(MSG_CHANNEL_PRESSURE, channel, kFieldNone, 0);
      index = kAftertouch, key = static_cast<DWORD>(channel);
      break;
    case CEvent::kWheel:
      Record(MSG_WHEEL, channel, kFieldNone, 0);
      index = kWheel, key = static_cast<DWORD>(channel);
      break;
    default:
      return;
  }
  if (!Passes(m_indexes[index], bucket, channel)) return;
  Deliver(index, key, event);
}

void CMidiInConnectionMgr::DispatchSysx(CEvent* event) {
  const BYTE* bytes = event->GetSysxBytes();
  const int n = event->GetSysxLength();
  if (bytes == nullptr || n < 2) return;
  struct Try {
    int least;
    IndexKind index;
    int prefix;
  };
  static constexpr Try kTries[] = {{11, kSysx9, 9}, {10, kSysx8, 8}, {9, kSysx7, 7}, {2, kSysxShort, 0}};
  for (const Try& t : kTries) {
    if (n < t.least) continue;
    const DWORD key = t.prefix > 0 ? XorKey(bytes, t.prefix) : bytes[1];
    Index& index = m_indexes[t.index];
    if (!Passes(index, static_cast<int>(key / 4), -1)) continue;
    CMidiInConnection* connection = nullptr;
    for (int d = 0; d <= kMaxDuplicate && index.entries.Lookup(FullKey(key, d), &connection); ++d) {
      if (connection->OnSysx(event)) return;
    }
  }
}

void CMidiInConnectionMgr::Learn(const BYTE* bytes, DWORD length) {
  if (bytes == nullptr || length == 0) return;
  auto valueAt = [](const Block& b, DWORD at, bool msbFirst) -> int {
    if (b.bytes == nullptr || at + 1 >= b.length) return -1;
    return msbFirst ? b.bytes[at] * 128 + b.bytes[at + 1] : b.bytes[at + 1] * 128 + b.bytes[at];
  };
  switch (m_learnStep) {
    case 0: {
      if (m_reference.bytes == nullptr || m_reference.length != length) break;
      DWORD common = 0;
      while (common < length && m_reference.bytes[common] == bytes[common]) ++common;
      if (common == length) break;
      Replace(&m_learnedPrefix, bytes, common);
      auto sameFrom = [&](DWORD from) {
        return from <= length && std::memcmp(bytes + from, m_reference.bytes + from, length - from) == 0;
      };
      if (sameFrom(common + 1)) {
        Replace(&m_learnedSuffix, bytes + common + 1, length - common - 1);
        m_learnStep = 1;
      } else if (sameFrom(common + 2)) {
        Replace(&m_learnedSuffix, bytes + common + 2, length - common - 2);
        m_learnStep = 2;
      }
      break;
    }
    case 1:
      Record(MSG_SYSX_BYTE, -1, kFieldNone, 0);
      break;
    case 2: {
      const DWORD at = m_learnedPrefix.length;
      const Block incoming{const_cast<BYTE*>(bytes), length};
      auto monotonic = [&](bool msbFirst) {
        const int m = valueAt(incoming, at, msbFirst);
        const int r = valueAt(m_reference, at, msbFirst);
        const int q = valueAt(m_previous, at, msbFirst);
        if (m < 0 || r < 0 || q < 0) return false;
        return (m < r && r < q) || (m > r && r > q);
      };
      if (monotonic(true)) {
        m_learnStep = 3;
      } else if (monotonic(false)) {
        m_learnStep = 4;
      }
      break;
    }
    case 3:
      Record(MSG_SYSX_MSB_FIRST, -1, kFieldNone, 0);
      break;
    case 4:
      Record(MSG_SYSX_LSB_FIRST, -1, kFieldNone, 0);
      break;
    default:
      break;
  }
  if (m_reference.bytes != nullptr) {
    Free(&m_previous);
    m_previous = m_reference;
    m_reference = Block{};
  }
  Replace(&m_reference, bytes, length);
}
