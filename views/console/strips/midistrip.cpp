#include "views/console/strips/midistrip.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "app/controls/consolebitmaps.h"
#include "app/document/korvantadoc.h"
#include "app/shell/transportflags.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "base/ui/drawhelpers.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/dialogs/patchbrowser.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/midiports.h"
#include "platform/com/taskmem.h"
#include "platform/ui/menu.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"
#include "views/console/consolebase.h"
#include "views/console/consoleview.h"
#include "views/console/strips/stripaction.h"

namespace {

KV_GUID(kParamMuteButton, 0xD9549631, 0x7A75, 0x4C7A, 0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F);
KV_GUID(kParamSoloButton, 0xB7BDD952, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamArmButton, 0x0220D78D, 0x8256, 0x4502, 0x83, 0x66, 0x91, 0x73, 0x4E, 0x75, 0xFC, 0x3F);

constexpr int kHintMute = 6;
constexpr int kHintPort = 7;
constexpr int kHintBank = 8;
constexpr int kHintPatch = 9;
constexpr int kMaxMenuPorts = 17;
constexpr int kMaxMenuBank = 16382;

using Id = CBaseConsoleStrip::EStripControlIds;

// The keyboard walk through the strip.
constexpr Id kWalk[] = {CBaseConsoleStrip::kTitle,   CBaseConsoleStrip::kEffectsBin, CBaseConsoleStrip::kOutputPort,
                        CBaseConsoleStrip::kMidiChannel, CBaseConsoleStrip::kBank,   CBaseConsoleStrip::kPatchRow,
                        CBaseConsoleStrip::kChorus,  CBaseConsoleStrip::kReverb,     CBaseConsoleStrip::kMute,
                        CBaseConsoleStrip::kSolo,    CBaseConsoleStrip::kRecordArm,  CBaseConsoleStrip::kPan,
                        CBaseConsoleStrip::kVolume,  CBaseConsoleStrip::kInput};

CMidiTrackStrip::PortList& Ports() {
  static CMidiTrackStrip::PortList ports;
  return ports;
}
CMidiTrackStrip::PatchBrowser g_browser = nullptr;
int g_menuRows = 0;

int g_livingMidiStrips = 0;
CBitmap* g_faderBacking = nullptr;

int PortCount(CSeq* seq) { return Ports().count ? Ports().count() : CSeqPorts(seq).GetCount(); }
BOOL IsHardwarePort(CSeq* seq, int port) { return Ports().hardware ? Ports().hardware(port) : CSeqPorts(seq).IsHardwarePort(port); }
BOOL IsSoftSynthPort(CSeq* seq, int port) {
  return Ports().softSynth ? Ports().softSynth(port) : CSeqPorts(seq).IsSoftSynthPort(port);
}
CString PortName(CSeq* seq, int port) { return Ports().name ? Ports().name(port) : CString(CSeqPorts(seq).GetPortName(port)); }

BOOL DialogBrowser(IInstrument* instrument, CTrack* track, CWnd* parent, int* bank, int* patch) {
  CPatchBrowserDlg browser(instrument, track, parent);
  if (browser.DoModal() != IDOK) return FALSE;
  *bank = browser.GetBank();
  *patch = browser.GetPatch();
  return TRUE;
}

// The instrument's bank numbers; freed on every path with the holder.
struct BankList {
  int* banks = nullptr;
  int count = 0;
  explicit BankList(IInstrument* instrument) {
    if (instrument == nullptr || !instrument->GetBanks(&banks, &count)) {
      banks = nullptr;
      count = 0;
    }
  }
  ~BankList() {
    if (banks != nullptr) CoTaskMemFree(banks);
  }
  BankList(const BankList&) = delete;
  BankList& operator=(const BankList&) = delete;
  int Find(int bank) const {
    for (int i = 0; i < count; ++i)
      if (banks[i] == bank) return i;
    return -1;
  }
};

CString ListTitle(IInstrument* instrument, int bank) {
  if (instrument == nullptr) return CString();
  KVComPtr<CNameList> list;
  instrument->GetPatchNames(list, static_cast<WORD>(bank));
  return list ? list->GetTitle() : CString();
}

CString InputText(DWORD flags) {
  if (flags == 0) return "keine";
  if ((flags & CMidiTrackStrip::kOmniFlag) != 0) return "MIDI Omni";
  CString text = "MIDI-Kan.";
  bool first = true;
  for (int c = 0; c < 16; ++c) {
    if ((flags & (1u << c)) == 0) continue;
    CString number;
    number.Format(first ? "%d" : ", %d", c + 1);
    text += number;
    first = false;
  }
  return text;
}

// The channel index of a set holding exactly one of channels 1-16, else -1.
int SingleChannel(DWORD flags) {
  if ((flags & CMidiTrackStrip::kOmniFlag) != 0) return -1;
  int found = -1;
  for (int c = 0; c < 16; ++c) {
    if ((flags & (1u << c)) == 0) continue;
    if (found != -1) return -1;
    found = c;
  }
  return found;
}

int LowestChannel(DWORD flags) {
  for (int c = 0; c < 16; ++c)
    if ((flags & (1u << c)) != 0) return c;
  return -1;
}

bool IsRow(Id id) {
  return id == CBaseConsoleStrip::kOutputPort || id == CBaseConsoleStrip::kMidiChannel || id == CBaseConsoleStrip::kBank ||
         id == CBaseConsoleStrip::kPatchRow || id == CBaseConsoleStrip::kInput;
}

bool IsButton(Id id) { return id == CBaseConsoleStrip::kMute || id == CBaseConsoleStrip::kSolo || id == CBaseConsoleStrip::kRecordArm; }

}  // namespace

void CMidiTrackStrip::SetPortsForTesting(PortList ports) { Ports() = std::move(ports); }
void CMidiTrackStrip::InstallPatchBrowser(PatchBrowser browser) { g_browser = browser; }
void CMidiTrackStrip::SetMenuRowsForTesting(int rows) { g_menuRows = rows; }

BEGIN_MESSAGE_MAP(CMidiTrackStrip, CTrackStrip)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CMidiTrackStrip::CMidiTrackStrip(CBaseConsoleView* view, int trackIndex)
    : CTrackStrip(view, kMidiTrack, trackIndex),
      m_bin(view != nullptr ? dynamic_cast<CKorvantaDoc*>(view->GetDocument()) : nullptr, view) {
  m_nWidth = kStripWidth;
  if (g_livingMidiStrips++ == 0) {
    g_faderBacking = new CBitmap;
    g_faderBacking->Attach(kv::ctl::LoadConsoleBitmap("IDB_FADER_BACKING"));
  }
}

CMidiTrackStrip::~CMidiTrackStrip() {
  // Unbound while the whole strip is there: a value the automation sends now reaches no control
  // and no owner that is half gone.
  for (CKorvConsoleControl* control : std::initializer_list<CKorvConsoleControl*>{&m_volume, &m_pan, &m_mute, &m_solo, &m_arm, &m_chorus, &m_reverb})
    control->Unbind();
  if (--g_livingMidiStrips == 0) {
    delete g_faderBacking;
    g_faderBacking = nullptr;
  }
}

CKorvantaDoc* CMidiTrackStrip::GetProject() const {
  return m_pView != nullptr ? dynamic_cast<CKorvantaDoc*>(m_pView->GetDocument()) : nullptr;
}

CSeq* CMidiTrackStrip::GetSeq() const {
  CKorvantaDoc* doc = GetProject();
  return doc != nullptr ? doc->GetSeq() : nullptr;
}

IInstrument* CMidiTrackStrip::InstrumentFor(int port, int channel) const {
  CSeq* seq = GetSeq();
  return seq != nullptr ? seq->GetInstrument(port, channel) : nullptr;
}

void CMidiTrackStrip::Notify(int hint) {
  if (CKorvantaDoc* doc = GetProject()) doc->NotifyViews(nullptr, hint, static_cast<LONG>(m_nModelIndex));
}

// ---- creation ----

BOOL CMidiTrackStrip::CreateControls(BOOL withTitle) {
  m_nRowHeight = (m_pView != nullptr ? m_pView->GetLineHeight() : 13) + 2;
  if (!CBaseConsoleStrip::CreateControls(withTitle)) return FALSE;
  SetIndex(m_nModelIndex);
  const ControlInfo* title = FindRecord(kTitle);
  const LONG top = title != nullptr ? title->rect.top : m_rcCursor.top;
  RECT cursor = m_rcCursor;
  cursor.bottom = cursor.top + 40;
  ::OffsetRect(&cursor, 0, 2);
  if (CreateEffectsBin(m_bin, cursor)) {
    m_pFirstFocus = &m_bin;
  }
  ::OffsetRect(&cursor, 0, 41);
  SetIndex(m_nModelIndex);

  // The four selection rows.
  for (Id row : {kOutputPort, kMidiChannel, kBank, kPatchRow}) {
    const RECT r{cursor.left, cursor.top, cursor.left + kStripWidth, cursor.top + m_nRowHeight};
    AddRecord(new ControlInfo{row, r, new CString, FALSE, 0});
    ::OffsetRect(&cursor, 0, m_nRowHeight);
  }
  const int port = m_pTrack != nullptr ? m_pTrack->GetPort() : 0;
  const int channel = m_pTrack != nullptr ? m_pTrack->GetStrip().GetChannel() : -1;
  UpdatePortText(port);
  UpdateChannelText(channel);
  // The bank row starts from the track's own bank.
  m_nShownBank = m_pTrack != nullptr ? m_pTrack->GetStrip().GetBank() : -1;
  UpdateBankText(m_nShownBank, port, channel);
  UpdatePatchText(port, channel, m_nShownBank, m_pTrack != nullptr ? m_pTrack->GetStrip().GetPatch() + 1 : 0);

  const int number = m_nModelIndex + 1;
  struct FaderSpec {
    CKorvConsoleHorzFader* fader;
    Id id;
    const char* caption;
    const char* name;
    int controller;
  } faders[] = {{&m_chorus, kChorus, "Chorus", "Spur %d MIDI-Chorus", 93}, {&m_reverb, kReverb, "Hall", "Spur %d MIDI-Hall", 91}};
  for (const FaderSpec& f : faders) {
    const RECT r{cursor.left, cursor.top + 2, cursor.left + 55, cursor.top + 27};
    if (f.fader->Create(nullptr, "", WS_CHILD | WS_VISIBLE, r, this, f.id)) {
      f.fader->CMFC_PanFader::SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f, 0, kNoGangColour, f.caption);
      f.fader->m_fFineStep = 1.0f / 128.0f;
      MapWindow(f.fader->m_hWnd, f.id);
      f.fader->SetValueTextKind(CBaseConsoleControl::kTextRoundedUp);
      CString name;
      name.Format(f.name, number);
      f.fader->SetName(name);
      f.fader->SetRangeOnce(0.0f, 127.0f);
      f.fader->m_pOwner = this;
      f.fader->m_nId = f.id;
      f.fader->m_controller.m_value = f.controller;
      f.fader->m_channel.m_value = std::max(0, channel);
    }
    ::OffsetRect(&cursor, 0, f.id == kChorus ? 30 : 25);
  }

  struct ButtonSpec {
    CConsolePaintedButton* button;
    Id id;
    const char* tip;
    const char* name;
  } buttons[] = {{&m_mute, kMute, "Stumm", "Spur %d Stumm"}, {&m_solo, kSolo, "Solo", "Spur %d Solo"},
                 {&m_arm, kRecordArm, "Aufnahmebereit", "Spur %d Bereit"}};
  for (const ButtonSpec& b : buttons) {
    AddRecord(new ControlInfo{b.id, RECT{cursor.left, cursor.top, cursor.left + 20, cursor.top + 22}, nullptr, FALSE, 0});
    m_tips[b.id] = b.tip;
    CString name;
    name.Format(b.name, number);
    b.button->SetName(name);
    b.button->SetRangeOnce(0.0f, 1.0f);
    b.button->m_pOwner = this;
    b.button->m_nId = b.id;
    b.button->m_controller.m_value = -1;
    b.button->m_channel.m_value = std::max(0, channel);
  }
  if (m_pTrack != nullptr) {
    BYTE mute = 0;
    m_pTrack->GetStrip().UpdateMuteState(&mute);
    m_mute.SetValue((mute & CXStrip::kMuteUser) != 0 ? 1.0f : 0.0f, 2);
    m_solo.SetValue(m_pTrack->GetStrip().GetSolo() != 0 ? 1.0f : 0.0f, 2);
    m_nArmed = m_pTrack->GetStrip().GetArm() != 0 ? 1 : 0;
  }
  ::OffsetRect(&cursor, 0, 24);

  const RECT panRect{cursor.left, cursor.top, cursor.left + 54, cursor.top + 12};
  if (m_pan.Create(nullptr, "", WS_CHILD | WS_VISIBLE, panRect, this, kPan)) {
    m_pan.CMFC_PanFader::SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f, 0, kNoGangColour, "");
    m_pan.SetDefault(64.0f);
    MapWindow(m_pan.m_hWnd, kPan);
    m_pan.SetValueTextKind(CBaseConsoleControl::kTextPan);
    CString name;
    name.Format("Spur %d Pan", number);
    m_pan.SetName(name);
    m_pan.SetRangeOnce(0.0f, 127.0f);
    m_pan.m_pOwner = this;
    m_pan.m_nId = kPan;
    m_pan.m_controller.m_value = 10;
    m_pan.m_channel.m_value = std::max(0, channel);
    m_pan.m_fFineStep = 1.0f / 128.0f;
  }
  ::OffsetRect(&cursor, 0, 16);

  if (m_volume.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, kVolume)) {
    m_volume.m_pBackground = g_faderBacking;
    MapWindow(m_volume.m_hWnd, kVolume);
    m_volume.SetValueTextKind(CBaseConsoleControl::kTextRoundedUp);
    CString name;
    name.Format("Spur %d Lautstärke", number);
    m_volume.SetName(name);
    m_volume.CMFC_Fader::SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f);
    m_volume.SetColor(kNoGangColour);
    m_volume.SetDefault(101.0f);
    m_volume.SetRangeOnce(0.0f, 127.0f);
    m_volume.m_strCaption = "MIDI";
    struct Mark {
      const char* label;
      float position;
    } const marks[] = {{"0", 0.0f}, {"64", 64.0f}, {"127", 127.0f}};
    m_volume.SetSize(static_cast<int>(std::size(marks)));
    for (int i = 0; i < static_cast<int>(std::size(marks)); ++i) m_volume.SetMarking(i, marks[i].label, marks[i].position, 0);
    m_volume.m_pOwner = this;
    m_volume.m_nId = kVolume;
    m_volume.m_controller.m_value = 7;
    m_volume.m_channel.m_value = std::max(0, channel);
    m_volume.SetWindowPos(nullptr, cursor.left + (kStripWidth - 4 - 33) / 2, cursor.top, 33, 191, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::OffsetRect(&cursor, 0, 191 + m_nRowHeight);

  const RECT input{cursor.left, cursor.top, cursor.left + kStripWidth, cursor.top + m_nRowHeight};
  AddRecord(new ControlInfo{kInput, input, new CString, FALSE, 0});
  UpdateInputDisplay();
  m_pLastFocus = nullptr;

  m_rcStrip = RECT{m_rcStrip.left, top, m_rcStrip.left + std::max<int>(m_nWidth, 33 + 4), input.bottom + 2};
  SetArm(m_nArmed, 2, TRUE);
  CSeq* seq = GetSeq();
  m_dwTimeStamp = seq != nullptr ? static_cast<DWORD>(seq->GetNow()) : 0;
  BindControls();
  if (GetSafeHwnd() != nullptr) {
    SetWindowPos(nullptr, 0, 0, m_nWidth, m_rcStrip.bottom - m_rcStrip.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateTitleWidth();
  }
  return TRUE;
}

void CMidiTrackStrip::SetIndex(int index) {
  CTrackStrip::SetIndex(index);
  if (m_pTrack == nullptr || m_bin.GetSafeHwnd() == nullptr) return;
  IFxChain* chain = nullptr;
  if (m_pTrack->GetStrip().GetFxInsert(nullptr, &chain, 1, nullptr) == 0 || chain == nullptr) return;
  CKorvantaDoc* doc = GetProject();
  const int track = index;
  m_bin.SetChainLocator([doc, track]() -> IFxChain* {
    CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
    CTrack* t = seq != nullptr ? seq->GetTrack(track) : nullptr;
    IFxChain* found = nullptr;
    if (t == nullptr || t->GetStrip().GetFxInsert(nullptr, &found, 0, nullptr) == 0) return nullptr;
    return found;
  });
  m_bin.SetEffectChain(chain, 1, FALSE);
}

CString CMidiTrackStrip::GetModuleName() const {
  CString name;
  name.Format("Konsole-Spurmodul %d", m_nModelIndex);
  return name;
}

HRESULT CMidiTrackStrip::BindControls() {
  const CString module = GetModuleName();
  const GUID* continuous = &CKorvConsoleControl::kContinuousType;
  const GUID* sw = &CKorvConsoleControl::kSwitchType;
  const double mute = m_pTrack != nullptr && (m_pTrack->GetStrip().GetMuteFlags() & CXStrip::kMuteUser) != 0 ? 1.0 : 0.0;
  struct Binding {
    CKorvConsoleControl* control;
    double neutral;
    const GUID* connection;
    const GUID* kind;
    const char* name;  // null: the automation server's name of the kind
    int number;
  } bindings[] = {
      {&m_volume, 1.0, continuous, &GUID_ConnTypeMidiController, "Lautstärkeregler", 7},
      {&m_pan, 0.5, continuous, &GUID_ConnTypeMidiController, "Pan-Knopf", 10},
      {&m_mute, mute, sw, &kParamMuteButton, nullptr, -1},
      {&m_solo, 0.0, sw, &kParamSoloButton, nullptr, -1},
      {&m_arm, 0.0, sw, &kParamArmButton, nullptr, -1},
      {&m_chorus, 0.0, continuous, &GUID_ConnTypeMidiController, "MIDI-Chorus-Regler", 93},
      {&m_reverb, 0.0, continuous, &GUID_ConnTypeMidiController, "MIDI-Hall-Regler", 91},
  };
  for (const Binding& b : bindings) {
    CString parameter = b.name != nullptr ? CString(b.name) : CString();
    if (b.name == nullptr) CTrack::GetNamedGuidName(b.kind, &parameter);
    const HRESULT hr = b.control->Bind(module.GetString(), b.neutral, b.connection, &CONTAINER_TRACK, m_nModelIndex, nullptr,
                                       b.kind, parameter.GetString(), static_cast<DWORD>(b.number));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- the faders ----

namespace {
void ApplyFader(CKorvConsoleControl& control, float value, DWORD flags) {
  if ((flags & 1) != 0) control.NotifyPosition(value);
  if ((flags & 2) != 0) control.SetValue(value, 0);
}
}  // namespace

void CMidiTrackStrip::SetChorus(float value, DWORD flags) { ApplyFader(m_chorus, value, flags); }
void CMidiTrackStrip::SetReverb(float value, DWORD flags) { ApplyFader(m_reverb, value, flags); }
void CMidiTrackStrip::SetVolume(float value, DWORD flags) { ApplyFader(m_volume, value, flags); }
void CMidiTrackStrip::SetPan(float value, DWORD flags) { ApplyFader(m_pan, value, flags); }

CBaseConsoleControl* CMidiTrackStrip::GetControl(EStripControlIds id) {
  switch (id) {
    case kChorus: return &m_chorus;
    case kReverb: return &m_reverb;
    case kVolume: return &m_volume;
    case kPan: return &m_pan;
    case kMute: return &m_mute;
    case kSolo: return &m_solo;
    case kRecordArm: return &m_arm;
    default: return nullptr;
  }
}

void CMidiTrackStrip::CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) {
  list.push_back(&m_chorus);
  list.push_back(&m_reverb);
  list.push_back(&m_pan);
  list.push_back(&m_volume);
}

BOOL CMidiTrackStrip::GetToolText(EStripControlIds id, CString& text) {
  if (IsRow(id)) {
    text = GetRowTip(id);
    return TRUE;
  }
  CString tip;
  if (!FormatControlTip(id, tip)) return FALSE;
  // The tool tip's buffer holds 80 characters with the terminator.
  text = tip.GetLength() > 79 ? tip.Left(79) : tip;
  return TRUE;
}

// ---- the rows' texts ----

void CMidiTrackStrip::SetRowText(EStripControlIds row, const CString& text, const CString& tip) {
  ControlInfo* record = FindRecord(row);
  if (record == nullptr || record->text == nullptr) return;
  *record->text = text;
  record->data = 0;
  m_tips[row] = tip;
}

CString CMidiTrackStrip::GetRowText(EStripControlIds row) const {
  const ControlInfo* record = FindRecord(row);
  return record != nullptr && record->text != nullptr ? *record->text : CString();
}

CString CMidiTrackStrip::GetRowTip(EStripControlIds row) const {
  auto it = m_tips.find(row);
  return it != m_tips.end() ? it->second : CString();
}

void CMidiTrackStrip::RepaintRow(EStripControlIds row) {
  ControlInfo* record = FindRecord(row);
  if (record != nullptr && GetSafeHwnd() != nullptr) InvalidateRect(&record->rect, TRUE);
}

CString CMidiTrackStrip::FormatPortText(int port, int channel) {
  CString text;
  text.Format("%d-", port + 1);
  CSeq* seq = GetSeq();
  const BOOL hardware = IsHardwarePort(seq, port);
  if (!hardware && !IsSoftSynthPort(seq, port)) return text;
  if (hardware && channel != -1 && seq != nullptr) {
    IInstrument* instrument = seq->GetInstrument(port, channel);
    if (instrument != nullptr && instrument != static_cast<IInstrument*>(CInstrument::GetDefault())) {
      text += instrument->GetName();
      return text;
    }
  }
  text += PortName(seq, port);
  return text;
}

void CMidiTrackStrip::UpdatePortText(int port) {
  const int count = PortCount(GetSeq());
  int shown = port;
  if (port > count) shown = count > 0 ? 1 : (m_pTrack != nullptr ? m_pTrack->GetPort() : 0);
  const CString text = FormatPortText(shown, m_pTrack != nullptr ? m_pTrack->GetStrip().GetChannel() : -1);
  SetRowText(kOutputPort, text, "Ausgang: " + text);
}

void CMidiTrackStrip::UpdateChannelText(int channel) {
  CString text = "Kanal: keiner";
  if (channel != -1) text.Format("Kanal: %d", channel + 1);
  SetRowText(kMidiChannel, text, text);
}

void CMidiTrackStrip::UpdateBankText(int bank, int port, int channel) {
  m_nShownBank = bank;
  CString text = "Bank: ---";
  if (bank != -1) {
    IInstrument* instrument = InstrumentFor(port, channel);
    const BankList list(instrument);
    int match = -1;
    for (int i = 0; i < list.count && match == -1; ++i)
      if (static_cast<std::int16_t>(list.banks[i]) == static_cast<std::int16_t>(bank)) match = i;
    if (match != -1) {
      text.Format("%u-%s", static_cast<unsigned>(bank), ListTitle(instrument, bank).GetString());
    } else {
      // Not an entry of the instrument: the track's own bank.
      m_nShownBank = m_pTrack != nullptr ? m_pTrack->GetStrip().GetBank() : -1;
      if (m_nShownBank != -1) {
        text.Format("%d", m_nShownBank);
        const CString title = ListTitle(instrument, m_nShownBank);
        if (!title.IsEmpty()) text += "-" + title;
      }
    }
  }
  SetRowText(kBank, text, "Bank: " + text);
}

void CMidiTrackStrip::UpdatePatchText(int port, int channel, int bank, int n) {
  IInstrument* instrument = InstrumentFor(port, channel);
  KVComPtr<CNameList> list;
  if (instrument != nullptr) instrument->GetPatchNames(list, static_cast<WORD>(bank));
  const int count = list ? list->GetCount() : 128;
  n = std::clamp(n, 0, count);
  CString text = "keiner";
  if (n > 0) {
    if (list) {
      list->GetName(text, n - 1);
    } else {
      text.Format("%d", n - 1);
    }
  }
  SetRowText(kPatchRow, text, "Patch: " + text);
}

DWORD CMidiTrackStrip::GetInputFlags() const { return m_pTrack != nullptr ? m_pTrack->GetStrip().GetInputFlags() : 0; }

void CMidiTrackStrip::UpdateInputDisplay() {
  const CString text = InputText(GetInputFlags());
  SetRowText(kInput, text, "Eingang: " + text);
  RepaintRow(kInput);
}

// ---- the setters ----

BOOL CMidiTrackStrip::StoreRowValue(CKorvantaDoc* doc, int trackIndex, EStripControlIds row, int value, int hint) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CTrack* track = seq != nullptr ? seq->GetTrack(trackIndex) : nullptr;
  if (track == nullptr) return FALSE;
  CXStrip& strip = track->GetStrip();
  const auto notify = [doc, trackIndex](int h) { doc->NotifyViews(nullptr, h, static_cast<LONG>(trackIndex)); };
  switch (row) {
    case kOutputPort: track->SetPort(value); break;
    case kMidiChannel:
      strip.SetChannel(value);
      // The patch goes out again on the new channel.
      strip.SetPatch(strip.GetPatch());
      notify(kHintPatch);
      doc->UpdateMidiEchoTrack(trackIndex);
      break;
    case kBank:
      strip.SetBank(value);
      strip.SetPatch(strip.GetPatch());
      notify(kHintPatch);
      break;
    case kPatchRow: strip.SetPatch(value); break;
    case kInput: {
      const DWORD flags = static_cast<DWORD>(value);
      strip.ChangeInputFlags(flags, ~flags);
      break;
    }
    default: return FALSE;
  }
  doc->SetModifiedFlag(TRUE);
  notify(hint);
  return TRUE;
}

int CMidiTrackStrip::TrackValue(EStripControlIds row) const {
  if (m_pTrack == nullptr) return -1;
  const CXStrip& strip = m_pTrack->GetStrip();
  switch (row) {
    case kOutputPort: return m_pTrack->GetPort();
    case kMidiChannel: return strip.GetChannel();
    case kBank: return strip.GetBank();
    case kPatchRow: return strip.GetPatch();
    case kInput: return static_cast<int>(strip.GetInputFlags());
    default: return -1;
  }
}

namespace {
int RowHint(Id row) {
  switch (row) {
    case CBaseConsoleStrip::kBank: return kHintBank;
    case CBaseConsoleStrip::kPatchRow: return kHintPatch;
    case CBaseConsoleStrip::kInput: return kHintMute;
    default: return kHintPort;
  }
}
const char* RowName(Id row) {
  switch (row) {
    case CBaseConsoleStrip::kOutputPort: return "Ausgang";
    case CBaseConsoleStrip::kMidiChannel: return "Kanal";
    case CBaseConsoleStrip::kBank: return "Bank";
    case CBaseConsoleStrip::kPatchRow: return "Patch";
    default: return "Eingang";
  }
}
}  // namespace

kv::docauto::IConsoleSelector* CMidiTrackStrip::GetSelector(EStripControlIds id) {
  if (m_pTrack == nullptr || FindRecord(id) == nullptr) return nullptr;
  if (id == kMidiChannel) return &m_channelSelector;
  if (id == kPatchRow) return &m_patchSelector;
  return nullptr;
}

std::string CMidiTrackStrip::RowSelector::GetItemText(int index) const {
  if (index < 0 || index > m_nValues) return {};
  return index == 0 ? std::string("keiner") : std::to_string(m_nRow == kMidiChannel ? index : index - 1);
}

BOOL CMidiTrackStrip::RowSelector::SetCurSel(int index) {
  if (index < 0 || index > m_nValues) return FALSE;
  m_pStrip->ChangeRow(m_nRow, index - 1);
  return TRUE;
}

void CMidiTrackStrip::ChangeRow(EStripControlIds row, int value) {
  CKorvantaDoc* doc = GetProject();
  if (m_pTrack == nullptr || doc == nullptr) return;
  const int before = TrackValue(row);
  switch (row) {
    case kOutputPort: SetPort(value, m_pTrack->GetStrip().GetChannel(), 3); break;
    case kMidiChannel: SetChannel(value, 3); break;
    case kBank: SetBank(value, 3); break;
    case kPatchRow: SetPatch(value, 3); break;
    default: return;
  }
  const int after = TrackValue(row);
  if (before == after) return;
  const int index = m_nModelIndex;
  const int hint = RowHint(row);
  AddStripAction(doc, RowName(row), [doc, index, row, before, after, hint](bool redo) {
    return StoreRowValue(doc, index, row, redo ? after : before, hint);
  });
}

void CMidiTrackStrip::SetPort(int port, int channel, DWORD flags) {
  UpdatePortText(port);
  UpdateBankText(m_nShownBank, port, channel);
  UpdatePatchText(port, channel, m_nShownBank, m_pTrack != nullptr ? m_pTrack->GetStrip().GetPatch() + 1 : 0);
  if ((flags & 1) != 0) StoreRowValue(GetProject(), m_nModelIndex, kOutputPort, port, kHintPort);
  if ((flags & 2) != 0) {
    RepaintRow(kBank);
    RepaintRow(kPatchRow);
    RepaintRow(kOutputPort);
  }
}

void CMidiTrackStrip::SetChannel(int channel, DWORD flags) {
  const int port = m_pTrack != nullptr ? m_pTrack->GetPort() : 0;
  UpdateBankText(m_nShownBank, port, channel);
  UpdateChannelText(channel);
  if ((flags & 1) != 0) {
    StoreRowValue(GetProject(), m_nModelIndex, kMidiChannel, channel, kHintPort);
    UpdatePatchText(port, channel, m_nShownBank, m_pTrack != nullptr ? m_pTrack->GetStrip().GetPatch() + 1 : 0);
  }
  if ((flags & 2) != 0) {
    RepaintRow(kMidiChannel);
    RepaintRow(kBank);
    RepaintRow(kPatchRow);
  }
  // The bound controls send on the track's channel.
  const int bound = channel == -1 ? 0 : channel;
  for (CKorvConsoleControl* c : std::initializer_list<CKorvConsoleControl*>{&m_chorus, &m_reverb, &m_mute, &m_solo, &m_arm, &m_pan, &m_volume})
    c->m_channel.m_value = bound;
}

void CMidiTrackStrip::SetBank(int bank, DWORD flags) {
  if ((flags & 1) != 0 && m_pTrack != nullptr) {
    StoreRowValue(GetProject(), m_nModelIndex, kBank, bank, kHintBank);
    UpdatePatchText(m_pTrack->GetPort(), m_pTrack->GetStrip().GetChannel(), bank, m_pTrack->GetStrip().GetPatch() + 1);
  }
  if ((flags & 2) != 0) {
    RepaintRow(kMidiChannel);
    RepaintRow(kPatchRow);
    RepaintRow(kBank);
  }
  UpdateBankText(bank, m_pTrack != nullptr ? m_pTrack->GetPort() : 0, m_pTrack != nullptr ? m_pTrack->GetStrip().GetChannel() : -1);
}

void CMidiTrackStrip::SetPatch(int patch, DWORD flags) {
  UpdatePatchText(m_pTrack != nullptr ? m_pTrack->GetPort() : 0, m_pTrack != nullptr ? m_pTrack->GetStrip().GetChannel() : -1,
                  m_nShownBank, patch + 1);
  if ((flags & 1) != 0) StoreRowValue(GetProject(), m_nModelIndex, kPatchRow, patch, kHintPatch);
  RepaintRow(kPatchRow);
}

void CMidiTrackStrip::ChangeInputFlags(DWORD flags, int hint) {
  CKorvantaDoc* doc = GetProject();
  if (m_pTrack == nullptr || doc == nullptr) return;
  const DWORD before = GetInputFlags();
  if (m_pView != nullptr) m_pView->LockStrips();
  m_pTrack->GetStrip().ChangeInputFlags(flags, ~flags);
  if (m_pView != nullptr) m_pView->UnlockStrips();
  doc->SetModifiedFlag(TRUE);
  UpdateInputDisplay();
  Notify(hint);
  const DWORD after = GetInputFlags();
  if (before == after) return;
  const int index = m_nModelIndex;
  AddStripAction(doc, RowName(kInput), [doc, index, before, after, hint](bool redo) {
    return StoreRowValue(doc, index, kInput, static_cast<int>(redo ? after : before), hint);
  });
}

void CMidiTrackStrip::SetInput(int kind, int channel) {
  if (m_pTrack == nullptr) return;
  CMeterPause pause(m_pView, TRUE);
  DWORD flags = 0;
  if (kind == kOmniInput) flags = kOmniFlag;
  if (kind == kChannelInput) {
    if (channel < 0 || channel > 15) return;
    flags = 1u << channel;
  }
  ChangeInputFlags(flags, kHintMute);
  // A track left without input may have been disarmed.
  if (kind == kNoInput) SetArm(static_cast<DWORD>(m_pTrack->GetStrip().GetArm()), 2, FALSE);
  if (m_bMetersRegistered) {
    if (auto* view = dynamic_cast<CKorvConsoleView*>(m_pView)) view->RemoveArmedStrip();
    m_bMetersRegistered = FALSE;
  }
}

// ---- steps ----

void CMidiTrackStrip::StepPrevious(EStripControlIds row) {
  if (m_pTrack == nullptr || FindRecord(row) == nullptr) return;
  const CXStrip& strip = m_pTrack->GetStrip();
  switch (row) {
    case kPatchRow:
      if (strip.GetPatch() >= 0) ChangeRow(kPatchRow, strip.GetPatch() - 1);
      break;
    case kMidiChannel:
      if (strip.GetChannel() >= 0) ChangeRow(kMidiChannel, strip.GetChannel() - 1);
      break;
    case kOutputPort:
      if (m_pTrack->GetPort() > 0) ChangeRow(kOutputPort, m_pTrack->GetPort() - 1);
      break;
    case kBank: {
      if (strip.GetBank() == -1) break;
      const BankList list(m_pTrack->GetStrip().GetInstrument());
      const int i = list.Find(strip.GetBank());
      if (i > 0) ChangeRow(kBank, list.banks[i - 1]);
      break;
    }
    case kInput: {
      const DWORD flags = strip.GetInputFlags();
      if (flags == 0) break;
      DWORD next = 0;
      if ((flags & kOmniFlag) == 0) {
        const int single = SingleChannel(flags);
        // Several channels: the lowest alone, so a step always leaves one choice.
        if (single == -1) next = 1u << LowestChannel(flags);
        else next = single > 0 ? 1u << (single - 1) : kOmniFlag;
      }
      ChangeInputFlags(next, kHintPort);
      break;
    }
    default: break;
  }
}

void CMidiTrackStrip::StepNext(EStripControlIds row) {
  if (m_pTrack == nullptr || FindRecord(row) == nullptr) return;
  const CXStrip& strip = m_pTrack->GetStrip();
  switch (row) {
    case kPatchRow:
      if (strip.GetPatch() < 127) ChangeRow(kPatchRow, strip.GetPatch() + 1);
      break;
    case kMidiChannel:
      if (strip.GetChannel() < 15) ChangeRow(kMidiChannel, strip.GetChannel() + 1);
      break;
    case kOutputPort:
      if (m_pTrack->GetPort() < PortCount(GetSeq()) - 1) ChangeRow(kOutputPort, m_pTrack->GetPort() + 1);
      break;
    case kBank: {
      if (strip.GetBank() == -1) break;
      const BankList list(m_pTrack->GetStrip().GetInstrument());
      const int i = list.Find(strip.GetBank());
      if (i < list.count - 1) ChangeRow(kBank, list.banks[i + 1]);
      break;
    }
    case kInput: {
      const DWORD flags = strip.GetInputFlags();
      DWORD next = flags;
      if (flags == 0) {
        next = kOmniFlag;
      } else if ((flags & kOmniFlag) != 0) {
        next = 1u;
      } else {
        const int single = SingleChannel(flags);
        if (single != -1 && single < 15) next = 1u << (single + 1);
      }
      ChangeInputFlags(next, kHintPort);
      break;
    }
    default: break;
  }
}

// ---- menus ----

HMENU CMidiTrackStrip::BuildRowMenu(EStripControlIds row) {
  if (FindRecord(row) == nullptr || m_pTrack == nullptr) return nullptr;
  const CXStrip& strip = m_pTrack->GetStrip();
  if (row == kInput) {
    auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
    if (view == nullptr || view->IsTransportPlaying() || view->IsRecordingFlag() || g_bRecording) return nullptr;
  }
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  const auto add = [menu](UINT id, const CString& text, bool checked, UINT extra = 0) {
    ::AppendMenuA(menu, MF_STRING | extra | (checked ? MF_CHECKED : 0u), id, text.GetString());
  };
  switch (row) {
    case kOutputPort: {
      const int count = std::min(PortCount(GetSeq()), kMaxMenuPorts);
      for (int i = 0; i < count; ++i)
        add(kPortFirst + static_cast<UINT>(i), FormatPortText(i, strip.GetChannel()), i == m_pTrack->GetPort());
      break;
    }
    case kMidiChannel:
      add(kChannelNone, "Kanal: keiner", strip.GetChannel() == -1);
      for (int c = 0; c < 16; ++c) {
        CString text;
        text.Format("Kanal: %d", c + 1);
        add(kChannelFirst + static_cast<UINT>(c), text, c == strip.GetChannel());
      }
      break;
    case kBank: {
      add(kBankNone, "Bank: ---", strip.GetBank() == -1);
      IInstrument* instrument = m_pTrack->GetStrip().GetInstrument();
      const BankList list(instrument);
      for (int i = 0; i < list.count; ++i) {
        const int bank = list.banks[i];
        if (bank == -1 || bank < 0 || bank > kMaxMenuBank) continue;
        CString text;
        text.Format("%u-%s", static_cast<unsigned>(bank), ListTitle(instrument, bank).GetString());
        add(kBankFirst + static_cast<UINT>(bank), text, bank == strip.GetBank());
      }
      break;
    }
    case kPatchRow: {
      int rows = g_menuRows;
      if (rows <= 0) {
        const int item = ::GetSystemMetrics(SM_CYMENU);
        rows = item > 0 ? ::GetSystemMetrics(SM_CYSCREEN) / item : 0;
      }
      rows = std::max(rows, 1);
      add(kPatchNone, "keiner", strip.GetPatch() == -1);
      KVComPtr<CNameList> list;
      if (IInstrument* instrument = m_pTrack->GetStrip().GetInstrument())
        instrument->GetPatchNames(list, static_cast<WORD>(strip.GetBank()));
      for (int p = 0; p < 128; ++p) {
        CString text;
        if (list) list->GetName(text, p);
        else text.Format("%d", p);
        // "keiner" is the first item of the first column.
        add(kPatchFirst + static_cast<UINT>(p), text, p == strip.GetPatch(), (p + 1) % rows == 0 ? MF_MENUBARBREAK : 0u);
      }
      break;
    }
    case kInput: {
      const DWORD flags = strip.GetInputFlags();
      add(kInputNone, "keine", flags == 0);
      add(kInputOmni, "MIDI Omni", (flags & kOmniFlag) != 0);
      const int single = SingleChannel(flags);
      for (int c = 0; c < 16; ++c) {
        CString text;
        text.Format("MIDI-Kan. %d", c + 1);
        add(kInputChannel + static_cast<UINT>(c), text, c == single);
      }
      break;
    }
    default:
      ::DestroyMenu(menu);
      return nullptr;
  }
  return menu;
}

void CMidiTrackStrip::ShowRowMenu(EStripControlIds row) {
  ControlInfo* record = FindRecord(row);
  if (record == nullptr || GetSafeHwnd() == nullptr) return;
  HMENU menu = BuildRowMenu(row);
  if (menu == nullptr) return;
  POINT at{record->rect.left, record->rect.bottom};
  ClientToScreen(&at);
  const UINT chosen =
      static_cast<UINT>(::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr));
  ::DestroyMenu(menu);
  if (chosen != 0) RunRowCommand(chosen);
}

BOOL CMidiTrackStrip::RunRowCommand(UINT id) {
  if (id >= kInputNone && id <= kInputLast) {
    if (id == kInputNone) SetInput(kNoInput, -1);
    else if (id == kInputOmni) SetInput(kOmniInput, -1);
    else if (id >= kInputChannel) SetInput(kChannelInput, static_cast<int>(id - kInputChannel));
    return TRUE;
  }
  if (m_pTrack == nullptr) return FALSE;
  if (id >= kPortFirst && id <= kPortLast) {
    ChangeRow(kOutputPort, static_cast<int>(id - kPortFirst));
  } else if (id >= kChannelNone && id <= kChannelLast) {
    ChangeRow(kMidiChannel, static_cast<int>(id) - static_cast<int>(kChannelFirst));
  } else if (id >= kBankNone && id <= kBankLast) {
    ChangeRow(kBank, static_cast<int>(id) - static_cast<int>(kBankFirst));
  } else if (id >= kPatchNone && id <= kPatchLast) {
    ChangeRow(kPatchRow, static_cast<int>(id) - static_cast<int>(kPatchFirst));
  } else {
    return FALSE;
  }
  return TRUE;
}

void CMidiTrackStrip::ApplyBrowsedPatch(int bank, int patch) {
  ChangeRow(kBank, bank);
  ChangeRow(kPatchRow, patch);
}

void CMidiTrackStrip::BrowsePatch() {
  if (m_pTrack == nullptr) return;
  PatchBrowser browser = g_browser != nullptr ? g_browser : &DialogBrowser;
  int bank = -1;
  int patch = -1;
  if (browser(m_pTrack->GetStrip().GetInstrument(), m_pTrack, this, &bank, &patch)) ApplyBrowsedPatch(bank, patch);
}

// ---- hints ----

void CMidiTrackStrip::OnUpdate(CWnd* sender, DWORD hint, DWORD parameter) {
  if (m_pTrack == nullptr) {
    CTrackStrip::OnUpdate(sender, hint, parameter);
    return;
  }
  CXStrip& strip = m_pTrack->GetStrip();
  switch (hint) {
    case 5: CTrackStrip::OnUpdate(sender, hint, parameter); break;
    case 6:
      RepaintRow(kMute);
      // An input changed elsewhere shows here as well.
      UpdateInputDisplay();
      break;
    case 7:
      SetPort(m_pTrack->GetPort(), strip.GetChannel(), 2);
      SetChannel(strip.GetChannel(), 2);
      break;
    case 8:
      SetBank(strip.GetBank(), 2);
      // The patch hint of a bank change came before the bank: its name in the new bank.
      UpdatePatchText(m_pTrack->GetPort(), strip.GetChannel(), m_nShownBank, strip.GetPatch() + 1);
      break;
    case 9: SetPatch(strip.GetPatch(), 2); break;
    case 10: {
      auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
      if (view != nullptr && view->IsTransportPlaying()) break;
      SetVolume(WholeStep(strip.GetVolume()), 2);
      SetPan(WholeStep(strip.GetPan()), 2);
      break;
    }
    case 13:
      if (parameter != m_dwTimeStamp) {
        if (SUCCEEDED(m_volume.RefreshFromParameter()) && SUCCEEDED(m_pan.RefreshFromParameter()) &&
            SUCCEEDED(m_chorus.RefreshFromParameter()))
          m_reverb.RefreshFromParameter();
        m_dwTimeStamp = parameter;
      }
      break;
    case 22:
      if (m_bin.GetEffectChain() != nullptr) m_bin.SetEffectChain(m_bin.GetEffectChain(), 1, TRUE);
      else SetIndex(m_nModelIndex);
      break;
    case 24:
      if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
      break;
    case 26: UpdateInputDisplay(); break;
    case 27: BindControls(); break;
    default: break;
  }
}

// ---- layout ----

void CMidiTrackStrip::MoveStrip(int x, int y, BOOL resize) {
  CBaseConsoleStrip::MoveStrip(x, y, FALSE);
  if (!IsCreated() && FindRecord(kInput) == nullptr) return;
  RECT window{};
  if (GetSafeHwnd() != nullptr) GetClientRect(&window);
  const int height = window.bottom - window.top;
  int left = m_rcCursor.left;
  int top = m_rcCursor.top + 2;
  if (m_bin.GetSafeHwnd() != nullptr) {
    m_bin.SetWindowPos(nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    top += 41;
  }
  for (Id row : {kOutputPort, kMidiChannel, kBank, kPatchRow}) {
    ControlInfo* record = FindRecord(row);
    if (record == nullptr) continue;
    ::OffsetRect(&record->rect, left - record->rect.left, top - record->rect.top);
    top += record->rect.bottom - record->rect.top;
  }
  for (CKorvConsoleHorzFader* f : {&m_chorus, &m_reverb}) {
    if (f->GetSafeHwnd() != nullptr) f->SetWindowPos(nullptr, left, top + 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    top += 25;
  }
  if (ControlInfo* input = FindRecord(kInput)) {
    const int rowHeight = input->rect.bottom - input->rect.top;
    ::OffsetRect(&input->rect, 0, (height - rowHeight - 2) - input->rect.top);
    top = input->rect.top - rowHeight;
  }
  top -= 191 + 4;
  if (m_volume.GetSafeHwnd() != nullptr) {
    RECT v{};
    m_volume.GetWindowRect(&v);
    ScreenToClient(&v);
    m_volume.SetWindowPos(nullptr, v.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  top -= 14;
  if (m_pan.GetSafeHwnd() != nullptr) {
    RECT p{};
    m_pan.GetWindowRect(&p);
    ScreenToClient(&p);
    m_pan.SetWindowPos(nullptr, p.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ControlInfo* mute = FindRecord(kMute);
  top -= (mute != nullptr ? mute->rect.bottom - mute->rect.top : 22) + 2;
  for (Id id : {kMute, kSolo, kRecordArm})
    if (ControlInfo* b = FindRecord(id)) ::OffsetRect(&b->rect, 0, top - b->rect.top);
  if (resize) UpdateTitleWidth();
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CMidiTrackStrip::UpdateTitleWidth() {
  CBaseConsoleStrip::UpdateTitleWidth();
  if (GetSafeHwnd() == nullptr) return;
  RECT window{};
  GetClientRect(&window);
  const int width = window.right - window.left;
  const int w = width - 4;
  for (Id row : {kOutputPort, kMidiChannel, kBank, kPatchRow, kInput})
    if (ControlInfo* record = FindRecord(row)) record->rect.right = record->rect.left + w;
  if (m_pan.GetSafeHwnd() != nullptr) {
    RECT p{};
    m_pan.GetWindowRect(&p);
    ScreenToClient(&p);
    m_pan.SetWindowPos(nullptr, (width - 54) / 2, p.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (CKorvConsoleHorzFader* f : {&m_chorus, &m_reverb}) {
    if (f->GetSafeHwnd() == nullptr) continue;
    RECT r{};
    f->GetWindowRect(&r);
    ScreenToClient(&r);
    f->SetWindowPos(nullptr, 0, 0, 55, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const int x0 = (width - 58) / 2;
  const struct {
    Id id;
    int from;
    int to;
  } spans[] = {{kMute, 0, 20}, {kSolo, 20, 38}, {kRecordArm, 38, 58}};
  for (const auto& s : spans) {
    ControlInfo* b = FindRecord(s.id);
    if (b == nullptr) continue;
    b->rect = RECT{x0 + s.from, b->rect.top, x0 + s.to, b->rect.top + 22};
  }
}

// ---- focus ----

void CMidiTrackStrip::SelectRecord(EStripControlIds id) {
  ClearRecordSelection(this);
  ControlInfo* record = FindRecord(id);
  if (record == nullptr) return;
  if (GetSafeHwnd() != nullptr) SetFocus();
  record->selected = TRUE;
  RepaintRow(id);
}

void CMidiTrackStrip::FocusStrip(BOOL first) {
  if (GetSafeHwnd() != nullptr) SetFocus();
  SelectRecord(first ? kTitle : kInput);
}

namespace {
// Moves the focus to the strip beside this one in the view's order; whether there was one.
BOOL FocusNeighbour(CBaseConsoleStrip* strip, bool forward) {
  CBaseConsoleView* view = strip->GetView();
  if (view == nullptr) return FALSE;
  auto& strips = view->GetLayoutStrips();
  for (auto it = strips.begin(); it != strips.end(); ++it) {
    if ((*it)->strip != strip) continue;
    if (forward) {
      auto next = std::next(it);
      if (next == strips.end()) return FALSE;
      (*next)->strip->FocusStrip(TRUE);
    } else {
      if (it == strips.begin()) return FALSE;
      (*std::prev(it))->strip->FocusStrip(FALSE);
    }
    return TRUE;
  }
  return FALSE;
}
}  // namespace

BOOL CMidiTrackStrip::Walk(EStripControlIds current, bool forward) {
  const int count = static_cast<int>(std::size(kWalk));
  const int at = static_cast<int>(std::find(std::begin(kWalk), std::end(kWalk), current) - std::begin(kWalk));
  if (at == count) return TRUE;
  const int step = forward ? 1 : -1;
  for (int i = at + step; i >= 0 && i < count; i += step) {
    const Id next = kWalk[i];
    if (FindRecord(next) != nullptr) {
      SelectRecord(next);
      return TRUE;
    }
    CWnd* window = next == kEffectsBin ? static_cast<CWnd*>(&m_bin) : dynamic_cast<CWnd*>(GetControl(next));
    if (window != nullptr && window->GetSafeHwnd() != nullptr) {
      ClearRecordSelection(this);
      window->SetFocus();
      return TRUE;
    }
  }
  ClearRecordSelection(this);
  FocusNeighbour(this, forward);
  return FALSE;
}

BOOL CMidiTrackStrip::FocusNext(EStripControlIds current) { return Walk(current, true); }
BOOL CMidiTrackStrip::FocusPrevious(EStripControlIds current) { return Walk(current, false); }

// ---- messages ----

BOOL CMidiTrackStrip::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (lParam == 0) return RunRowCommand(id);
  const EStripControlIds control = IdFromWindow(reinterpret_cast<HWND>(lParam));
  if (code == 0x0100 && HandleNavigationKey(control)) return TRUE;
  OnGangGesture(control, code, 0);
  CKorvConsoleControl* fader = nullptr;
  switch (control) {
    case kChorus: fader = &m_chorus; break;
    case kReverb: fader = &m_reverb; break;
    case kPan: fader = &m_pan; break;
    case kVolume: fader = &m_volume; break;
    case kEffectsBin:
      if (code == 0x0100 && (::GetKeyState(VK_APPS) & 0x8000) != 0) {
        RECT r{};
        m_bin.GetWindowRect(&r);
        if ((::GetKeyState(VK_CONTROL) & 0x8000) != 0) ShowControlMenu(r, nullptr, FALSE);
        else m_bin.ShowContextMenu(r.left, r.bottom);
      } else if (code == 0x0203) {
        OpenSelectedEffectProperties();
      }
      return TRUE;
    default: return FALSE;
  }
  const auto apply = [this, control, fader] {
    const float value = fader->GetValue();
    switch (control) {
      case kChorus: SetChorus(value, 1); break;
      case kReverb: SetReverb(value, 1); break;
      case kPan: SetPan(value, 1); break;
      default: SetVolume(value, 1); break;
    }
  };
  switch (code) {
    case 0x0100:
      if ((::GetKeyState(VK_APPS) & 0x8000) != 0) {
        RECT r{};
        dynamic_cast<CWnd*>(fader)->GetWindowRect(&r);
        ShowControlMenu(r, fader, FALSE);
      } else {
        apply();
      }
      break;
    case 0x0101:
    case 0x0202:
      if (m_pView != nullptr) m_pView->ClearContextControl();
      break;
    case 0x0200:
    case 0x0203: apply(); break;
    case 0x0201:
      if (m_pView != nullptr) m_pView->SetContextControl(fader);
      apply();
      break;
    case 0x0204: {
      // The fader's own right-press point, on the screen.
      POINT p{};
      BOOL pressed = FALSE;
      switch (control) {
        case kVolume: pressed = m_volume.GetRightClickPoint(&p); break;
        case kPan: pressed = m_pan.GetRightClickPoint(&p); break;
        case kChorus: pressed = m_chorus.GetRightClickPoint(&p); break;
        default: pressed = m_reverb.GetRightClickPoint(&p); break;
      }
      if (pressed && m_pView != nullptr) {
        RECT r{};
        dynamic_cast<CWnd*>(fader)->GetWindowRect(&r);
        m_pView->ShowControlMenu(fader, r.left + p.x, r.top + p.y);
      }
      break;
    }
    case 0x8000:
      if (fader->GetValueSource() == 1) apply();
      break;
    default: break;
  }
  return TRUE;
}

void CMidiTrackStrip::OnDestroyStrip() {
  // The mute too: left in its group it would still tell this strip of played values.
  for (CKorvConsoleControl* control : std::initializer_list<CKorvConsoleControl*>{&m_volume, &m_pan, &m_solo, &m_arm, &m_chorus, &m_reverb, &m_mute})
    control->DetachFromGroup();
}

BOOL CMidiTrackStrip::GetMainSectionRect(RECT* rect) {
  if (m_volume.GetSafeHwnd() == nullptr || GetSafeHwnd() == nullptr) return FALSE;
  RECT fader{};
  m_volume.GetWindowRect(&fader);
  POINT top{fader.left, fader.top};
  ScreenToClient(&top);
  RECT client{};
  GetClientRect(&client);
  // The band the fader sits in: from the layout's left edge across the strip, 191 high.
  const int left = m_rcCursor.left;
  *rect = RECT{left, top.y, left + (client.right - 4), top.y + 191};
  return TRUE;
}

void CMidiTrackStrip::OnLButtonDown(UINT flags, CPoint point) {
  const POINT p{point.x, point.y};
  const EStripControlIds id = RecordAt(p);
  if (id != 0) OnGangGesture(id, WM_LBUTTONDOWN, 0);
  if (id == kTitle) {
    SetFocus();
    BeginRename(-1);
    return;
  }
  if (IsRow(id)) {
    ShowRowMenu(id);
    SelectRecord(id);
    return;
  }
  // A clicked button becomes the selected record, as one reached by the keys.
  HandleLeftClick(flags, p.x, p.y);
}

BOOL CMidiTrackStrip::ToggleButton(EStripControlIds id) {
  if (m_pTrack == nullptr) return FALSE;
  CXStrip& strip = m_pTrack->GetStrip();
  if (id == kMute) {
    if (strip.GetArchive() != 0) return FALSE;
    BYTE mute = 0;
    strip.UpdateMuteState(&mute);
    m_pTrack->SetMute((mute & CXStrip::kMuteUser) != 0 ? 0 : 1);
    m_mute.SetValue((strip.GetMuteFlags() & CXStrip::kMuteUser) != 0 ? 1.0f : 0.0f, 2);
    Notify(kHintMute);
  } else if (id == kSolo) {
    strip.SetSolo(strip.GetSolo() != 0 ? 0 : 1);
    m_solo.SetValue(strip.GetSolo() != 0 ? 1.0f : 0.0f, 2);
    Notify(kHintMute);
  } else if (id == kRecordArm) {
    SetArm(strip.GetArm() != 0 ? 0 : 1, 3, FALSE);
  } else {
    return FALSE;
  }
  RepaintRow(id);
  return TRUE;
}

void CMidiTrackStrip::OnLButtonUp(UINT, CPoint point) { EndGestureAt(POINT{point.x, point.y}); }

void CMidiTrackStrip::OnRButtonDown(UINT flags, CPoint point) {
  const POINT p{point.x, point.y};
  for (Id row : {kBank, kPatchRow}) {
    ControlInfo* record = FindRecord(row);
    if (record != nullptr && ::PtInRect(&record->rect, p)) {
      BrowsePatch();
      return;
    }
  }
  OnRightButton(flags, point.x, point.y);
}

void CMidiTrackStrip::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const EStripControlIds selected = GetSelectedRecord();
  const auto post = [this, key, repeat, flags] {
    if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr) m_pView->PostMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
  };
  if (selected == 0) {
    post();
    return;
  }
  OnGangGesture(selected, WM_KEYDOWN, key);
  if (TabFromRecord(selected, key)) return;
  if (selected == kTitle) return;
  if (IsRow(selected)) {
    switch (key) {
      case VK_RETURN: ShowRowMenu(selected); break;
      case VK_UP: StepPrevious(selected); break;
      case VK_DOWN: StepNext(selected); break;
      default: post(); break;
    }
    return;
  }
  if (IsButton(selected)) {
    if (key == VK_RETURN) {
      ToggleButton(selected);
      return;
    }
    if (key == VK_APPS) {
      ControlInfo* record = FindRecord(selected);
      POINT at{record->rect.left, record->rect.bottom};
      ClientToScreen(&at);
      if (m_pView != nullptr) m_pView->ShowButtonMenu(GetControl(selected), at.x, at.y);
      return;
    }
  }
  post();
}

void CMidiTrackStrip::OnKeyUp(UINT key, UINT repeat, UINT flags) { ForwardKeyUp(key, repeat, flags); }

void CMidiTrackStrip::SetBackgroundColor(COLORREF colour) {
  CBaseConsoleStrip::SetBackgroundColor(colour);
  if (m_volume.GetSafeHwnd() == nullptr) return;
  m_volume.SetGangColor(colour);
  Invalidate(TRUE);
}

void CMidiTrackStrip::OnChar(UINT c, UINT, UINT) {
  if (GetSelectedRecord() == kTitle) BeginRename(static_cast<int>(c));
}

void CMidiTrackStrip::OnKillFocus(CWnd*) { ClearRecordSelection(this); }

void CMidiTrackStrip::OnPaint() {
  CPaintDC dc(this);
  PaintBackground(&dc);
  PaintTitle(&dc);
  for (Id row : {kOutputPort, kMidiChannel, kBank, kPatchRow, kInput})
    if (ControlInfo* record = FindRecord(row)) DrawTitleRecord(&dc, *record);
  const bool archived = m_pTrack != nullptr && m_pTrack->GetStrip().GetArchive() != 0;
  const struct {
    Id id;
    ButtonBitmap on;
    ButtonBitmap off;
    RECT inset;
  } buttons[] = {{kMute, kMuteOn, kMuteOff, {3, 2, 1, 4}}, {kSolo, kSoloOn, kSoloOff, {0, 2, 1, 4}}, {kRecordArm, kArmOn, kArmOff, {0, 2, 5, 4}}};
  for (const auto& b : buttons) {
    ControlInfo* record = FindRecord(b.id);
    if (record == nullptr) continue;
    const float value = GetControl(b.id)->GetValue();
    const bool on = b.id == kRecordArm ? m_nArmed != 0 || value >= 0.5f : value >= 0.5f;
    const HBITMAP picture = GetButtonBitmap(b.id == kMute && archived ? kArchived : on ? b.on : b.off);
    if (picture == nullptr) continue;
    const RECT& r = record->rect;
    DrawTransparentBitmap(&dc, picture, r.left + b.inset.left, r.top + b.inset.top,
                          (r.right - b.inset.right) - (r.left + b.inset.left), (r.bottom - b.inset.bottom) - (r.top + b.inset.top));
  }
}
