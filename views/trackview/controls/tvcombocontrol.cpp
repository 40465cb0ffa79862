#include "views/trackview/controls/tvcombocontrol.h"

#include <string>

#include "app/document/korvantadoc.h"
#include "app/properties/property.h"
#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "core/audiobus.h"
#include "midi/midiports.h"
#include "midi/transportedit.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "views/trackview/controls/tvsettingundo.h"
#include "views/trackview/strips/tvauxstrip.h"
#include "views/trackview/strips/tvtrackstrip.h"
#include "views/trackview/trackviewres.h"

namespace {

constexpr UINT kIdsIn = 18215;
constexpr UINT kIdsOut = 18216;
constexpr UINT kIdsInputHint = 17307;
constexpr UINT kIdsOutputHint = 17306;
constexpr UINT kIdsMidiOutputHint = 17308;
constexpr UINT kIdsChannel = 17313;
constexpr UINT kIdsNoPort = 16691;
constexpr int kHintInput = 6;
constexpr int kHintOutput = 7;
constexpr const char* kNone = "keine";
constexpr const char* kOmni = "MIDI Omni";

CString Res(UINT id) { return LoadStringRing(nullptr, id); }

SIZE& ArrowSize() {
  static SIZE size{0, 0};
  return size;
}

CSeq* SeqOf(CKorvantaDoc* document) { return document != nullptr ? document->GetSeq() : nullptr; }
CTrack* TrackAt(CKorvantaDoc* document, int index) {
  CSeq* seq = SeqOf(document);
  return seq != nullptr ? seq->GetTrack(index) : nullptr;
}

UINT Grayed() { return g_bRecording ? MF_GRAYED : 0u; }
UINT Checked(bool on) { return on ? MF_CHECKED : 0u; }

std::string Name(CTVControl* control) {
  CString label;
  control->GetLabel(label);
  return std::string(label.GetString());
}

// ---- the stored settings, as the undo steps run them ----

BOOL StoreInput(CKorvantaDoc* document, int index, int input) {
  CTrack* track = TrackAt(document, index);
  if (track == nullptr) return FALSE;
  CTransportEditGuard guard(track->GetSeq());
  track->GetStrip().SetInput(input);
  return TRUE;
}
const TrackSetting<int> kInput{[](CTrack* t) { return t->GetStrip().GetInput(); }, &StoreInput, kHintInput};

BOOL StoreAudioPort(CKorvantaDoc* document, int index, int port) {
  CTrack* track = TrackAt(document, index);
  if (track == nullptr) return FALSE;
  CTransportEditGuard guard(track->GetSeq());
  track->SetPort(port);
  return TRUE;
}
const TrackSetting<int> kAudioPort{[](CTrack* t) { return t->GetPort(); }, &StoreAudioPort, kHintOutput};

BOOL StoreInputMask(CKorvantaDoc* document, int index, DWORD mask) {
  CTrack* track = TrackAt(document, index);
  if (track == nullptr) return FALSE;
  track->GetStrip().ChangeInputFlags(mask, 0xFFFFFFFFu);
  return TRUE;
}
const TrackSetting<DWORD> kInputMask{[](CTrack* t) { return t->GetStrip().GetInputFlags(); }, &StoreInputMask,
                                     kHintInput};

BOOL StoreMidiPort(CKorvantaDoc* document, int index, int port) {
  CTrack* track = TrackAt(document, index);
  if (track == nullptr) return FALSE;
  track->SetPort(port);
  // Bank and patch go out again on the new port.
  track->GetStrip().SetBank(track->GetStrip().GetBank());
  document->UpdateMidiEchoTrack(index);
  return TRUE;
}
const TrackSetting<int> kMidiPort{[](CTrack* t) { return t->GetPort(); }, &StoreMidiPort, kHintOutput};

}  // namespace

// ---- masks ----

int InputMaskToIndex(DWORD mask) {
  if (mask == 0) return 0;
  if ((mask & 0x80000000u) != 0) return 1;
  for (int bit = 0; bit < 16; ++bit)
    if ((mask & (1u << bit)) != 0) return 2 + bit;
  return -1;
}

DWORD IndexToInputMask(int index) {
  if (index <= 0) return 0;
  if (index == 1) return 0x80000000u;
  return index <= 17 ? 1u << (index - 2) : 0u;
}

// ---- CTVComboControl ----

CTVComboControl::CTVComboControl(CTVControlSite* site) : CTVControl(site) {
  RegisterTrackViewResources();
  static const bool measured = [] {
    if (HBITMAP arrow = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(kArrowBitmap))) {
      BITMAP info{};
      ::GetObjectA(arrow, sizeof(info), &info);
      ArrowSize() = SIZE{info.bmWidth, info.bmHeight};
      ::DeleteObject(arrow);
    }
    return true;
  }();
  (void)measured;
}

SIZE CTVComboControl::GetArrowSize() { return ArrowSize(); }

void CTVComboControl::SetControlSize(int cx, int cy, BOOL redraw) {
  const SIZE size{cx, cy};
  SetSize(&size, redraw);
  RecalcLayout();
}

void CTVComboControl::SetPosition(const POINT* point, BOOL redraw) {
  CTVControl::SetPosition(point, redraw);
  RecalcLayout();
}

void CTVComboControl::RecalcLayout() {
  const SIZE arrow = GetArrowSize();
  m_rcLabel = m_rect;
  m_rcLabel.right = m_rect.left + 6 * GetAveCharWidth();
  m_rcLabel.left += 1;
  m_rcLabel.right -= 1;
  m_rcValue = RECT{m_rcLabel.right + 2, m_rect.top + 1, m_rect.right - arrow.cx, m_rect.bottom - 1};
  m_rcArrow.left = m_rcValue.right;
  m_rcArrow.right = m_rect.right;
  m_rcArrow.top = (m_rect.top + m_rect.bottom) / 2 - arrow.cy / 2;
  m_rcArrow.bottom = m_rcArrow.top + arrow.cy;
}

void CTVComboControl::OnMenuChoice(UINT) { EndTracking(); }

void CTVComboControl::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible) return;
  const int saved = dc->SaveDC();
  const COLORREF frameColor = GetScreenColor(45);
  const RECT frame{m_rcLabel.right, m_rect.top, m_rect.right, m_rect.bottom};
  dc->Draw3dRect(&frame, frameColor, frameColor);
  dc->SetBkMode(TRANSPARENT);
  CFont* oldFont = GetControlFont() != nullptr ? dc->SelectObject(GetControlFont()) : nullptr;
  dc->SetTextColor(RGB(255, 255, 255));
  RECT label = m_rcLabel;
  dc->DrawText(m_strLabel, m_strLabel.GetLength(), &label, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  if (CImageList* images = GetImageList(); images != nullptr && images->GetSafeHandle() != nullptr) {
    ImageList_Draw(images->GetSafeHandle(), 0, dc->GetSafeHdc(), m_rcArrow.left, m_rcArrow.top, ILD_TRANSPARENT);
  }
  dc->SetTextColor(RGB(0, 0, 0));
  const CString value = GetValueText();
  RECT valueRect = m_rcValue;
  dc->DrawText(value, value.GetLength(), &valueRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  DrawFocusFrame(dc);
  if (oldFont != nullptr) dc->SelectObject(oldFont);
  dc->RestoreDC(saved);
  m_bDirty = FALSE;
}

HRESULT CTVComboControl::OnLButtonDown(UINT flags, const POINT* point) {
  const HRESULT hr = CTVControl::OnLButtonDown(flags, point);
  if (InRightBand(point, GetArrowSize().cx)) ShowMenu();
  return hr;
}

void CTVComboControl::OnLButtonDblClk(UINT flags, const POINT* point) {
  CTVControl::OnLButtonDblClk(flags, point);
  m_bTracking = FALSE;
  DropDown();
}

int CTVComboControl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  switch (ClassifyFieldKey(key)) {
    case FieldKey::kOpen: DropDown(); return 1;
    case FieldKey::kUp: SelectNext(); return 1;
    case FieldKey::kDown: SelectPrevious(); return 1;
    default: return CTVControl::OnKeyDown(key, repeat, flags);
  }
}

UINT CTVComboControl::TrackMenu(CMenu* menu, POINT screen) {
  CWnd* owner = m_pSite != nullptr ? m_pSite->GetStripWindow() : nullptr;
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) return 0;
  return static_cast<UINT>(
      menu->TrackPopupMenu(TPM_RIGHTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, owner));
}

void CTVComboControl::ShowMenu() {
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  BuildMenu(&menu);
  POINT corner{m_rect.right, m_rect.bottom};
  if (m_pSite != nullptr && m_pSite->GetStripWindow() != nullptr) m_pSite->ClientToScreen(&corner);
  const UINT id = TrackMenu(&menu, corner);
  if (id != 0) OnMenuChoice(id);
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
  if (::GetCapture() != nullptr) ::ReleaseCapture();
  EndTracking();
  menu.DestroyMenu();
}

CTrack* CTVComboControl::GetTrack() const {
  return m_pSite != nullptr ? static_cast<CTrack*>(m_pSite->GetContext()) : nullptr;
}

BOOL CTVComboControl::EditNumber(int* value, int minimum, int maximum) {
  if (m_pSite == nullptr || value == nullptr) return FALSE;
  CPropInt property(*value, minimum, maximum);
  const RECT rect{m_rect.left, m_rect.top - 2, m_rect.right, m_rect.bottom + 2};
  BOOL changed = FALSE;
  m_pSite->EditPropertyInPlace(&property, &rect, &changed);
  if (!changed) return FALSE;
  *value = property.m_value;
  return TRUE;
}

void CTVComboControl::AfterChange(int hint, int value, BOOL wholeStrip) {
  if (m_pSite == nullptr) return;
  if (wholeStrip) {
    m_pSite->UpdateControlsFromModel();
    m_pSite->InvalidateStrip();
  } else {
    m_pSite->InvalidateControl(this);
  }
  m_pSite->NotifyViews(hint, value);
  ShowStatusText();
}

// ---- CTVAudioSourceCtrl ----

CTVAudioSourceCtrl::CTVAudioSourceCtrl(CTVControlSite* site) : CTVComboControl(site) { m_strLabel = Res(kIdsIn); }

void CTVAudioSourceCtrl::BuildMenu(CMenu* menu) {
  CTrack* track = GetTrack();
  const int input = track != nullptr ? track->GetStrip().GetInput() : -1;
  menu->AppendMenu(MF_STRING | Grayed() | Checked(input == -1), 1, kNone);
  auto& channels = kv::audio::AudChannelServices();
  const int count = channels.GetInputCount();
  for (int i = 0; i < count; ++i) {
    const CString text = channels.GetInputDescription(i);
    menu->AppendMenu(MF_STRING | Grayed() | Checked(input == i), static_cast<UINT_PTR>(i + 2), text);
  }
}

void CTVAudioSourceCtrl::OnMenuChoice(UINT id) {
  if (id == 1) {
    if (!g_bRecording && ChangeTrackSetting<int>(m_pSite, kInput, -1, Name(this))) {
      auto* strip = dynamic_cast<CTVTrackStrip*>(m_pSite);
      CTrack* track = GetTrack();
      if (strip != nullptr && track != nullptr && strip->GetKindOfStrip() == kStripAudioTrack) {
        strip->SetRecordArmed(track->GetStrip().GetArm() != 0 ? TRUE : FALSE, TRUE);
      }
      if (track != nullptr) AfterChange(kHintInput, track->GetTrackIndex(), FALSE);
    }
  } else if (id >= 2) {
    SelectInput(static_cast<int>(id) - 2);
  }
  EndTracking();
}

void CTVAudioSourceCtrl::SelectInput(int input) {
  CTrack* track = GetTrack();
  if (g_bRecording || track == nullptr) return;
  if (ChangeTrackSetting<int>(m_pSite, kInput, input, Name(this))) AfterChange(kHintInput, track->GetTrackIndex(), FALSE);
}

CString CTVAudioSourceCtrl::GetValueText() {
  CTrack* track = GetTrack();
  const int input = track != nullptr ? track->GetStrip().GetInput() : -1;
  if (input == -1) return kNone;
  return kv::audio::AudChannelServices().GetInputDescription(input);
}

void CTVAudioSourceCtrl::SelectNext() {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  const int input = track->GetStrip().GetInput();
  if (input < kv::audio::AudChannelServices().GetInputCount() - 1) SelectInput(input + 1);
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

void CTVAudioSourceCtrl::SelectPrevious() {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  const int input = track->GetStrip().GetInput();
  if (input >= 0) SelectInput(input - 1);
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

void CTVAudioSourceCtrl::GetHintText(CString& text) { text = Res(kIdsInputHint) + GetValueText(); }

// ---- CTVAudioPortCtrl ----

CTVAudioPortCtrl::CTVAudioPortCtrl(CTVControlSite* site) : CTVComboControl(site) { m_strLabel = Res(kIdsOut); }

void CTVAudioPortCtrl::BuildMenu(CMenu* menu) {
  CTrack* track = GetTrack();
  const int port = track != nullptr ? track->GetPort() : -1;
  CSeq* seq = m_pSite != nullptr ? SeqOf(m_pSite->GetDocument()) : nullptr;
  const int buses = GetAudioBusPortSetting();
  for (int p = -1; p >= -buses; --p) {
    menu->AppendMenu(MF_STRING | Grayed() | Checked(port == p), static_cast<UINT_PTR>(-p), GetPortName(p, seq));
  }
}

void CTVAudioPortCtrl::OnMenuChoice(UINT id) {
  SelectPort(-static_cast<int>(id));
  EndTracking();
}

void CTVAudioPortCtrl::SelectPort(int port) {
  CTrack* track = GetTrack();
  if (g_bRecording || track == nullptr) return;
  if (ChangeTrackSetting<int>(m_pSite, kAudioPort, port, Name(this))) {
    AfterChange(kHintOutput, track->GetTrackIndex(), FALSE);
  }
}

CString CTVAudioPortCtrl::GetValueText() {
  CTrack* track = GetTrack();
  if (track == nullptr) return CString();
  return GetPortName(track->GetPort(), m_pSite != nullptr ? SeqOf(m_pSite->GetDocument()) : nullptr);
}

void CTVAudioPortCtrl::SelectNext() {
  CTrack* track = GetTrack();
  if (track != nullptr && track->GetPort() > -GetAudioBusPortSetting()) SelectPort(track->GetPort() - 1);
}

void CTVAudioPortCtrl::SelectPrevious() {
  CTrack* track = GetTrack();
  if (track != nullptr && track->GetPort() < -1) SelectPort(track->GetPort() + 1);
}

void CTVAudioPortCtrl::GetHintText(CString& text) { text = Res(kIdsOutputHint) + GetValueText(); }

// ---- CTVMainAudioPortCtrl ----

CTVMainAudioPortCtrl::CTVMainAudioPortCtrl(CTVControlSite* site, int busIndex)
    : CTVComboControl(site), m_nBus(busIndex) {
  m_strLabel = Res(kIdsOut);
}

BOOL CTVMainAudioPortCtrl::ReadOutput(CKorvantaDoc* document, int bus, int* output) {
  CSeq* seq = SeqOf(document);
  CAudDocument* aud = seq != nullptr ? seq->m_pAudDoc : nullptr;
  if (aud == nullptr || bus < 0 || bus >= aud->GetVirtualBusCount()) return FALSE;
  *output = aud->GetVirtualBusHardwareDest(bus);
  return TRUE;
}

BOOL CTVMainAudioPortCtrl::StoreOutput(CKorvantaDoc* document, int bus, int output) {
  int now = 0;
  if (!ReadOutput(document, bus, &now)) return FALSE;
  CSeq* seq = SeqOf(document);
  CTransportEditGuard guard(seq);
  seq->m_pAudDoc->SetVirtualBusHardwareDest(bus, output);
  return ReadOutput(document, bus, &now) && now == output;
}

void CTVMainAudioPortCtrl::BuildMenu(CMenu* menu) {
  int output = -1;
  const bool known = ReadOutput(m_pSite != nullptr ? m_pSite->GetDocument() : nullptr, m_nBus, &output) != FALSE;
  menu->AppendMenu(MF_STRING | Grayed() | Checked(known && output == -1), 1, kNone);
  const int count = CAudChannels::GetOutputCount();
  for (int i = 0; i < count; ++i) {
    const CString text = kv::audio::AudChannelServices().GetOutputDescription(i);
    menu->AppendMenu(MF_STRING | Grayed() | Checked(known && output == i), static_cast<UINT_PTR>(i + 2), text);
  }
}

void CTVMainAudioPortCtrl::OnMenuChoice(UINT id) {
  SelectOutput(static_cast<int>(id) - 2);
  EndTracking();
}

void CTVMainAudioPortCtrl::SelectOutput(int output) {
  CKorvantaDoc* document = m_pSite != nullptr ? m_pSite->GetDocument() : nullptr;
  int before = -1;
  if (g_bRecording || !ReadOutput(document, m_nBus, &before)) return;
  if (!StoreOutput(document, m_nBus, output)) return;
  const int bus = m_nBus;
  RecordSettingChange<int>(document, Name(this), before, output, [document, bus](int value) {
    if (!StoreOutput(document, bus, value)) return FALSE;
    document->SetModifiedFlag(TRUE);
    document->NotifyViews(nullptr, kHintOutput, static_cast<LONG>(-1));
    return TRUE;
  });
  AfterChange(kHintOutput, -1, FALSE);
}

CString CTVMainAudioPortCtrl::GetValueText() {
  int output = -1;
  if (!ReadOutput(m_pSite != nullptr ? m_pSite->GetDocument() : nullptr, m_nBus, &output)) return CString();
  if (output >= 0) return kv::audio::AudChannelServices().GetOutputDescription(output);
  return kNone;
}

void CTVMainAudioPortCtrl::SelectNext() {
  int output = -1;
  if (!ReadOutput(m_pSite != nullptr ? m_pSite->GetDocument() : nullptr, m_nBus, &output)) return;
  if (output < CAudChannels::GetOutputCount() - 1) SelectOutput(output + 1);
}

void CTVMainAudioPortCtrl::SelectPrevious() {
  int output = -1;
  if (!ReadOutput(m_pSite != nullptr ? m_pSite->GetDocument() : nullptr, m_nBus, &output)) return;
  if (output > -1) SelectOutput(output - 1);
}

void CTVMainAudioPortCtrl::GetHintText(CString& text) { text = Res(kIdsOutputHint) + GetValueText(); }

// ---- CTVMidiSourceCtrl ----

CTVMidiSourceCtrl::CTVMidiSourceCtrl(CTVControlSite* site) : CTVComboControl(site) { m_strLabel = Res(kIdsIn); }

void CTVMidiSourceCtrl::DropDown() {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  int value = InputMaskToIndex(track->GetStrip().GetInputFlags()) - 1;
  if (value < -1) value = -1;
  if (EditNumber(&value, -1, 16)) SelectInputMask(IndexToInputMask(value + 1));
}

void CTVMidiSourceCtrl::BuildMenu(CMenu* menu) {
  CTrack* track = GetTrack();
  const DWORD mask = track != nullptr ? track->GetStrip().GetInputFlags() : 0;
  int lowest = -1;
  for (int bit = 0; bit < 16 && lowest < 0; ++bit)
    if ((mask & (1u << bit)) != 0) lowest = bit;
  menu->AppendMenu(MF_STRING | Grayed() | Checked(mask == 0), 1, kNone);
  menu->AppendMenu(MF_STRING | Grayed() | Checked((mask & 0x80000000u) != 0), 2, kOmni);
  for (int c = 1; c <= 16; ++c) {
    CString text;
    text.Format("MIDI-Kan. %d", c);
    menu->AppendMenu(MF_STRING | Grayed() | Checked(lowest == c - 1), static_cast<UINT_PTR>(c + 2), text);
  }
}

void CTVMidiSourceCtrl::OnMenuChoice(UINT id) {
  if (id == 1) {
    SelectInputMask(0);
    auto* strip = dynamic_cast<CTVTrackStrip*>(m_pSite);
    CTrack* track = GetTrack();
    if (!g_bRecording && strip != nullptr && track != nullptr) {
      strip->SetRecordArmed(track->GetStrip().GetArm() != 0 ? TRUE : FALSE, TRUE);
    }
  } else if (id == 2) {
    SelectInputMask(0x80000000u);
  } else if (id >= 3) {
    SelectInputMask(1u << (id - 3));
  }
  EndTracking();
}

void CTVMidiSourceCtrl::SelectInputMask(DWORD mask) {
  CTrack* track = GetTrack();
  if (g_bRecording || track == nullptr) return;
  if (!ChangeTrackSetting<DWORD>(m_pSite, kInputMask, mask, Name(this))) return;
  m_pSite->SetDocumentModified();
  m_pSite->NotifyViews(kHintInput, track->GetTrackIndex());
  ShowStatusText();
}

// A mask naming no channel 1..16 and not omni shows as no input: there is no lowest channel.
CString CTVMidiSourceCtrl::GetValueText() {
  CTrack* track = GetTrack();
  const DWORD mask = track != nullptr ? track->GetStrip().GetInputFlags() : 0;
  const int index = InputMaskToIndex(mask);
  if (index == 1) return kOmni;
  if (index < 2) return kNone;
  CString text;
  text.Format(Res(kIdsChannel), index - 1);
  return text;
}

void CTVMidiSourceCtrl::SelectNext() {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  const int index = InputMaskToIndex(track->GetStrip().GetInputFlags());
  if (index < 17) SelectInputMask(IndexToInputMask(index + 1));
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

void CTVMidiSourceCtrl::SelectPrevious() {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  const int index = InputMaskToIndex(track->GetStrip().GetInputFlags());
  if (index >= 1) SelectInputMask(IndexToInputMask(index - 1));
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

void CTVMidiSourceCtrl::GetHintText(CString& text) { text = Res(kIdsInputHint) + GetValueText(); }

// ---- CTVMidiPortCtrl ----

CTVMidiPortCtrl::CTVMidiPortCtrl(CTVControlSite* site) : CTVComboControl(site) { m_strLabel = Res(kIdsOut); }

CString CTVMidiPortCtrl::GetPortEntryText(int port) {
  CSeq* seq = m_pSite != nullptr ? SeqOf(m_pSite->GetDocument()) : nullptr;
  CString text;
  text.Format("%d-", port + 1);
  const CSeqPorts ports(seq);
  if (ports.IsHardwarePort(port)) {
    CTrack* track = GetTrack();
    const int channel = track != nullptr ? track->GetStrip().GetChannel() : -1;
    IInstrument* instrument = channel != -1 && seq != nullptr ? seq->GetInstrument(port, channel) : nullptr;
    if (instrument != nullptr && instrument != static_cast<IInstrument*>(CInstrument::GetDefault())) {
      text += instrument->GetName();
    } else {
      text += ports.GetPortName(port);
    }
  } else if (ports.IsSoftSynthPort(port)) {
    text += ports.GetPortName(port);
  }
  return text;
}

void CTVMidiPortCtrl::BuildMenu(CMenu* menu) {
  CTrack* track = GetTrack();
  const int port = track != nullptr ? track->GetPort() : 0;
  const int count = CSeqPorts(m_pSite != nullptr ? SeqOf(m_pSite->GetDocument()) : nullptr).GetCount();
  for (int i = 0; i < count; ++i) {
    menu->AppendMenu(MF_STRING | Checked(port == i), static_cast<UINT_PTR>(i + 1), GetPortEntryText(i));
  }
}

void CTVMidiPortCtrl::OnMenuChoice(UINT id) {
  SelectPort(static_cast<int>(id) - 1);
  EndTracking();
}

void CTVMidiPortCtrl::SelectPort(int port) {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  if (!ChangeTrackSetting<int>(m_pSite, kMidiPort, port, Name(this))) return;
  m_pSite->SetDocumentModified();
  AfterChange(kHintOutput, track->GetTrackIndex(), TRUE);
}

CString CTVMidiPortCtrl::GetValueText() {
  CTrack* track = GetTrack();
  const int count = CSeqPorts(m_pSite != nullptr ? SeqOf(m_pSite->GetDocument()) : nullptr).GetCount();
  if (count <= 0 || track == nullptr) return Res(kIdsNoPort);
  return GetPortEntryText(track->GetPort());
}

void CTVMidiPortCtrl::SelectNext() {
  CTrack* track = GetTrack();
  const int count = CSeqPorts(m_pSite != nullptr ? SeqOf(m_pSite->GetDocument()) : nullptr).GetCount();
  if (track != nullptr && track->GetPort() < count - 1) SelectPort(track->GetPort() + 1);
}

void CTVMidiPortCtrl::SelectPrevious() {
  CTrack* track = GetTrack();
  if (track != nullptr && track->GetPort() > 0) SelectPort(track->GetPort() - 1);
}

void CTVMidiPortCtrl::GetHintText(CString& text) { text = Res(kIdsMidiOutputHint) + GetValueText(); }

// ---- CTVAuxPortCtrl ----

CTVAuxPortCtrl::CTVAuxPortCtrl(CTVControlSite* site, int auxIndex) : CTVComboControl(site), m_nAux(auxIndex) {
  m_strLabel = Res(kIdsOut);
}

BOOL CTVAuxPortCtrl::IsAuxStrip() const {
  auto* strip = dynamic_cast<CTVStripBase*>(m_pSite);
  return strip != nullptr && strip->GetKindOfStrip() == kStripAuxBus ? TRUE : FALSE;
}

void CTVAuxPortCtrl::BuildMenu(CMenu* menu) {
  int port = 0;
  if (!IsAuxStrip() || !CTVAuxStrip::ReadOutputPort(m_pSite->GetDocument(), m_nAux, &port)) return;
  CSeq* seq = SeqOf(m_pSite->GetDocument());
  const int buses = GetAudioBusPortSetting();
  for (int p = -1; p >= -buses; --p) {
    menu->AppendMenu(MF_STRING | Grayed() | Checked(1 - p == 1 - port), static_cast<UINT_PTR>(-p + 1),
                     GetPortName(p, seq));
  }
}

void CTVAuxPortCtrl::OnMenuChoice(UINT id) {
  if (id == 0) return;
  ApplyValue(static_cast<int>(id) - 1);
  EndTracking();
}

void CTVAuxPortCtrl::ApplyValue(int n) {
  CKorvantaDoc* document = m_pSite != nullptr ? m_pSite->GetDocument() : nullptr;
  int before = 0;
  if (!IsAuxStrip() || !CTVAuxStrip::ReadOutputPort(document, m_nAux, &before)) return;
  {
    CTransportEditGuard guard(SeqOf(document));
    if (!CTVAuxStrip::StoreOutputPort(document, m_nAux, -n)) return;
  }
  int after = before;
  CTVAuxStrip::ReadOutputPort(document, m_nAux, &after);
  const int aux = m_nAux;
  RecordSettingChange<int>(document, Name(this), before, after, [document, aux](int port) {
    CTransportEditGuard guard(SeqOf(document));
    if (!CTVAuxStrip::StoreOutputPort(document, aux, port)) return FALSE;
    document->SetModifiedFlag(TRUE);
    document->NotifyViews(nullptr, kHintOutput, static_cast<LONG>(-1));
    return TRUE;
  });
  AfterChange(kHintOutput, -1, FALSE);
}

CString CTVAuxPortCtrl::GetValueText() {
  int port = 0;
  if (!IsAuxStrip() || !CTVAuxStrip::ReadOutputPort(m_pSite->GetDocument(), m_nAux, &port)) return CString();
  return GetPortName(port, SeqOf(m_pSite->GetDocument()));
}

void CTVAuxPortCtrl::SelectNext() {
  int port = 0;
  if (!IsAuxStrip() || !CTVAuxStrip::ReadOutputPort(m_pSite->GetDocument(), m_nAux, &port)) return;
  const int next = -port + 1;
  if (next <= GetAudioBusPortSetting()) ApplyValue(next);
}

void CTVAuxPortCtrl::SelectPrevious() {
  int port = 0;
  if (!IsAuxStrip() || !CTVAuxStrip::ReadOutputPort(m_pSite->GetDocument(), m_nAux, &port)) return;
  ApplyValue(port != -1 ? -port - 1 : 1);
}

void CTVAuxPortCtrl::GetHintText(CString& text) { text = Res(kIdsOutputHint) + GetValueText(); }
