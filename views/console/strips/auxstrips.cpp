#include "views/console/strips/auxstrips.h"

#include <algorithm>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/shell/transportflags.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "core/seq.h"
#include "edit/audio/fxprops/effectpropsview.h"
#include "core/audiobus.h"
#include "midi/midiports.h"
#include "midi/transportedit.h"
#include "platform/ui/menuapi.h"
#include "views/console/consolebase.h"
#include "views/console/controls/consolestrings.h"
#include "views/console/strips/stripaction.h"

using kv::console::ConsoleString;

namespace {

constexpr int kAuxWidth = 60;
constexpr UINT kIdsAuxModule = 18197;

CAuxStrip::Engine& Hooks() {
  static CAuxStrip::Engine engine;
  return engine;
}

int PortCount() { return Hooks().portCount ? Hooks().portCount() : GetAudioBusPortSetting(); }

CString PortName(int port, CSeq* seq) {
  if (Hooks().portName) return Hooks().portName(port);
  return CString(GetPortName(port, seq));
}

CSeq* SeqOf(CKorvantaDoc* doc) { return doc != nullptr ? doc->GetSeq() : nullptr; }


}  // namespace

void CAuxStrip::SetEngineForTesting(Engine engine) { Hooks() = std::move(engine); }

BOOL CAuxStrip::FindLoop(CKorvantaDoc* doc, int auxIndex, IFxLoop** loop, IFxChain** chain) {
  if (Hooks().loop) return Hooks().loop(doc, auxIndex, loop, chain);
  CSeq* seq = SeqOf(doc);
  return seq != nullptr ? seq->GetFxLoop(auxIndex, loop, chain, 0) : FALSE;
}

BEGIN_MESSAGE_MAP(CAuxStrip, CBusStrip)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CAuxStrip::CAuxStrip(CBaseConsoleView* view, int auxIndex)
    : CBusStrip(view, kAuxBus, auxIndex), m_bin(view != nullptr ? dynamic_cast<CKorvantaDoc*>(view->GetDocument()) : nullptr, view) {
  m_nWidth = kAuxWidth;
}

CAuxStrip::~CAuxStrip() {
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  if (m_pLoop != nullptr) m_pLoop->Release();
  m_pLoop = nullptr;
}

CKorvantaDoc* CAuxStrip::GetProject() { return m_pView != nullptr ? dynamic_cast<CKorvantaDoc*>(m_pView->GetDocument()) : nullptr; }

CString CAuxStrip::GetModuleName() const {
  CString name;
  name.Format(ConsoleString(kIdsAuxModule).GetString(), m_nBusIndex);
  return name;
}

BOOL CAuxStrip::CreateControls(BOOL withTitle) {
  const int charWidth = m_pView != nullptr ? m_pView->GetCharWidth() : 7;
  const int lineHeight = m_pView != nullptr ? m_pView->GetLineHeight() : 13;
  const int e = ::GetSystemMetrics(SM_CXEDGE);
  const int t = 5 * charWidth + 2 * e + 2;
  m_nTextWidth = t;
  if (!CBaseConsoleStrip::CreateControls(withTitle)) return FALSE;
  SetName(m_strName);
  const ControlInfo* title = FindRecord(kTitle);
  const LONG top = title != nullptr ? title->rect.top : m_rcCursor.top;
  // The layout cursor below the title.
  RECT cursor = m_rcCursor;
  cursor.bottom = cursor.top + 40;
  ::OffsetRect(&cursor, 0, 2);
  CreateEffectsBin(m_bin, cursor);
  ::OffsetRect(&cursor, 0, 41);
  SetAux(m_nBusIndex);
  if ((m_nFeatures & kBin) == 0) {
    if (m_bin.GetSafeHwnd() != nullptr) m_bin.ShowWindow(SW_HIDE);
    ::OffsetRect(&cursor, 0, -41);
  }
  m_pFirstFocus = (m_nFeatures & kBin) != 0 ? static_cast<CWnd*>(&m_bin) : (m_nFeatures & kSend) != 0 ? &m_sendLevel : nullptr;

  cursor = RECT{cursor.left, cursor.top, cursor.left + 30, cursor.top + 30};
  struct KnobSpec {
    CKorvConsoleKnob* knob;
    DWORD feature;
    EStripControlIds id;
    UINT name;
    int number;
    int dx;
  } knobs[] = {{&m_sendLevel, kSend, kAuxSendLevel, kv::console::kIdsAuxSendLevel, 95, 0},
               {&m_returnLevel, kReturn, kAuxReturnLevel, kv::console::kIdsAuxReturnLevel, 92, t + 42}};
  for (const KnobSpec& k : knobs) {
    if ((m_nFeatures & k.feature) == 0) continue;
    RECT r = cursor;
    ::OffsetRect(&r, k.dx, 2);
    if (!k.knob->Create(r, this, k.id)) continue;
    MapWindow(k.knob->m_hWnd, k.id);
    k.knob->SetValueTextKind(CBaseConsoleControl::kTextGain);
    CString name;
    name.Format(ConsoleString(k.name).GetString(), m_nBusIndex + 1);
    k.knob->SetName(name);
    k.knob->Setup(0.0f, 127.0f, 127.0f, 0, 0.0f, 127.0f, 6, 0, 1, 0, 1, m_crBackground, kNoGangColour);
    k.knob->SetRangeOnce(0.0f, 127.0f);
    k.knob->m_pOwner = this;
    k.knob->m_nId = k.id;
    k.knob->m_controller.m_value = k.number;
    k.knob->m_channel.m_value = std::min(15, m_nBusIndex);
    k.knob->CMFC_Knob2::SetDefault(101.0f);
  }

  const int half = t / 2 + 38;
  m_nWidth = 2 * half + 4;
  cursor = RECT{cursor.left, cursor.bottom + 2, cursor.left + 54, cursor.bottom + 14};
  struct PanSpec {
    CKorvConsolePanFader* pan;
    DWORD feature;
    DWORD without;
    EStripControlIds id;
    UINT name;
    int number;
    int dx;
  } pans[] = {{&m_sendPan, kSend, kNoSendPan, kAuxSendPan, kv::console::kIdsAuxSendPan, 96, 0},
              {&m_returnBalance, kReturn, kNoReturnBalance, kAuxReturnBalance, kv::console::kIdsAuxReturnBalance, 93, half}};
  for (const PanSpec& p : pans) {
    if ((m_nFeatures & p.feature) == 0 || (m_nFeatures & p.without) != 0) continue;
    RECT r = cursor;
    ::OffsetRect(&r, p.dx, 0);
    if (!p.pan->Create(nullptr, "", WS_CHILD | WS_VISIBLE, r, this, p.id)) continue;
    p.pan->CMFC_PanFader::SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f, 0, kNoGangColour, "");
    p.pan->SetDefault(64.0f);
    MapWindow(p.pan->m_hWnd, p.id);
    p.pan->SetValueTextKind(CBaseConsoleControl::kTextPan);
    CString name;
    name.Format(ConsoleString(p.name).GetString(), m_nBusIndex + 1);
    p.pan->SetName(name);
    p.pan->SetRangeOnce(0.0f, 127.0f);
    p.pan->m_pOwner = this;
    p.pan->m_nId = p.id;
    p.pan->m_controller.m_value = p.number;
    p.pan->m_channel.m_value = std::min(15, m_nBusIndex);
    p.pan->m_fFineStep = 1.0f / 128.0f;
  }
  if ((m_nFeatures & (kNoSendPan | kNoReturnBalance)) == 0) ::OffsetRect(&cursor, 0, 12);
  ::OffsetRect(&cursor, 0, 3);
  if ((m_nFeatures & kNoOutput) == 0) {
    const RECT output{cursor.left, cursor.top, cursor.left + m_nWidth, cursor.top + lineHeight + 2};
    AddRecord(new ControlInfo{kOutput, output, new CString(PortName(GetOutputPort(), SeqOf(GetProject()))), FALSE, 0});
    cursor.bottom = output.bottom;
  } else {
    cursor.bottom = cursor.top;
  }
  if ((m_nFeatures & kReturn) != 0) m_pLastFocus = (m_nFeatures & kNoReturnBalance) == 0 ? static_cast<CWnd*>(&m_returnBalance) : &m_returnLevel;
  m_rcStrip = RECT{m_rcStrip.left, top, m_rcStrip.left + m_nWidth, cursor.bottom + 2};
  CSeq* seq = SeqOf(GetProject());
  m_dwUpdateStamp = seq != nullptr ? static_cast<DWORD>(seq->GetNow()) : 0;
  RegisterParameters();
  if (GetSafeHwnd() != nullptr) {
    SetWindowPos(nullptr, 0, 0, m_nWidth, m_rcStrip.bottom - m_rcStrip.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

void CAuxStrip::SetAux(int auxIndex) {
  m_nBusIndex = auxIndex;
  if (m_pLoop != nullptr) m_pLoop->Release();
  m_pLoop = nullptr;
  IFxChain* chain = nullptr;
  CKorvantaDoc* doc = GetProject();
  if (!FindLoop(doc, auxIndex, &m_pLoop, &chain) || m_pLoop == nullptr) return;
  SetName(CString(m_pLoop->GetName()));
  m_nFeatures = static_cast<DWORD>(m_pLoop->GetCaps());
  m_nOutputBus = m_pLoop->GetOutput();
  if (chain != nullptr && m_bin.GetSafeHwnd() != nullptr) {
    m_bin.SetChainLocator([doc, auxIndex]() -> IFxChain* {
      IFxLoop* loop = nullptr;
      IFxChain* found = nullptr;
      if (!FindLoop(doc, auxIndex, &loop, &found)) return nullptr;
      if (loop != nullptr) loop->Release();
      return found;
    });
    m_bin.SetEffectChain(chain, 0, FALSE);
  }
}

int CAuxStrip::GetOutputPort() { return m_pLoop != nullptr ? ~m_pLoop->GetOutput() : -1; }

HRESULT CAuxStrip::RegisterParameters() {
  if (m_pLoop == nullptr) return E_ACCESSDENIED;
  const CString module = GetModuleName();
  struct Binding {
    CKorvConsoleControl* control;
    UINT name;
    double neutral;
    const GUID* kind;
  } bindings[] = {{&m_sendLevel, kv::console::kIdsAuxSendVolumeParam, 1.0, &GUID_ParamInputGain},
                  {&m_sendPan, kv::console::kIdsAuxSendPanParam, 0.5, &GUID_ParamInputPan},
                  {&m_returnLevel, kv::console::kIdsAuxReturnVolumeParam, 1.0, &GUID_ParamGain},
                  {&m_returnBalance, kv::console::kIdsAuxReturnPanParam, 0.5, &GUID_ParamPan}};
  for (const Binding& b : bindings) {
    const HRESULT hr = b.control->Bind(module.GetString(), b.neutral, &CKorvConsoleControl::kContinuousType, &CONTAINER_AUX,
                                       m_nBusIndex, nullptr, b.kind, ConsoleString(b.name).GetString(), static_cast<DWORD>(-1));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

BOOL CAuxStrip::SetLoopOutput(CKorvantaDoc* doc, int auxIndex, int bus) {
  IFxLoop* loop = nullptr;
  IFxChain* chain = nullptr;
  if (!FindLoop(doc, auxIndex, &loop, &chain) || loop == nullptr) return FALSE;
  loop->SetOutput(bus);
  loop->Release();
  if (doc != nullptr) {
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 7, static_cast<LONG>(-1));
  }
  return TRUE;
}

BOOL CAuxStrip::SetLoopName(CKorvantaDoc* doc, int auxIndex, const CString& name) {
  IFxLoop* loop = nullptr;
  IFxChain* chain = nullptr;
  if (!FindLoop(doc, auxIndex, &loop, &chain) || loop == nullptr) return FALSE;
  loop->SetName(name.GetString());
  loop->Release();
  if (doc != nullptr) {
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 5, static_cast<LONG>(-1));
  }
  return TRUE;
}

void CAuxStrip::SetOutput(int port, DWORD flags) {
  const int bus = PortToAudioBus(port);
  if ((flags & 1) != 0) {
    SetLoopOutput(GetProject(), m_nBusIndex, bus);
    RegisterParameters();
  }
  if ((flags & 2) != 0) {
    if (ControlInfo* record = FindRecord(kOutput)) {
      *record->text = PortName(port, SeqOf(GetProject()));
      if (GetSafeHwnd() != nullptr) InvalidateRect(&record->rect, TRUE);
    }
  }
  m_nOutputBus = bus;
}

void CAuxStrip::ChooseOutput(int port) {
  CKorvantaDoc* doc = GetProject();
  if (doc == nullptr || m_pLoop == nullptr) return;
  const int before = m_pLoop->GetOutput();
  const int after = PortToAudioBus(port);
  CMeterPause pause(m_pView, TRUE);
  CTransportEditGuard guard(doc->GetSeq());
  SetOutput(port, 3);
  const int aux = m_nBusIndex;
  AddStripAction(doc, "Ausgang", [doc, aux, before, after](bool redo) {
    return SetLoopOutput(doc, aux, redo ? after : before);
  });
}

BOOL CAuxStrip::Rename(const CString& name) {
  CKorvantaDoc* doc = GetProject();
  if (doc == nullptr || m_pLoop == nullptr) return FALSE;
  const CString before(m_pLoop->GetName());
  if (before == name || !SetLoopName(doc, m_nBusIndex, name)) return FALSE;
  const int aux = m_nBusIndex;
  AddStripAction(doc, "Name", [doc, aux, before, name](bool redo) {
    return SetLoopName(doc, aux, redo ? name : before);
  });
  return TRUE;
}

HMENU CAuxStrip::BuildOutputMenu() {
  if (FindRecord(kOutput) == nullptr) return nullptr;
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  const int n = PortCount();
  const int current = m_pLoop != nullptr ? m_pLoop->GetOutput() : -1;
  for (int port = -1; port >= -n; --port) {
    const UINT id = static_cast<UINT>(static_cast<int>(kFirstOutputCommand) - port);
    ::AppendMenuA(menu, MF_STRING | (current == PortToAudioBus(port) ? MF_CHECKED : 0), id,
                  PortName(port, SeqOf(GetProject())).GetString());
  }
  return menu;
}

void CAuxStrip::ShowOutputMenu() {
  ControlInfo* record = FindRecord(kOutput);
  HMENU menu = BuildOutputMenu();
  if (menu == nullptr || record == nullptr || GetSafeHwnd() == nullptr) {
    if (menu != nullptr) ::DestroyMenu(menu);
    return;
  }
  POINT at{record->rect.left, record->rect.bottom};
  ClientToScreen(&at);
  const UINT chosen = static_cast<UINT>(::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr));
  ::DestroyMenu(menu);
  if (chosen != 0) SendMessage(WM_COMMAND, chosen, 0);
}

void CAuxStrip::ApplyValue(CKorvConsoleControl& control, DWORD feature, float value, DWORD flags) {
  if ((flags & 1) != 0) {
    control.NotifyPosition(value);
    SetDocumentModified();
  }
  if ((flags & 2) != 0 && (m_nFeatures & feature) != 0) control.SetValue(value, 2);
}

void CAuxStrip::SetSendLevel(float value, DWORD flags) { ApplyValue(m_sendLevel, kSend, value, flags); }
void CAuxStrip::SetSendPan(float value, DWORD flags) { ApplyValue(m_sendPan, kSend, value, flags); }
void CAuxStrip::SetReturnLevel(float value, DWORD flags) { ApplyValue(m_returnLevel, kReturn, value, flags); }
void CAuxStrip::SetReturnBalance(float value, DWORD flags) { ApplyValue(m_returnBalance, kReturn, value, flags); }

void CAuxStrip::OnUpdate(CWnd*, DWORD hint, DWORD parameter) {
  switch (hint) {
    case 5:
      if (m_pLoop != nullptr) SetName(CString(m_pLoop->GetName()));
      break;
    case 7:
    case 26: SetOutput(GetOutputPort(), 2); break;
    case 13:
      if (parameter != m_dwUpdateStamp) {
        RefreshControls();
        m_dwUpdateStamp = parameter;
      }
      break;
    case 22:
      if (m_bin.GetEffectChain() != nullptr) m_bin.SetEffectChain(m_bin.GetEffectChain(), 0, TRUE);
      break;
    case 24:
      if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
      break;
    case 27: RegisterParameters(); break;
    default: break;
  }
}

BOOL CAuxStrip::RefreshControls() {
  for (CKorvConsoleControl* control : {static_cast<CKorvConsoleControl*>(&m_sendLevel), static_cast<CKorvConsoleControl*>(&m_sendPan),
                                       static_cast<CKorvConsoleControl*>(&m_returnLevel),
                                       static_cast<CKorvConsoleControl*>(&m_returnBalance)}) {
    if (FAILED(control->RefreshFromParameter())) return FALSE;
  }
  return TRUE;
}

void CAuxStrip::SetIndex(int index) { m_nStripIndex = index; }

CBaseConsoleControl* CAuxStrip::GetControl(EStripControlIds id) {
  switch (id) {
    case kAuxSendLevel: return &m_sendLevel;
    case kAuxReturnLevel: return &m_returnLevel;
    case kAuxSendPan: return &m_sendPan;
    case kAuxReturnBalance: return &m_returnBalance;
    default: return nullptr;
  }
}

void CAuxStrip::CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) {
  if ((m_nFeatures & kSend) != 0) list.push_back(&m_sendLevel);
  if ((m_nFeatures & kSend) != 0 && (m_nFeatures & kNoSendPan) == 0) list.push_back(&m_sendPan);
  if ((m_nFeatures & kReturn) != 0) list.push_back(&m_returnLevel);
  if ((m_nFeatures & kReturn) != 0 && (m_nFeatures & kNoReturnBalance) == 0) list.push_back(&m_returnBalance);
}

void CAuxStrip::SetBackgroundColor(COLORREF colour) {
  CBaseConsoleStrip::SetBackgroundColor(colour);
  if (!m_bCreated) return;
  m_sendLevel.SetGangColor(colour);
  m_returnLevel.SetGangColor(colour);
  m_bin.SetBackColor(colour);
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CAuxStrip::MoveStrip(int x, int y, BOOL resize) {
  CBaseConsoleStrip::MoveStrip(x, y, resize);
  if (!m_bCreated) return;
  const int x0 = m_rcCursor.left;
  int top = m_rcCursor.top + 2;
  const UINT keep = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
  if ((m_nFeatures & kBin) != 0) {
    if (m_bin.GetSafeHwnd() != nullptr) m_bin.SetWindowPos(nullptr, x0 + 1, top, 0, 0, keep);
    // The bin's height and the gap below it, as the controls were made.
    top += 41;
  }
  if ((m_nFeatures & kSend) != 0 && m_sendLevel.GetSafeHwnd() != nullptr) m_sendLevel.SetWindowPos(nullptr, x0 + 4, top, 0, 0, keep);
  if ((m_nFeatures & kReturn) != 0 && m_returnLevel.GetSafeHwnd() != nullptr) {
    m_returnLevel.SetWindowPos(nullptr, x0 + m_nTextWidth + 42, top, 0, 0, keep);
  }
  const int y2 = top + 32;
  if (m_sendPan.GetSafeHwnd() != nullptr) m_sendPan.SetWindowPos(nullptr, x0, y2, 0, 0, keep);
  if (m_returnBalance.GetSafeHwnd() != nullptr) m_returnBalance.SetWindowPos(nullptr, x0 + m_nTextWidth / 2 + 38, y2, 0, 0, keep);
  if (ControlInfo* output = FindRecord(kOutput)) {
    ::OffsetRect(&output->rect, x0 - output->rect.left, y2 + 15 - output->rect.top);
    if (GetSafeHwnd() != nullptr) InvalidateRect(&output->rect, TRUE);
  }
  if (resize) UpdateTitleWidth();
}

void CAuxStrip::UpdateTitleWidth() {
  CBaseConsoleStrip::UpdateTitleWidth();
  if (m_bin.GetSafeHwnd() != nullptr) m_bin.SetWindowPos(nullptr, 0, 0, m_nWidth - 4, 40, SWP_NOMOVE | SWP_NOZORDER);
  if (m_sendPan.GetSafeHwnd() != nullptr) m_sendPan.SetWindowPos(nullptr, 0, 0, 54, 12, SWP_NOMOVE | SWP_NOZORDER);
  if (m_returnBalance.GetSafeHwnd() != nullptr) {
    RECT r{};
    m_returnBalance.GetWindowRect(&r);
    ScreenToClient(&r);
    RECT client{};
    GetClientRect(&client);
    m_returnBalance.SetWindowPos(nullptr, client.right - 56, r.top, 54, 12, SWP_NOZORDER);
  }
  if (ControlInfo* output = FindRecord(kOutput)) output->rect.right = output->rect.left + m_nWidth - 4;
}

// ---- input ----

BOOL CAuxStrip::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (lParam == 0 && id >= kFirstOutputCommand && id <= kLastOutputCommand) {
    // Only the ports the menu offers: 51852 for port -1 to 51851 + n.
    const int port = static_cast<int>(kFirstOutputCommand) - static_cast<int>(id);
    if (port <= -1 && port >= -PortCount()) ChooseOutput(port);
    return TRUE;
  }
  const EStripControlIds sender = IdFromWindow(reinterpret_cast<HWND>(lParam));
  if (code == 0x0100 && HandleNavigationKey(sender)) return TRUE;
  OnGangGesture(sender, code, 0);
  struct Target {
    EStripControlIds id;
    CKorvConsoleControl* control;
    void (CAuxStrip::*set)(float, DWORD);
    DWORD feature;
  } targets[] = {{kAuxSendLevel, &m_sendLevel, &CAuxStrip::SetSendLevel, kSend},
                 {kAuxSendPan, &m_sendPan, &CAuxStrip::SetSendPan, kSend},
                 {kAuxReturnLevel, &m_returnLevel, &CAuxStrip::SetReturnLevel, kReturn},
                 {kAuxReturnBalance, &m_returnBalance, &CAuxStrip::SetReturnBalance, kReturn}};
  for (const Target& target : targets) {
    if (target.id != sender) continue;
    if ((m_nFeatures & target.feature) == 0) return TRUE;
    switch (code) {
      case 0x0201:
        if (m_pView != nullptr) m_pView->SetContextControl(target.control);
        [[fallthrough]];
      case 0x0200:
      case 0x0203: (this->*target.set)(target.control->GetValue(), 1); return TRUE;
      case 0x0202:
      case 0x0101:
        if (m_pView != nullptr) m_pView->ClearContextControl();
        return TRUE;
      case 0x8000:
        if (target.control->GetValueSource() == 1) (this->*target.set)(target.control->GetValue(), 1);
        return TRUE;
      default: return TRUE;
    }
  }
  if (sender == kEffectsBin) {
    if (code == 0x0203) {
      m_bin.OpenSelectedEffectProperties(kInsertAux);
    } else if (code == 0x0100 && (::GetKeyState(VK_APPS) & 0x8000) != 0) {
      RECT r{};
      m_bin.GetWindowRect(&r);
      ShowControlMenu(r, nullptr, FALSE);
    }
    return TRUE;
  }
  return CBusStrip::OnCommand(wParam, lParam);
}

void CAuxStrip::SelectOutput() {
  ClearRecordSelection(this);
  if (ControlInfo* record = FindRecord(kOutput)) {
    record->selected = TRUE;
    if (GetSafeHwnd() != nullptr) InvalidateRect(&record->rect, TRUE);
  }
  if (GetSafeHwnd() != nullptr) SetFocus();
}

namespace {
constexpr CBaseConsoleStrip::EStripControlIds kFocusOrder[] = {
    CBaseConsoleStrip::kTitle,         CBaseConsoleStrip::kEffectsBin,      CBaseConsoleStrip::kAuxSendLevel,
    CBaseConsoleStrip::kAuxSendPan,    CBaseConsoleStrip::kAuxReturnLevel,  CBaseConsoleStrip::kAuxReturnBalance,
    CBaseConsoleStrip::kOutput};
}  // namespace

BOOL CAuxStrip::FocusElement(EStripControlIds id) {
  if (id == kTitle || id == kOutput) {
    ControlInfo* record = FindRecord(id);
    if (record == nullptr) return FALSE;
    ClearRecordSelection(this);
    record->selected = TRUE;
    if (GetSafeHwnd() != nullptr) {
      InvalidateRect(&record->rect, TRUE);
      SetFocus();
    }
    return TRUE;
  }
  CWnd* window = id == kEffectsBin ? static_cast<CWnd*>(&m_bin) : nullptr;
  if (CBaseConsoleControl* control = GetControl(id)) window = dynamic_cast<CWnd*>(control);
  if (window == nullptr || window->GetSafeHwnd() == nullptr || !window->IsWindowVisible()) return FALSE;
  ClearRecordSelection(this);
  window->SetFocus();
  return TRUE;
}

BOOL CAuxStrip::FocusNext(EStripControlIds current) {
  const auto* at = std::find(std::begin(kFocusOrder), std::end(kFocusOrder), current);
  if (at == std::end(kFocusOrder)) return TRUE;
  for (++at; at != std::end(kFocusOrder); ++at) {
    if (FocusElement(*at)) return TRUE;
  }
  ClearRecordSelection(this);
  return FALSE;
}

BOOL CAuxStrip::FocusPrevious(EStripControlIds current) {
  const auto* at = std::find(std::begin(kFocusOrder), std::end(kFocusOrder), current);
  if (at == std::end(kFocusOrder)) return TRUE;
  while (at != std::begin(kFocusOrder)) {
    if (FocusElement(*--at)) return TRUE;
  }
  return FALSE;
}

void CAuxStrip::FocusStrip(BOOL first) {
  if (first) {
    FocusElement(kTitle);
  } else if (!FocusElement(kOutput) && m_pLastFocus != nullptr && m_pLastFocus->GetSafeHwnd() != nullptr) {
    m_pLastFocus->SetFocus();
  }
  m_bFocused = TRUE;
}

void CAuxStrip::OnLButtonDown(UINT, CPoint point) {
  const POINT p{point.x, point.y};
  if (const EStripControlIds hit = RecordAt(p); hit != 0) OnGangGesture(hit, WM_LBUTTONDOWN, 0);
  if (ControlInfo* title = FindRecord(kTitle); title != nullptr && ::PtInRect(&title->rect, p)) {
    SetFocus();
    CString name;
    if (EditStripTitle(this, -1, &name) && Rename(name)) SelectStripTitle(this);
    return;
  }
  if (ControlInfo* output = FindRecord(kOutput); output != nullptr && ::PtInRect(&output->rect, p) && !g_bRecording) {
    SelectOutput();
    ShowOutputMenu();
  }
}

void CAuxStrip::OnLButtonUp(UINT, CPoint point) { EndGestureAt(POINT{point.x, point.y}); }

void CAuxStrip::OnKeyUp(UINT key, UINT repeat, UINT flags) { ForwardKeyUp(key, repeat, flags); }

void CAuxStrip::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const EStripControlIds selected = GetSelectedRecord();
  if (selected != 0) OnGangGesture(selected, WM_KEYDOWN, key);
  if ((selected == kTitle || selected == kOutput) && TabFromRecord(selected, key)) return;
  if (selected == kTitle) return;
  ControlInfo* output = FindRecord(kOutput);
  if (output != nullptr && output->selected) {
    const int p = GetOutputPort();
    const bool still = !g_bPlaying && !g_bRecording;
    switch (key) {
      case VK_RETURN:
        if (!g_bRecording) ShowOutputMenu();
        return;
      case VK_UP:
        if (still && p <= -2) ChooseOutput(p + 1);
        return;
      case VK_DOWN:
        if (still && p > -PortCount()) ChooseOutput(p - 1);
        return;
      default: break;
    }
  }
  if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr) m_pView->PostMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
}

void CAuxStrip::OnKillFocus(CWnd*) { ClearRecordSelection(this); }

void CAuxStrip::OnPaint() {
  CPaintDC dc(this);
  PaintBackground(&dc);
  CFont* old = m_pView != nullptr ? dc.SelectObject(m_pView->GetConsoleFont()) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  PaintTitle(&dc);
  if (ControlInfo* output = FindRecord(kOutput)) DrawTitleRecord(&dc, *output);
  if (old != nullptr) dc.SelectObject(old);
}

// ---- the container ----

CAuxStripContainer::~CAuxStripContainer() {
  for (CAuxStrip* strip : m_strips) {
    if (strip->GetSafeHwnd() != nullptr) strip->DestroyWindow();
    delete strip;
  }
}

void CAuxStripContainer::AddStrip(CAuxStrip* strip) {
  if (strip == nullptr) return;
  strip->SetContainer(this);
  m_strips.push_back(strip);
}

CAuxStrip* CAuxStripContainer::GetNextStrip(CAuxStrip* strip) const {
  auto it = std::find(m_strips.begin(), m_strips.end(), strip);
  return it != m_strips.end() && std::next(it) != m_strips.end() ? *std::next(it) : nullptr;
}

CAuxStrip* CAuxStripContainer::GetPreviousStrip(CAuxStrip* strip) const {
  auto it = std::find(m_strips.begin(), m_strips.end(), strip);
  return it != m_strips.end() && it != m_strips.begin() ? *std::prev(it) : nullptr;
}

BOOL CAuxStripContainer::CreateControls(BOOL) {
  CBaseConsoleStrip::CreateControls(FALSE);
  if (m_bContainerCreated) return TRUE;
  m_bContainerCreated = TRUE;
  m_bCreated = TRUE;
  int tallest = 0;
  int widest = 0;
  for (CAuxStrip* strip : m_strips) {
    if (strip->GetSafeHwnd() == nullptr &&
        !strip->Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{10, 10, 10, 10}, this, 0)) {
      return FALSE;
    }
    strip->CreateControls(TRUE);
    RECT r{};
    strip->GetWindowRect(&r);
    tallest = std::max(tallest, static_cast<int>(r.bottom - r.top));
    widest = std::max(widest, static_cast<int>(r.right - r.left));
  }
  int y = 0;
  int total = 0;
  for (CAuxStrip* strip : m_strips) {
    RECT r{};
    strip->GetWindowRect(&r);
    const int height = r.bottom - r.top;
    strip->SetWindowPos(nullptr, 2, y, widest, height, SWP_NOZORDER | SWP_NOACTIVATE);
    strip->MoveStrip(0, y, TRUE);
    y += tallest;
    total += height;
  }
  m_nWidth = widest;
  m_size = SIZE{widest, total};
  m_rcStrip = RECT{0, 0, widest, total};
  if (GetSafeHwnd() != nullptr) SetWindowPos(nullptr, 0, 0, widest + 5, std::max(total, 1), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CAuxStripContainer::MoveStrip(int x, int y, BOOL resize) {
  CBaseConsoleStrip::MoveStrip(x, y, resize);
  if (GetSafeHwnd() == nullptr) return;
  RECT client{};
  GetClientRect(&client);
  Relayout(client.left, client.top, client.right, client.bottom);
}

void CAuxStripContainer::Relayout(int left, int top, int right, int bottom) {
  (void)left;
  (void)right;
  if (!m_bContainerCreated) return;
  const int available = bottom - top;
  int x = 2;
  int y = 0;
  int height = 0;
  int lastWidth = 0;
  bool broke = false;
  for (size_t i = 0; i < m_strips.size(); ++i) {
    CAuxStrip* strip = m_strips[i];
    RECT r{};
    strip->GetWindowRect(&r);
    lastWidth = r.right - r.left;
    strip->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    y += r.bottom - r.top;
    if (i + 1 < m_strips.size()) {
      RECT next{};
      m_strips[i + 1]->GetWindowRect(&next);
      if (y + (next.bottom - next.top) > available) {
        height = std::max(height, y);
        broke = true;
        x += next.right - next.left;
        y = 0;
      }
    }
  }
  if (!broke) height = y;
  const int width = m_strips.empty() ? 0 : lastWidth + x + 3;
  m_size = SIZE{width, height};
  m_nWidth = width;
  m_rcStrip = RECT{0, 0, width, height};
  SetWindowPos(nullptr, 0, 0, width, available, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CAuxStripContainer::OnUpdate(CWnd* sender, DWORD hint, DWORD parameter) {
  for (CAuxStrip* strip : m_strips) strip->OnUpdate(sender, hint, parameter);
  if (hint == 24 && GetSafeHwnd() != nullptr) Invalidate(FALSE);
}

BOOL CAuxStripContainer::ShowSection(DWORD which, DWORD how) {
  BOOL any = FALSE;
  for (CAuxStrip* strip : m_strips) any |= strip->ShowSection(which, how);
  return any;
}

void CAuxStripContainer::CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) {
  for (CAuxStrip* strip : m_strips) strip->CollectContinuousControls(list);
}

void CAuxStripContainer::SetIndex(int index) {
  for (CAuxStrip* strip : m_strips) strip->SetIndex(index);
}

BOOL CAuxStripContainer::RefreshControls() {
  for (CAuxStrip* strip : m_strips) strip->RefreshControls();
  return TRUE;
}

void CAuxStripContainer::ResetUpdateStamp() {
  CBaseConsoleStrip::ResetUpdateStamp();
  for (CAuxStrip* strip : m_strips) strip->ResetUpdateStamp();
}

CBaseConsoleControl* CAuxStripContainer::GetAuxControl(EStripControlIds id, int auxIndex) {
  for (CAuxStrip* strip : m_strips) {
    if (strip->GetBusIndex() == auxIndex) return strip->GetControl(id);
  }
  return nullptr;
}

CPatchPointCtrl* CAuxStripContainer::GetAuxPatchPoint(int auxIndex) {
  for (CAuxStrip* strip : m_strips) {
    if (strip->GetBusIndex() == auxIndex) return strip->GetPatchPoint();
  }
  return nullptr;
}
