#include "views/console/strips/audiostrip.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/controls/consolebitmaps.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/shell/transportflags.h"
#include "audio/base/audchannels.h"
#include "audio/base/audtrack.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/ivumeter.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/audiobus.h"
#include "midi/midiports.h"
#include "midi/transportedit.h"
#include "platform/ui/menu.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"
#include "views/console/consolebase.h"
#include "views/console/consoleview.h"
#include "views/console/strips/mainstrip.h"
#include "views/console/strips/stripaction.h"

namespace {

KV_GUID(kParamSendPrePost, 0xE1B532A8, 0x5AB9, 0x47D5, 0x8C, 0xD8, 0x53, 0x9F, 0x68, 0x88, 0xF3, 0xD6);
KV_GUID(kParamSendOn, 0xE86E49D7, 0x898C, 0x462F, 0x98, 0x80, 0x66, 0xDB, 0xD3, 0x95, 0xA0, 0xAD);
KV_GUID(kParamPhase, 0xEBE055F2, 0x439C, 0x42C2, 0x9A, 0x9F, 0x32, 0xF0, 0x0F, 0xE4, 0x9A, 0x0C);
KV_GUID(kParamInterleave, 0x4243FE6A, 0x92BB, 0x47A3, 0x89, 0xB5, 0x43, 0x59, 0x8B, 0xF0, 0x77, 0xFB);
KV_GUID(kParamMute, 0xD9549631, 0x7A75, 0x4C7A, 0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F);
KV_GUID(kParamSolo, 0xB7BDD952, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamArm, 0x0220D78D, 0x8256, 0x4502, 0x83, 0x66, 0x91, 0x73, 0x4E, 0x75, 0xFC, 0x3F);

using Id = CBaseConsoleStrip::EStripControlIds;
using Strip = CAudioTrackStrip;

constexpr int kHintMute = 6;
constexpr int kHintPort = 7;
constexpr int kHintVolume = 10;
constexpr int kRecordLocation = 3;
constexpr const char* kSendParameterName = "Aux Send Lautstärkeregler";

Strip::Engine& EngineHooks() {
  static Strip::Engine engine;
  return engine;
}

// The class-wide send layout: tiling starts on and a read of 0 turns it off for good.
BOOL g_tiling = TRUE;
int g_columnSize = 4;

int g_livingStrips = 0;
CBitmap* g_faderBacking = nullptr;
CBitmap* g_enableOn = nullptr;
CBitmap* g_enableOff = nullptr;

CBitmap* LoadShared(const char* deep, const char* plain) {
  auto* bitmap = new CBitmap;
  bitmap->Attach(kv::ctl::LoadConsoleBitmap(kv::ctl::PickVariant(deep, plain)));
  return bitmap;
}

void LoadSharedBitmaps() {
  delete g_faderBacking;
  delete g_enableOn;
  delete g_enableOff;
  g_faderBacking = new CBitmap;
  g_faderBacking->Attach(kv::ctl::LoadConsoleBitmap("IDB_FADER_BACKING"));
  g_enableOn = LoadShared("IDB_HORZ_FADER_ENABLE_ON_24BIT", "IDB_HORZ_FADER_ENABLE_ON");
  g_enableOff = LoadShared("IDB_HORZ_FADER_ENABLE_OFF_24BIT", "IDB_HORZ_FADER_ENABLE_OFF");
}

void FreeSharedBitmaps() {
  delete g_faderBacking;
  delete g_enableOn;
  delete g_enableOff;
  g_faderBacking = g_enableOn = g_enableOff = nullptr;
}

int InputCount() { return kv::audio::AudChannelServices().GetInputCount(); }

CString InputName(int input) {
  const char* text = kv::audio::AudChannelServices().GetInputDescription(input);
  return text != nullptr ? CString(text) : CString();
}

// The aux bus's capability flags, -1 without its loop.
int LoopFlags(CSeq* seq, int aux) {
  if (EngineHooks().loopFlags) return EngineHooks().loopFlags(aux);
  IFxLoop* loop = nullptr;
  IFxChain* chain = nullptr;
  if (seq == nullptr || !seq->GetFxLoop(aux, &loop, &chain, 0) || loop == nullptr) return -1;
  const int flags = loop->GetCaps();
  loop->Release();
  return flags;
}

bool IsSendId(int id, int base) { return id >= base && id < base + Strip::kMaxSends; }

bool CtrlHeld() { return (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool ShiftHeld() { return (::GetKeyState(VK_SHIFT) & 0x8000) != 0; }

// The pointer confined to a rectangle, or freed with null.
void ConfineCursor(const RECT* rect) { ::ClipCursor(rect); }

}  // namespace

void CAudioTrackStrip::SetEngineForTesting(Engine engine) { EngineHooks() = std::move(engine); }

BOOL CAudioTrackStrip::IsTilingOn() { return g_tiling; }
// Taken as at least 1: the layout divides by it.
int CAudioTrackStrip::GetColumnSize() { return g_tiling ? std::max(1, g_columnSize) : kMaxSends; }
void CAudioTrackStrip::ResetSendSettingsForTesting() {
  g_tiling = TRUE;
  g_columnSize = 4;
}

// ---- the send cluster ----

CAudioTrackStrip::CAuxSendCluster::CAuxSendCluster(CAudioTrackStrip* strip, int index) : m_pStrip(strip), m_nIndex(index) {
  // Drawn by the strip, not a window: it takes the palette here.
  m_level.SetPalette(GetConsolePalette());
  CBaseApp* app = GetBaseApp();
  if (app != nullptr) {
    if (app->GetIniInt("TileConsoleAuxSends", 1, "Console View") == 0) g_tiling = FALSE;
    g_columnSize = app->GetIniInt("ConsoleAuxSendsColumnSize", 4, "Console View");
  }
}

CAudioTrackStrip::CAuxSendCluster::~CAuxSendCluster() { Disconnect(); }

HRESULT CAudioTrackStrip::CAuxSendCluster::Connect() {
  CTrack* track = m_pStrip->GetTrack();
  const CString module = m_pStrip->GetModuleName();
  const int number = m_pStrip->GetModelIndex();
  const DWORD parameter = static_cast<DWORD>(m_nIndex);
  HRESULT hr = m_level.Bind(module.GetString(), 0.0, &CKorvConsoleControl::kContinuousType, &CONTAINER_TRACK, number, nullptr,
                            &GUID_ParamAuxSendGain, kSendParameterName, parameter);
  if (FAILED(hr)) return hr;
  const double post = track != nullptr && track->GetStrip().GetPostFaderSend(m_nIndex) != 0 ? 1.0 : 0.0;
  hr = m_postFader.Bind(module.GetString(), post, &CKorvConsoleControl::kSwitchType, &CONTAINER_TRACK, number, nullptr,
                        &kParamSendPrePost, kSendParameterName, parameter);
  if (FAILED(hr) || !m_bVisible) return hr;
  const double on = track != nullptr && track->GetStrip().GetUseAuxBus(m_nIndex) != 0 ? 1.0 : 0.0;
  return m_enable.Bind(module.GetString(), on, &CKorvConsoleControl::kSwitchType, &CONTAINER_TRACK, number, nullptr, &kParamSendOn,
                       kSendParameterName, parameter);
}

void CAudioTrackStrip::CAuxSendCluster::Disconnect() {
  m_level.Unbind();
  m_postFader.Unbind();
  m_enable.Unbind();
}

CBaseConsoleControl* CAudioTrackStrip::CAuxSendCluster::GetControl(EStripControlIds id) {
  for (CBaseConsoleControl* c : std::initializer_list<CBaseConsoleControl*>{&m_level, &m_postFader, &m_enable})
    if (c->m_nId == id) return c;
  return nullptr;
}

// ---- the strip ----

BEGIN_MESSAGE_MAP(CAudioTrackStrip, CTrackStrip)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
ON_WM_KILLFOCUS()
ON_WM_CAPTURECHANGED()
ON_WM_CANCELMODE()
END_MESSAGE_MAP()

CAudioTrackStrip::CAudioTrackStrip(CBaseConsoleView* view, int trackIndex)
    : CTrackStrip(view, kAudioTrack, trackIndex),
      m_bin(view != nullptr ? dynamic_cast<CKorvantaDoc*>(view->GetDocument()) : nullptr, view),
      m_meter(view != nullptr ? view->GetConsoleFont() : nullptr, this),
      m_peakLeft(0.0f),
      m_peakRight(0.0f) {
  int aux = 0;
  if (auto* console = dynamic_cast<CKorvConsoleView*>(view)) aux = std::max(0, console->GetAuxBusCount());
  // A 17th send's ids would be those of the next block.
  aux = std::min(aux, kMaxSends);
  for (int s = 0; s < aux; ++s) m_sends.push_back(std::make_unique<CAuxSendCluster>(this, s));
  m_nWidth = kStripWidth;
  if (g_livingStrips++ == 0) LoadSharedBitmaps();
  AcquireConsoleBitmaps();
  if (view != nullptr) {
    m_nPlayRange = static_cast<int>(view->m_dwPlaybackMeterRange);
    m_nRecordRange = static_cast<int>(view->m_dwRecordMeterRange);
    m_dwRecordStyle = view->m_dwRecordMeterOptions;
  }
}

CAudioTrackStrip::~CAudioTrackStrip() {
  ReleasePlaybackMeter();
  DisconnectRecordMeter();
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  m_sends.clear();
  m_phase.Unbind();
  m_interleave.Unbind();
  m_mute.Unbind();
  m_solo.Unbind();
  m_arm.Unbind();
  m_pMainSection.reset();
  m_pPatchSection.reset();
  if (--g_livingStrips == 0) FreeSharedBitmaps();
  ReleaseConsoleBitmaps();
}

CKorvantaDoc* CAudioTrackStrip::GetProject() const {
  return m_pView != nullptr ? dynamic_cast<CKorvantaDoc*>(m_pView->GetDocument()) : nullptr;
}

CAudDocument* CAudioTrackStrip::GetAudioDocument() const { return CMainStrip::AudioOf(GetProject()); }

void CAudioTrackStrip::Notify(int hint) {
  if (CKorvantaDoc* doc = GetProject()) doc->NotifyViews(nullptr, hint, static_cast<LONG>(m_nModelIndex));
}

void CAudioTrackStrip::Repaint(int id, BOOL erase) {
  ControlInfo* record = FindRecord(static_cast<Id>(id));
  if (record != nullptr && GetSafeHwnd() != nullptr) InvalidateRect(&record->rect, erase);
}

CString CAudioTrackStrip::GetModuleName() const {
  CString name;
  name.Format("Konsole-Spurmodul %d", m_nModelIndex);
  return name;
}

// ---- building ----

namespace {
void NameControl(CBaseConsoleControl& control, CBaseConsoleStrip* owner, Id id, const CString& name, float low, float high,
                 int controller) {
  control.SetName(name);
  control.SetRangeOnce(low, high);
  control.m_pOwner = owner;
  control.m_nId = id;
  control.m_controller.m_value = controller;
}

CString Format1(const char* format, int a) {
  CString text;
  text.Format(format, a);
  return text;
}

CString Format2(const char* format, int a, int b) {
  CString text;
  text.Format(format, a, b);
  return text;
}
}  // namespace

BOOL CAudioTrackStrip::CreateControls(BOOL withTitle) {
  m_nLineHeight = (m_pView != nullptr ? m_pView->GetLineHeight() : 13) + 2;
  if (!CBaseConsoleStrip::CreateControls(withTitle)) return FALSE;
  const ControlInfo* title = FindRecord(kTitle);
  const LONG top = title != nullptr ? title->rect.top : m_rcCursor.top;
  RECT cursor = m_rcCursor;
  cursor.bottom = cursor.top + 40;
  ::OffsetRect(&cursor, 0, 2);
  if (CreateEffectsBin(m_bin, cursor)) m_pFirstFocus = &m_bin;
  m_pPatchSection = std::make_unique<CPatchSection>(m_bin.GetSafeHwnd() != nullptr ? &m_bin : nullptr, kStripWidth, -1);
  m_pPatchSection->Show();
  RECT section{};
  m_pPatchSection->GetRect(&section);
  ::OffsetRect(&cursor, 0, section.bottom - section.top);
  SetIndex(m_nModelIndex);
  const int number = m_nModelIndex + 1;
  const int container = std::max(0, m_nModelIndex);

  // The sends, in columns.
  const int column = GetColumnSize();
  RECT sendRect{cursor.left, cursor.top, cursor.left + kSendWidth, cursor.top + kSendHeight};
  int lastColumn = -1;
  int currentColumn = 0;
  int sectionHeight = kSendHeight;
  for (auto& cluster : m_sends) {
    const int s = cluster->m_nIndex;
    // Already in columns, as the placing puts them: the first layout overlaps nothing.
    if (s / column != currentColumn) {
      currentColumn = s / column;
      sendRect = RECT{cursor.left + currentColumn * kSendWidth, cursor.top, cursor.left + (currentColumn + 1) * kSendWidth,
                      cursor.top + kSendHeight};
    }
    const int flags = LoopFlags(m_pTrack != nullptr ? m_pTrack->GetSeq() : nullptr, s);
    if (flags != -1 && (flags & 0x40) != 0) cluster->m_bVisible = FALSE;
    AddRecord(new ControlInfo{static_cast<Id>(kSendLevel + s), sendRect, nullptr, FALSE, 0});
    CConsolePaintedHorizontalFader& level = cluster->m_level;
    level.SetValueTextKind(CBaseConsoleControl::kTextGain);
    NameControl(level, this, static_cast<Id>(kSendLevel + s), Format2("Spur %d Aux %d Send-Pegel", number, s + 1), 0.0f, 127.0f, 91);
    level.m_channel.m_value = container;
    level.m_rect = sendRect;
    level.SetValue(0.0f, 2);
    CConsolePaintedButton& post = cluster->m_postFader;
    NameControl(post, this, static_cast<Id>(kSendPostFader + s), Format1("Aux-Bus %d Pre-Fader aktiv", s + 1), 0.0f, 1.0f, -1);
    post.m_channel.m_value = container;
    m_tips[kSendPostFader + s] = "Pre-Fader aktivieren";
    AddRecord(new ControlInfo{static_cast<Id>(kSendPostFader + s), RECT{0, 0, 19, 11}, nullptr, FALSE, 0});
    SetSendPostFader(m_pTrack != nullptr ? m_pTrack->GetStrip().GetPostFaderSend(s) : 0, s, 2);
    if (cluster->m_bVisible) {
      CConsolePaintedButton& enable = cluster->m_enable;
      NameControl(enable, this, static_cast<Id>(kSendEnable + s), Format2("Spur %d Aux %d Send aktiv", number, s + 1), 0.0f, 1.0f, -1);
      enable.m_channel.m_value = container;
      m_tips[kSendEnable + s] = Format1("Aux %d Send aktiv", s + 1);
      AddRecord(new ControlInfo{static_cast<Id>(kSendEnable + s), RECT{0, 0, 16, 5}, nullptr, FALSE, 0});
      SetSendEnable(m_pTrack != nullptr ? m_pTrack->GetStrip().GetUseAuxBus(s) : 0, s, 2);
    }
    cluster->m_pSection = std::make_unique<CTrackAuxSection>(cluster->m_bVisible ? this : nullptr, 1, -1, -1);
    cluster->m_pSection->Show();
    cluster->m_pSection->MoveTo(POINT{sendRect.left, sendRect.top});
    RECT r{};
    cluster->m_pSection->GetRect(&r);
    sectionHeight = r.bottom - r.top;
    ::OffsetRect(&sendRect, 0, sectionHeight);
    lastColumn = s / column;
  }
  ::OffsetRect(&cursor, 0, std::min(GetAuxCount(), column) * sectionHeight + 4);

  // Phase and interleave.
  AddRecord(new ControlInfo{kPhase, RECT{cursor.left + 1, cursor.top, cursor.left + 30, cursor.top + 22}, nullptr, FALSE, 0});
  m_tips[kPhase] = "Phase";
  NameControl(m_phase, this, kPhase, Format1("Spur %d Phase", number), 0.0f, 1.0f, -1);
  AddRecord(new ControlInfo{kInterleave, RECT{cursor.left + 29, cursor.top, cursor.left + 58, cursor.top + 22}, nullptr, FALSE, 0});
  m_interleave.SetValueTextKind(CBaseConsoleControl::kTextInterleave);
  NameControl(m_interleave, this, kInterleave, Format1("Spur %d Auto/Mono/Stereo", number), 0.0f, 1.0f, -1);
  for (CBaseConsoleControl* c : std::initializer_list<CBaseConsoleControl*>{&m_phase, &m_interleave}) c->m_channel.m_value = container;
  const int interleave = GetInterleave();
  m_interleave.SetValue(interleave == 1 ? 0.5f : interleave == 2 ? 1.0f : 0.0f, 2);
  m_phase.SetValue(EngineHooks().phaseInverted && EngineHooks().phaseInverted(m_nModelIndex) ? 1.0f : 0.0f, 2);

  // Mute, solo and arm, side by side once the width is known.
  ::OffsetRect(&cursor, 0, 22 + 10);
  struct ButtonSpec {
    CConsolePaintedButton* button;
    Id id;
    const char* tip;
    const char* name;
  } const buttons[] = {{&m_mute, kMute, "Stumm", "Spur %d Stumm"}, {&m_solo, kSolo, "Solo", "Spur %d Solo"},
                       {&m_arm, kRecordArm, "Aufnahmebereit", "Spur %d Bereit"}};
  for (const ButtonSpec& b : buttons) {
    AddRecord(new ControlInfo{b.id, RECT{cursor.left, cursor.top, cursor.left + 20, cursor.top + 22}, nullptr, FALSE, 0});
    m_tips[b.id] = b.tip;
    NameControl(*b.button, this, b.id, Format1(b.name, number), 0.0f, 1.0f, -1);
    b.button->m_channel.m_value = container;
  }
  if (m_pTrack != nullptr) {
    BYTE mute = 0;
    m_pTrack->GetStrip().UpdateMuteState(&mute);
    SetMute((mute & CXStrip::kMuteUser) != 0 ? 1.0f : 0.0f, 2);
    SetSolo(m_pTrack->GetStrip().GetSolo() != 0 ? 1.0f : 0.0f, 2);
    m_nArmed = m_pTrack->GetStrip().GetArm() != 0 ? 1 : 0;
  }

  // Pan.
  ::OffsetRect(&cursor, 0, 22);
  cursor.right = cursor.left + 54;
  cursor.bottom = cursor.top + 12;
  if (m_pan.Create(nullptr, "", WS_CHILD | WS_VISIBLE, cursor, this, kPan)) {
    m_pan.CMFC_PanFader::SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f, 0, kNoGangColour, "");
    m_pan.SetDefault(64.0f);
    MapWindow(m_pan.m_hWnd, kPan);
    m_pan.SetValueTextKind(CBaseConsoleControl::kTextPan);
    NameControl(m_pan, this, kPan, Format1("Spur %d Pan", number), 0.0f, 127.0f, 10);
    m_pan.m_channel.m_value = container;
    m_pan.m_fFineStep = 1.0f / 128.0f;
  }
  ::OffsetRect(&cursor, 0, 12 + 4);

  // Volume with its meter.
  if (m_volume.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, kVolume)) {
    m_volume.m_pBackground = g_faderBacking;
    MapWindow(m_volume.m_hWnd, kVolume);
    m_volume.SetValueTextKind(CBaseConsoleControl::kTextGain);
    m_volume.CMFC_Fader::SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f);
    m_volume.SetColor(kNoGangColour);
    m_volume.SetDefault(101.0f);
    NameControl(m_volume, this, kVolume, Format1("Spur %d Lautstärke", number), 0.0f, 127.0f, 7);
    m_volume.m_channel.m_value = container;
    SetFaderMarkings(m_volume);
    m_pLastFocus = &m_volume;
  }
  m_pMainSection = std::make_unique<CTrackMainSection>(m_volume.GetSafeHwnd() != nullptr ? &m_volume : nullptr, nullptr, nullptr,
                                                       nullptr, -1, -1, 1);
  m_pMainSection->MoveTo(POINT{cursor.left, cursor.top});
  m_pMainSection->ShowWithMeters(TRUE);
  CreateMeterDisplay();
  RECT main{};
  m_pMainSection->GetRect(&main);
  ::OffsetRect(&cursor, 0, (main.bottom - main.top) + 4);

  // Output and input.
  const RECT output{cursor.left, cursor.bottom, cursor.left + kStripWidth, cursor.bottom + m_nLineHeight};
  AddRecord(new ControlInfo{kOutput, output, new CString, FALSE, 0});
  SetOutput(m_pTrack != nullptr ? m_pTrack->GetPort() : -1, 2);
  const RECT input{output.left, output.bottom, output.left + kStripWidth, output.bottom + m_nLineHeight};
  AddRecord(new ControlInfo{kInput, input, new CString, FALSE, 0});
  UpdateInputDisplay(0);

  const int sendsWidth = (lastColumn + 1) * kSendWidth + 4;
  const int width = std::max({sendsWidth, static_cast<int>(m_rcStrip.right - m_rcStrip.left), (main.right - main.left) + 4});
  m_rcStrip = RECT{m_rcStrip.left, top, m_rcStrip.left + width, input.bottom + 2};
  m_nWidth = width;
  SetArm(m_nArmed, 2, TRUE);
  CSeq* seq = m_pTrack != nullptr ? m_pTrack->GetSeq() : nullptr;
  m_dwTimeStamp = seq != nullptr ? static_cast<DWORD>(seq->GetNow()) : 0;
  ConnectControls();
  if (GetSafeHwnd() != nullptr) {
    SetWindowPos(nullptr, 0, 0, width, m_rcStrip.bottom - m_rcStrip.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateTitleWidth();
  }
  return TRUE;
}

void CAudioTrackStrip::SetFaderMarkings(CKorvConsoleFader& fader) { SetDecibelMarkings(fader); }

void CAudioTrackStrip::SetIndex(int index) {
  CTrackStrip::SetIndex(index);
  ShowInsert(FALSE);
}

void CAudioTrackStrip::ShowInsert(BOOL force) {
  if (m_pTrack == nullptr || m_bin.GetSafeHwnd() == nullptr) return;
  IFxChain* chain = nullptr;
  if (m_pTrack->GetStrip().GetFxInsert(nullptr, &chain, 0, nullptr) == 0 || chain == nullptr) return;
  CKorvantaDoc* doc = GetProject();
  const int index = m_nModelIndex;
  m_bin.SetChainLocator([doc, index]() -> IFxChain* {
    CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
    CTrack* t = seq != nullptr ? seq->GetTrack(index) : nullptr;
    IFxChain* found = nullptr;
    if (t == nullptr || t->GetStrip().GetFxInsert(nullptr, &found, 0, nullptr) == 0) return nullptr;
    return found;
  });
  // An audio track's insert holds audio effects.
  m_bin.SetEffectChain(chain, 0, force);
}

// ---- placing ----

void CAudioTrackStrip::MoveStrip(int x, int y, BOOL resize) {
  CBaseConsoleStrip::MoveStrip(x, y, FALSE);
  if (!IsCreated() || m_pPatchSection == nullptr) return;
  RECT window{};
  if (GetSafeHwnd() != nullptr) GetClientRect(&window);
  const int h = window.bottom - window.top;
  const int cx = m_rcCursor.left;
  int cy = m_rcCursor.top + 2;
  m_pPatchSection->MoveTo(POINT{cx, cy});
  RECT r{};
  m_pPatchSection->GetRect(&r);
  cy += r.bottom - r.top;

  const int column = GetColumnSize();
  int colX = cx;
  int rowY = cy;
  int current = 0;
  for (auto& cluster : m_sends) {
    const int s = cluster->m_nIndex;
    RECT sr{};
    cluster->m_pSection->GetRect(&sr);
    if (s / column != current) {
      current = s / column;
      colX += sr.right - sr.left;
      rowY = cy;
    }
    cluster->m_pSection->MoveTo(POINT{colX, rowY});
    cluster->m_pSection->GetRect(&sr);
    if (ControlInfo* level = FindRecord(static_cast<Id>(kSendLevel + s))) level->rect = sr;
    cluster->m_level.m_rect = sr;
    if (ControlInfo* post = FindRecord(static_cast<Id>(kSendPostFader + s))) post->rect = cluster->m_pSection->GetPictureRect();
    if (ControlInfo* enable = FindRecord(static_cast<Id>(kSendEnable + s))) enable->rect = cluster->m_pSection->GetWindowRect();
    cluster->m_postFader.m_rect = cluster->m_pSection->GetPictureRect();
    cluster->m_enable.m_rect = cluster->m_pSection->GetWindowRect();
    rowY += sr.bottom - sr.top;
  }

  // From the bottom up.
  const auto place = [this, cx](Id id, int top) {
    ControlInfo* record = FindRecord(id);
    if (record == nullptr) return 0;
    const int height = record->rect.bottom - record->rect.top;
    ::OffsetRect(&record->rect, cx - record->rect.left, top - record->rect.top);
    if (CBaseConsoleControl* control = GetControl(id)) control->m_rect = record->rect;
    return height;
  };
  ControlInfo* input = FindRecord(kInput);
  const int inputHeight = input != nullptr ? input->rect.bottom - input->rect.top : m_nLineHeight;
  const int inputTop = h - 2 - inputHeight;
  place(kInput, inputTop);
  const int outputTop = inputTop - inputHeight;
  place(kOutput, outputTop);
  RECT main{};
  if (m_pMainSection != nullptr) m_pMainSection->GetRect(&main);
  int yy = outputTop - (main.bottom - main.top) - 4;
  if (m_pMainSection != nullptr) m_pMainSection->MoveTo(POINT{cx, yy});
  yy -= 14;
  if (m_pan.GetSafeHwnd() != nullptr) m_pan.SetWindowPos(nullptr, cx, yy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ControlInfo* mute = FindRecord(kMute);
  yy -= (mute != nullptr ? mute->rect.bottom - mute->rect.top : 22) + 2;
  for (Id id : {kMute, kSolo, kRecordArm}) place(id, yy);
  ControlInfo* phase = FindRecord(kPhase);
  yy -= (phase != nullptr ? phase->rect.bottom - phase->rect.top : 22) + 2;
  for (Id id : {kPhase, kInterleave}) place(id, yy);
  if (resize) UpdateTitleWidth();
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CAudioTrackStrip::UpdateTitleWidth() {
  CBaseConsoleStrip::UpdateTitleWidth();
  RECT window{0, 0, m_rcStrip.right - m_rcStrip.left, 0};
  if (GetSafeHwnd() != nullptr) GetClientRect(&window);
  const int w = window.right - window.left;
  const int s = m_rcStrip.right - m_rcStrip.left;
  if (ControlInfo* title = FindRecord(kTitle)) title->rect.right = title->rect.left + s - 4;
  if (m_pPatchSection != nullptr) m_pPatchSection->SetWidth(s - 4);
  for (Id id : {kOutput, kInput})
    if (ControlInfo* record = FindRecord(id)) record->rect.right = record->rect.left + w - 4;
  if (m_pan.GetSafeHwnd() != nullptr) {
    RECT p{};
    m_pan.GetWindowRect(&p);
    ScreenToClient(&p);
    m_pan.SetWindowPos(nullptr, (w - 54) / 2, p.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (m_pMainSection != nullptr) m_pMainSection->SetWidth(s - 4);
  const int a = (w - 58) / 2;
  const struct {
    Id id;
    int from;
    int to;
  } spans[] = {{kMute, 0, 20}, {kSolo, 20, 38}, {kRecordArm, 38, 58}, {kPhase, 1, 30}, {kInterleave, 29, 58}};
  for (const auto& span : spans) {
    ControlInfo* b = FindRecord(span.id);
    if (b == nullptr) continue;
    b->rect = RECT{a + span.from, b->rect.top, a + span.to, b->rect.top + 22};
    if (CBaseConsoleControl* control = GetControl(span.id)) control->m_rect = b->rect;
  }
}

int CAudioTrackStrip::GetHeight() {
  RECT r{};
  if (m_pPatchSection != nullptr) m_pPatchSection->GetRect(&r);
  const int height = GetTitleHeight() + (r.bottom - r.top);
  m_rcStrip.bottom = m_rcStrip.top + height;
  return height;
}

void CAudioTrackStrip::SetBackgroundColor(COLORREF colour) {
  CBaseConsoleStrip::SetBackgroundColor(colour);
  if (!IsCreated()) return;
  if (m_volume.GetSafeHwnd() != nullptr) m_volume.SetGangColor(colour);
  if (m_bin.GetSafeHwnd() != nullptr) m_bin.SetBackColor(colour);
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

BOOL CAudioTrackStrip::ShowSection(DWORD which, DWORD how) {
  if (which != 0 || m_pPatchSection == nullptr) return FALSE;
  if (how == 0) m_pPatchSection->Hide();
  else if (how == 2) m_pPatchSection->Show();
  else return FALSE;
  MoveStrip(static_cast<int>(m_rcStrip.left), static_cast<int>(m_rcStrip.top), TRUE);
  return TRUE;
}

// ---- binding ----

HRESULT CAudioTrackStrip::ConnectControls() {
  m_nOutputBus = PortToAudioBus(m_pTrack != nullptr ? m_pTrack->GetPort() : 0);
  const CString module = GetModuleName();
  const GUID* continuous = &CKorvConsoleControl::kContinuousType;
  const GUID* sw = &CKorvConsoleControl::kSwitchType;
  double mute = 0.0;
  double phase = 0.0;
  double interleave = 0.0;
  if (m_pTrack != nullptr) {
    mute = (m_pTrack->GetStrip().GetMuteFlags() & CXStrip::kMuteUser) != 0 ? 1.0 : 0.0;
    const int mode = GetInterleave();
    interleave = mode == 1 ? 0.5 : mode == 2 ? 1.0 : 0.0;
  }
  phase = m_phase.GetValue() >= 0.5f ? 1.0 : 0.0;
  struct Binding {
    CKorvConsoleControl* control;
    double neutral;
    const GUID* connection;
    const GUID* kind;
  } const bindings[] = {
      {&m_volume, 101.0 / 127.0, continuous, &GUID_ParamGain}, {&m_pan, 0.5, continuous, &GUID_ParamPan},
      {&m_mute, mute, sw, &kParamMute},                        {&m_solo, 0.0, sw, &kParamSolo},
      {&m_arm, 0.0, sw, &kParamArm},                           {&m_phase, phase, sw, &kParamPhase},
      {&m_interleave, interleave, sw, &kParamInterleave},
  };
  for (const Binding& b : bindings) {
    CString parameter;
    CTrack::GetNamedGuidName(b.kind, &parameter);
    const HRESULT hr = b.control->Bind(module.GetString(), b.neutral, b.connection, &CONTAINER_TRACK, m_nModelIndex, nullptr, b.kind,
                                       parameter.GetString(), static_cast<DWORD>(-1));
    if (FAILED(hr)) return hr;
  }
  for (auto& cluster : m_sends) {
    const HRESULT hr = cluster->Connect();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void CAudioTrackStrip::DisconnectControls() {
  for (CKorvConsoleControl* c : std::initializer_list<CKorvConsoleControl*>{&m_volume, &m_pan, &m_solo, &m_arm, &m_phase, &m_interleave})
    c->Unbind();
  for (auto& cluster : m_sends) cluster->Disconnect();
}

HRESULT CAudioTrackStrip::UpdateControlsFromParameters() {
  if (FAILED(m_volume.RefreshFromParameter()) || FAILED(m_pan.RefreshFromParameter())) return 0;
  for (auto& cluster : m_sends) {
    const HRESULT hr = cluster->m_level.RefreshFromParameter();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- setters ----

void CAudioTrackStrip::SetVolume(float value, DWORD flags) {
  if ((flags & 1) != 0) {
    m_volume.NotifyPosition(value);
    Notify(kHintVolume);
  }
  if ((flags & 2) != 0) m_volume.SetValue(value, 2);
}

void CAudioTrackStrip::SetPan(float value, DWORD flags) {
  if ((flags & 1) != 0) {
    m_pan.NotifyPosition(value);
    Notify(kHintVolume);
  }
  if ((flags & 2) != 0) m_pan.SetValue(value, 2);
}

void CAudioTrackStrip::SetMute(float value, DWORD flags) {
  if ((flags & 1) != 0 && m_pTrack != nullptr) {
    m_pTrack->SetMute(value >= 0.5f ? 1 : 0);
    m_mute.NotifyPosition(value >= 0.5f ? 1.0f : 0.0f);
    SetDocumentModified();
    Notify(kHintMute);
  }
  if ((flags & 2) != 0) {
    m_mute.SetValue(value, 2);
    Repaint(kMute);
  }
}

void CAudioTrackStrip::SetSolo(float value, DWORD flags) {
  if ((flags & 1) != 0 && m_pTrack != nullptr) {
    m_pTrack->GetStrip().SetSolo(value >= 0.5f ? 1 : 0);
    m_solo.NotifyPosition(value >= 0.5f ? 1.0f : 0.0f);
    SetDocumentModified();
    Notify(kHintMute);
  }
  if ((flags & 2) != 0) {
    m_solo.SetValue(value, 2);
    Repaint(kSolo);
  }
}

void CAudioTrackStrip::SetSendLevel(float value, int send, DWORD flags) {
  CAuxSendCluster* cluster = GetSend(send);
  if (cluster == nullptr) return;
  if ((flags & 1) != 0) {
    cluster->m_level.NotifyPosition(value);
    SetDocumentModified();
  }
  if ((flags & 2) != 0) {
    cluster->m_level.SetValue(value, 2);
    Repaint(kSendLevel + send, FALSE);
  }
}

void CAudioTrackStrip::SetSendPostFader(int value, int send, DWORD flags) {
  CAuxSendCluster* cluster = GetSend(send);
  if (cluster == nullptr) return;
  if ((flags & 1) != 0) {
    cluster->m_postFader.NotifyPosition(value != 0 ? 1.0f : 0.0f);
    // The track keeps the switch, so it is saved with the project.
    if (m_pTrack != nullptr) m_pTrack->GetStrip().SetPostFaderSend(send, value != 0 ? 1 : 0);
    SetDocumentModified();
  }
  if ((flags & 2) != 0) {
    cluster->m_postFader.SetValue(static_cast<float>(value), 2);
    Repaint(kSendPostFader + send);
  }
}

void CAudioTrackStrip::SetSendEnable(int value, int send, DWORD flags) {
  CAuxSendCluster* cluster = GetSend(send);
  if (cluster == nullptr) return;
  if ((flags & 1) != 0) {
    cluster->m_enable.NotifyPosition(value != 0 ? 1.0f : 0.0f);
    if (m_pTrack != nullptr) m_pTrack->GetStrip().SetUseAuxBus(send, value != 0 ? 1 : 0);
    SetDocumentModified();
  }
  if ((flags & 2) != 0) {
    cluster->m_enable.SetValue(static_cast<float>(value), 2);
    Repaint(kSendEnable + send);
  }
}

void CAudioTrackStrip::SetPhase(int value, DWORD flags) {
  if ((flags & 1) != 0) {
    m_phase.NotifyPosition(value != 0 ? 1.0f : 0.0f);
    if (m_pTrack != nullptr) {
      if (CAudTrack* engine = m_pTrack->GetAudTrack()) engine->SetInPhase(value != 0 ? 0 : 1);
    }
    SetDocumentModified();
  }
  m_phase.SetValue(value != 0 ? 1.0f : 0.0f, 2);
  if ((flags & 2) != 0) Repaint(kPhase);
}

void CAudioTrackStrip::SetInterleave(int value, DWORD flags) {
  const float shown = value == 1 ? 0.5f : value == 2 ? 1.0f : 0.0f;
  if ((flags & 1) != 0) {
    m_interleave.NotifyPosition(shown);
    if (m_pTrack != nullptr) m_pTrack->GetStrip().SetInterleave(value);
    SetDocumentModified();
  }
  m_interleave.SetValue(shown, 2);
  if ((flags & 2) != 0) Repaint(kInterleave);
  CString tip;
  FormatControlTip(kInterleave, tip);
  m_tips[kInterleave] = tip;
}

int CAudioTrackStrip::GetInterleave() { return m_pTrack != nullptr ? m_pTrack->GetStrip().GetInterleave() : 0; }

int CAudioTrackStrip::GetPlaybackInterleave() {
  if (m_pTrack == nullptr) return 2;
  if (EngineHooks().playbackInterleave) return EngineHooks().playbackInterleave(m_nModelIndex);
  CAudTrack* engine = m_pTrack->GetAudTrack();
  return engine != nullptr ? engine->GetPlaybackInterleave() : 2;
}

// The input as last shown; the meter tick reads it on the scheduler thread.
int CAudioTrackStrip::GetInput() { return m_nInput; }

BOOL CAudioTrackStrip::StorePort(CKorvantaDoc* doc, int trackIndex, int port) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CTrack* track = seq != nullptr ? seq->GetTrack(trackIndex) : nullptr;
  if (track == nullptr) return FALSE;
  track->SetPort(port);
  doc->SetModifiedFlag(TRUE);
  doc->NotifyViews(nullptr, kHintPort, static_cast<LONG>(trackIndex));
  return TRUE;
}

BOOL CAudioTrackStrip::StoreInput(CKorvantaDoc* doc, int trackIndex, int input) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CTrack* track = seq != nullptr ? seq->GetTrack(trackIndex) : nullptr;
  if (track == nullptr) return FALSE;
  track->GetStrip().SetInput(input);
  doc->SetModifiedFlag(TRUE);
  doc->NotifyViews(nullptr, kHintMute, static_cast<LONG>(trackIndex));
  return TRUE;
}

void CAudioTrackStrip::SetOutput(int port, DWORD flags) {
  if ((flags & 1) != 0) StorePort(GetProject(), m_nModelIndex, port);
  if ((flags & 2) != 0) {
    CSeq* seq = m_pTrack != nullptr ? m_pTrack->GetSeq() : nullptr;
    const char* name = GetPortName(port, seq);
    const CString text = name != nullptr ? CString(name) : CString();
    SetRegionText(kOutput, text, "Ausgeben auf: " + text);
    Repaint(kOutput);
  }
  m_nOutputBus = PortToAudioBus(port);
}

void CAudioTrackStrip::ChooseOutput(int port) {
  CKorvantaDoc* doc = GetProject();
  if (doc == nullptr || m_pTrack == nullptr) return;
  const int before = m_pTrack->GetPort();
  {
    CMeterPause pause(m_pView, TRUE);
    CTransportEditGuard guard(doc->GetSeq());
    SetOutput(port, 3);
  }
  const int after = m_pTrack->GetPort();
  if (before == after) return;
  const int index = m_nModelIndex;
  AddStripAction(doc, "Ausgang", [doc, index, before, after](bool redo) { return StorePort(doc, index, redo ? after : before); });
}

void CAudioTrackStrip::UpdateInputDisplay(int) {
  const int input = m_pTrack != nullptr ? m_pTrack->GetStrip().GetInput() : -1;
  const CString text = input == -1 ? CString("keine") : InputName(input);
  m_nInput = input;
  SetRegionText(kInput, text, "Eingang: " + text);
  Repaint(kInput);
}

void CAudioTrackStrip::SetInput(int mode, int input) {
  if (m_pTrack == nullptr) return;
  auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
  CKorvantaDoc* doc = GetProject();
  {
    CMeterPause pause(m_pView, TRUE);
    CTransportEditGuard guard(doc != nullptr ? doc->GetSeq() : nullptr);
    CXStrip& strip = m_pTrack->GetStrip();
    if (mode == 0) {
      if (m_pView != nullptr) m_pView->LockStrips();
      strip.SetInput(-1);
      if (m_pView != nullptr) m_pView->UnlockStrips();
      m_nInput = -1;
      SetArm(static_cast<DWORD>(strip.GetArm()), 2, FALSE);
      DisconnectRecordMeter();
      if (m_bMetersRegistered && view != nullptr) {
        view->RemoveArmedStrip();
        m_bMetersRegistered = FALSE;
      }
    } else {
      if (m_pView != nullptr) m_pView->LockStrips();
      strip.SetInput(input);
      if (m_pView != nullptr) m_pView->UnlockStrips();
      m_nInput = strip.GetInput();
      if (strip.GetArm() != 0) {
        if (m_dwShowRecordMeters != 0) SetMeterKind(m_nMeterKind);
        if (!m_bMetersRegistered && view != nullptr) {
          view->AddArmedStrip();
          m_bMetersRegistered = TRUE;
        }
      }
    }
  }
  if (doc != nullptr) doc->SetModifiedFlag(TRUE);
  UpdateInputDisplay(0);
  Notify(kHintMute);
}

void CAudioTrackStrip::ChooseInput(int input) {
  CKorvantaDoc* doc = GetProject();
  if (doc == nullptr || m_pTrack == nullptr) return;
  const int before = m_pTrack->GetStrip().GetInput();
  if (input < 0) SetInput(0, -1);
  else SetInput(1, input);
  const int after = m_pTrack->GetStrip().GetInput();
  if (before == after) return;
  const int index = m_nModelIndex;
  AddStripAction(doc, "Eingang", [doc, index, before, after](bool redo) { return StoreInput(doc, index, redo ? after : before); });
}

void CAudioTrackStrip::SetRegionText(EStripControlIds id, const CString& text, const CString& tip) {
  ControlInfo* record = FindRecord(id);
  if (record == nullptr || record->text == nullptr) return;
  *record->text = text;
  m_tips[id] = tip;
}

CString CAudioTrackStrip::GetRegionText(EStripControlIds id) const {
  const ControlInfo* record = FindRecord(id);
  return record != nullptr && record->text != nullptr ? *record->text : CString();
}

BOOL CAudioTrackStrip::GetToolText(EStripControlIds id, CString& text) {
  CString tip;
  if (id == kOutput || id == kInput || id == kPhase || id == kMute || id == kSolo || id == kRecordArm ||
      IsSendId(id, kSendEnable) || IsSendId(id, kSendPostFader)) {
    auto it = m_tips.find(id);
    if (it == m_tips.end()) return FALSE;
    tip = it->second;
  } else if (!FormatControlTip(id, tip)) {
    return FALSE;
  }
  text = tip.GetLength() > 79 ? tip.Left(79) : tip;
  return TRUE;
}

// ---- value reports ----

void CAudioTrackStrip::ApplyButtonState(EStripControlIds id, DWORD code) { OnControlValueChanged(id, code); }

void CAudioTrackStrip::OnControlValueChanged(EStripControlIds id, DWORD flags) {
  CBaseConsoleControl* control = GetControl(id);
  if (control == nullptr) return;
  const float value = control->GetValue();
  if (IsSendId(id, kSendPostFader)) {
    SetSendPostFader(static_cast<int>(value), id - kSendPostFader, flags);
  } else if (IsSendId(id, kSendEnable)) {
    SetSendEnable(static_cast<int>(value), id - kSendEnable, flags);
  } else if (IsSendId(id, kSendLevel)) {
    SetSendLevel(value, id - kSendLevel, flags);
    Repaint(id, FALSE);
  } else if (id == kPhase) {
    SetPhase(static_cast<int>(value), flags);
  } else if (id == kInterleave) {
    SetInterleave(value == 0.0f ? 0 : value >= 0.5f ? 2 : 1, flags);
  } else if (id == kMute) {
    SetMute(value, flags);
  } else if (id == kSolo) {
    SetSolo(value, flags);
  } else if (id == kRecordArm) {
    SetArm(value >= 0.5f ? 1 : 0, flags, FALSE);
  } else if (id == kVolume) {
    SetVolume(value, flags);
  } else if (id == kPan) {
    SetPan(value, flags);
  }
}

void CAudioTrackStrip::OnUpdate(CWnd* sender, DWORD hint, DWORD parameter) {
  if (m_pTrack == nullptr) {
    CTrackStrip::OnUpdate(sender, hint, parameter);
    return;
  }
  switch (hint) {
    case 5: CTrackStrip::OnUpdate(sender, hint, parameter); break;
    case 6: Repaint(kMute); break;
    case 7: SetOutput(m_pTrack->GetPort(), 2); break;
    case 10: {
      auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
      if (view != nullptr && view->IsTransportPlaying()) break;
      SetVolume(WholeStep(m_pTrack->GetStrip().GetVolume()), 2);
      SetPan(WholeStep(m_pTrack->GetStrip().GetPan()), 2);
      break;
    }
    case 13:
      if (parameter != m_dwTimeStamp) {
        UpdateControlsFromParameters();
        m_dwTimeStamp = parameter;
      }
      break;
    case 22:
      // Another bin, an undo or another view changed a chain: this one's rows are listed anew.
      CTrackStrip::SetIndex(m_nModelIndex);
      ShowInsert(TRUE);
      if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
      break;
    case 24:
      LoadSharedBitmaps();
      if (m_volume.GetSafeHwnd() != nullptr) m_volume.m_pBackground = g_faderBacking;
      if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
      break;
    case 26:
      SetOutput(m_pTrack->GetPort(), 2);
      UpdateInputDisplay(0);
      break;
    case 27: ConnectControls(); break;
    case 28:
      ReleasePlaybackMeter();
      DisconnectRecordMeter();
      break;
    case 29:
      ConnectPlaybackMeter();
      ConnectRecordMeter();
      break;
    default: break;
  }
}

// ---- controls ----

CBaseConsoleControl* CAudioTrackStrip::GetControl(EStripControlIds id) {
  switch (id) {
    case kPhase: return &m_phase;
    case kInterleave: return &m_interleave;
    case kMute: return &m_mute;
    case kSolo: return &m_solo;
    case kRecordArm: return &m_arm;
    case kVolume: return &m_volume;
    case kPan: return &m_pan;
    default: break;
  }
  for (auto& cluster : m_sends)
    if (CBaseConsoleControl* c = cluster->GetControl(id)) return c;
  return nullptr;
}

kv::docauto::IConsoleSelector* CAudioTrackStrip::GetSelector(EStripControlIds id) {
  if (m_pTrack == nullptr || FindRecord(id) == nullptr) return nullptr;
  if (id == kInput) return &m_inputSelector;
  if (id == kOutput) return &m_outputSelector;
  return nullptr;
}

int CAudioTrackStrip::GetBusCount() const {
  auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
  return view != nullptr ? static_cast<int>(view->GetMainBuses().size()) : 0;
}

int CAudioTrackStrip::Selector::GetCount() const {
  return m_nId == kInput ? InputCount() + 1 : m_pStrip->GetBusCount();
}

int CAudioTrackStrip::Selector::GetCurSel() const {
  CTrack* track = m_pStrip->GetTrack();
  if (track == nullptr) return -1;
  if (m_nId == kInput) return track->GetStrip().GetInput() + 1;
  const int port = track->GetPort();
  return port < 0 && -port <= GetCount() ? -port - 1 : -1;
}

std::string CAudioTrackStrip::Selector::GetItemText(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  if (m_nId == kInput) return index == 0 ? std::string("keine") : std::string(InputName(index - 1).GetString());
  CTrack* track = m_pStrip->GetTrack();
  const char* name = GetPortName(-index - 1, track != nullptr ? track->GetSeq() : nullptr);
  return name != nullptr ? std::string(name) : std::string();
}

BOOL CAudioTrackStrip::Selector::SetCurSel(int index) {
  if (index < 0 || index >= GetCount()) return FALSE;
  if (m_nId == kInput) m_pStrip->ChooseInput(index - 1);
  else m_pStrip->ChooseOutput(-index - 1);
  return TRUE;
}

void CAudioTrackStrip::CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) {
  for (auto& cluster : m_sends) list.push_back(&cluster->m_level);
  list.push_back(&m_pan);
  list.push_back(&m_volume);
}

void CAudioTrackStrip::CollectAllControls(std::vector<CBaseConsoleControl*>& list) {
  for (auto& cluster : m_sends)
    if (cluster->m_bVisible) list.push_back(&cluster->m_enable);
  list.push_back(&m_mute);
  list.push_back(&m_solo);
  list.push_back(&m_arm);
  CollectContinuousControls(list);
}

void CAudioTrackStrip::OnDestroyStrip() {
  for (CKorvConsoleControl* c : std::initializer_list<CKorvConsoleControl*>{&m_volume, &m_pan, &m_mute, &m_solo, &m_arm, &m_phase, &m_interleave})
    c->DetachFromGroup();
  for (auto& cluster : m_sends) {
    for (CKorvConsoleControl* c : std::initializer_list<CKorvConsoleControl*>{&cluster->m_level, &cluster->m_postFader, &cluster->m_enable})
      c->DetachFromGroup();
  }
}

// ---- painting ----

int CAudioTrackStrip::GetButtonPicture(EStripControlIds id) {
  if (FindRecord(id) == nullptr) return -1;
  switch (id) {
    case kMute:
      if (m_pTrack != nullptr && m_pTrack->GetStrip().GetArchive() != 0) return kArchived;
      return m_mute.GetValue() >= 0.5f ? kMuteOn : kMuteOff;
    case kSolo: return m_solo.GetValue() >= 0.5f ? kSoloOn : kSoloOff;
    case kRecordArm: return m_arm.GetValue() >= 0.5f || m_nArmed != 0 ? kArmOn : kArmOff;
    case kPhase: return m_phase.GetValue() >= 0.5f ? kPhaseIn : kPhaseOut;
    case kInterleave:
      switch (GetInterleave()) {
        case 2: return kInterleaveStereo;
        case 1: return kInterleaveMono;
        case 0: return GetPlaybackInterleave() == 2 ? kInterleaveAutoStereo : kInterleaveAutoMono;
        default: return -1;
      }
    default: return -1;
  }
}

COLORREF CAudioTrackStrip::GetSendFrameColour(int send) {
  CAuxSendCluster* cluster = GetSend(send);
  if (cluster == nullptr || !cluster->m_level.GetLock()) return CLR_INVALID;
  COLORREF colour = kNoGangColour;
  if (cluster->m_level.GetGangColor(&colour) != S_OK || colour == kNoGangColour) return kLockedFrameColour;
  return colour;
}

void CAudioTrackStrip::DrawSendCluster(CDC* dc, const RECT& region, int send) {
  CAuxSendCluster* cluster = GetSend(send);
  if (dc == nullptr || cluster == nullptr) return;
  const int w = region.right - region.left;
  const int h = region.bottom - region.top;
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap picture;
  picture.CreateCompatibleBitmap(dc, kSendWidth, kSendHeight);
  CBitmap* oldBitmap = memory.SelectObject(&picture);
  ControlInfo* record = FindRecord(static_cast<Id>(kSendLevel + send));
  cluster->m_level.m_bHasFocus = record != nullptr ? record->selected : FALSE;
  // The fader draws relative to its own rectangle, here at the bitmap's origin.
  const RECT placed = cluster->m_level.m_rect;
  cluster->m_level.m_rect = RECT{0, 0, w, h};
  cluster->m_level.Paint(&memory);
  cluster->m_level.m_rect = placed;
  CString number;
  number.Format("%d", send + 1);
  ConsoleBitmaps* set = GetConsoleBitmaps();
  CFont* oldFont = set != nullptr && set->labelFont.GetSafeHandle() != nullptr ? memory.SelectObject(&set->labelFont) : nullptr;
  memory.SetTextColor(0x00FFFFFF);
  memory.SetBkMode(TRANSPARENT);
  memory.TextOut(3, 11, number.GetString(), number.GetLength());
  if (oldFont != nullptr) memory.SelectObject(oldFont);
  if (set != nullptr) {
    CBitmap& button = cluster->m_postFader.GetValue() != 0.0f ? set->auxPost : set->auxPre;
    if (button.GetSafeHandle() != nullptr) {
      BITMAP info{};
      button.GetBitmap(&info);
      CDC source;
      source.CreateCompatibleDC(dc);
      CBitmap* old = source.SelectObject(&button);
      memory.BitBlt(14, 11, info.bmWidth, info.bmHeight, &source, 0, 0, SRCCOPY);
      source.SelectObject(old);
    }
  }
  if (cluster->m_enable.GetValue() > 0.0f && g_enableOff != nullptr && g_enableOff->GetSafeHandle() != nullptr) {
    CDC source;
    source.CreateCompatibleDC(dc);
    CBitmap* old = source.SelectObject(g_enableOff);
    memory.BitBlt(w - 18, 17, 16, 5, &source, 0, 0, SRCCOPY);
    source.SelectObject(old);
  }
  const COLORREF frame = GetSendFrameColour(send);
  if (frame != CLR_INVALID) {
    CPen pen(PS_SOLID, 1, frame);
    CPen* oldPen = memory.SelectObject(&pen);
    memory.MoveTo(0, 0);
    memory.LineTo(0, h - 1);
    memory.LineTo(w - 1, h - 1);
    memory.LineTo(w - 1, 0);
    memory.LineTo(0, 0);
    memory.SelectObject(oldPen);
  }
  dc->BitBlt(region.left, region.top, w, h, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(oldBitmap);
}

void CAudioTrackStrip::OnPaint() {
  CPaintDC dc(this);
  PaintBackground(&dc);
  PaintTitle(&dc);
  for (auto& cluster : m_sends)
    if (ControlInfo* record = FindRecord(static_cast<Id>(kSendLevel + cluster->m_nIndex)))
      DrawSendCluster(&dc, record->rect, cluster->m_nIndex);
  for (Id id : {kOutput, kInput})
    if (ControlInfo* record = FindRecord(id)) DrawTitleRecord(&dc, *record);
  const struct {
    Id id;
    RECT inset;
  } buttons[] = {{kMute, {3, 2, 1, 4}}, {kSolo, {0, 2, 1, 4}}, {kRecordArm, {0, 2, 5, 4}}, {kPhase, {3, 2, 1, 4}}, {kInterleave, {0, 2, 5, 4}}};
  for (const auto& b : buttons) {
    const int which = GetButtonPicture(b.id);
    if (which < 0) continue;
    const HBITMAP picture = GetButtonBitmap(static_cast<ButtonBitmap>(which));
    if (picture == nullptr) continue;
    const RECT& r = FindRecord(b.id)->rect;
    DrawTransparentBitmap(&dc, picture, r.left + b.inset.left, r.top + b.inset.top,
                          (r.right - b.inset.right) - (r.left + b.inset.left), (r.bottom - b.inset.bottom) - (r.top + b.inset.top));
  }
}

// ---- meters ----

namespace {
LONG EngineMeter(CAudDocument* audio, int location, int track, IVUMeter** meter) {
  if (EngineHooks().meter) return EngineHooks().meter(audio, location, track, meter);
  return CAudChannels::GetVUMeter(audio, static_cast<VUMeterLocation>(location), track, meter);
}
}  // namespace

void CAudioTrackStrip::StartMeterDisplay(float level, DWORD style, int range) {
  m_fShownStartLevel = level;
  m_dwShownStyle = style;
  if (m_meter.GetSafeHwnd() != nullptr) {
    m_meter.ResetLevels();
    m_meter.m_dwDisplayFlags = style;
    m_meter.SetRangeDb(range);
    m_meter.Invalidate(TRUE);
  }
}

HRESULT CAudioTrackStrip::ConnectPlaybackMeter() {
  if (m_pPlayMeter != nullptr) return S_OK;
  if (m_pTrack == nullptr || m_pTrack->GetStrip().GetArm() != 0 || m_dwShowPlaybackMeters == 0) return S_OK;
  const int location = m_pView != nullptr ? static_cast<int>(m_pView->m_dwPlaybackMeterTap) : 2;
  IVUMeter* meter = nullptr;
  const LONG result = EngineMeter(GetAudioDocument(), location, m_pTrack->GetId(), &meter);
  if (result < 0) return result;
  if (meter == nullptr) return S_OK;
  SwapMeter(m_pPlayMeter, meter);
  const HRESULT hr = meter->Enable(m_pView != nullptr ? m_pView->m_dwPlaybackMeterFlags : 5);
  if (m_nArmed != 0) return hr;
  StartMeterDisplay(0.0f, m_pView != nullptr ? m_pView->m_dwPlaybackMeterOptions : 1, m_nPlayRange);
  return hr;
}

void CAudioTrackStrip::SwapMeter(IVUMeter*& slot, IVUMeter* meter) {
  // The meter tick reads the slot on the scheduler thread under the strip lock.
  if (m_pView != nullptr) m_pView->LockStrips();
  IVUMeter* old = slot;
  slot = meter;
  if (m_pView != nullptr) m_pView->UnlockStrips();
  if (old == nullptr) return;
  old->Enable(0);
  old->Release();
}

void CAudioTrackStrip::ReleasePlaybackMeter() {
  if (m_pPlayMeter != nullptr) SwapMeter(m_pPlayMeter, nullptr);
}

HRESULT CAudioTrackStrip::ConnectRecordMeter() {
  if (m_dwShowRecordMeters == 0 || m_pTrack == nullptr || m_pTrack->GetStrip().GetArm() == 0 || GetInput() == -1 ||
      m_pRecordMeter != nullptr)
    return S_OK;
  IVUMeter* meter = nullptr;
  if (EngineMeter(GetAudioDocument(), kRecordLocation, m_pTrack->GetId(), &meter) < 0 || meter == nullptr) return S_OK;
  SwapMeter(m_pRecordMeter, meter);
  meter->Enable(m_dwRecordMeterEnable);
  if (m_nArmed != 0) StartMeterDisplay(-0.01f, m_dwRecordStyle, m_nRecordRange);
  return S_OK;
}

void CAudioTrackStrip::DisconnectRecordMeter() {
  if (m_pRecordMeter != nullptr) SwapMeter(m_pRecordMeter, nullptr);
}

void CAudioTrackStrip::RefreshRecordMeter() {
  if (m_pRecordMeter == nullptr) return;
  if (m_meter.GetSafeHwnd() != nullptr) {
    m_meter.Update();
  } else if (m_peakLeft.GetSafeHwnd() != nullptr) {
    m_peakLeft.Update(m_pRecordMeter, 0);
    if (m_peakRight.GetSafeHwnd() != nullptr) m_peakRight.Update(m_pRecordMeter, 1);
  }
}

void CAudioTrackStrip::UpdateMeters() {
  if (m_pPlayMeter == nullptr || m_nArmed != 0) return;
  if (m_meter.GetSafeHwnd() != nullptr) {
    m_meter.Update();
  } else if (m_peakLeft.GetSafeHwnd() != nullptr) {
    m_peakLeft.Update(m_pPlayMeter, 0);
    if (m_peakRight.GetSafeHwnd() != nullptr) m_peakRight.Update(m_pPlayMeter, 1);
  }
}

void CAudioTrackStrip::SetPlaybackMeterRange(int db) {
  m_nPlayRange = db;
  if (m_nArmed == 0 && m_meter.GetSafeHwnd() != nullptr) m_meter.SetRangeDb(db);
}

void CAudioTrackStrip::SetPlaybackMeterStyle(DWORD style) {
  // Not stored: the next connection takes the view's style again.
  if (m_nArmed != 0 || m_meter.GetSafeHwnd() == nullptr) return;
  m_dwShownStyle = style;
  m_meter.m_dwDisplayFlags = style;
  m_meter.Invalidate(TRUE);
}

void CAudioTrackStrip::ReconnectPlaybackMeter(int) {
  ReleasePlaybackMeter();
  ConnectPlaybackMeter();
}

HRESULT CAudioTrackStrip::EnableRecordMeter(DWORD value) {
  m_dwRecordMeterEnable = value;
  return m_pRecordMeter != nullptr ? m_pRecordMeter->Enable(value) : S_OK;
}

void CAudioTrackStrip::SetRecordMeterRange(int db) {
  m_nRecordRange = db;
  if (m_nArmed != 0 && m_meter.GetSafeHwnd() != nullptr) m_meter.SetRangeDb(db);
}

void CAudioTrackStrip::SetRecordMeterStyle(DWORD style) {
  m_dwRecordStyle = style;
  if (m_nArmed == 0 || m_meter.GetSafeHwnd() == nullptr) return;
  m_dwShownStyle = style;
  m_meter.m_dwDisplayFlags = style;
  m_meter.Invalidate(TRUE);
}

void CAudioTrackStrip::SetShowRecordMeters(DWORD show) {
  m_dwShowRecordMeters = show;
  if (show != 0) ConnectRecordMeter();
  else DisconnectRecordMeter();
}

void CAudioTrackStrip::SetShowPlaybackMeters(DWORD show) {
  m_dwShowPlaybackMeters = show;
  if (show != 0) ConnectPlaybackMeter();
  else ReleasePlaybackMeter();
}

BOOL CAudioTrackStrip::IsPlaybackCase() {
  return m_dwShowPlaybackMeters != 0 && m_pTrack != nullptr && m_pTrack->GetStrip().GetArm() == 0 ? TRUE : FALSE;
}

BOOL CAudioTrackStrip::IsRecordCase() {
  return m_dwShowRecordMeters != 0 && m_pTrack != nullptr && m_pTrack->GetStrip().GetArm() != 0 && GetInput() != -1 ? TRUE : FALSE;
}

void CAudioTrackStrip::CreateMeterDisplay() {
  if (GetSafeHwnd() == nullptr || m_pMainSection == nullptr) return;
  if (m_nMeterKind != 0) {
    for (auto [peak, id] : {std::pair{&m_peakLeft, kPeakLeft}, std::pair{&m_peakRight, kPeakRight}}) {
      if (!peak->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 16}, this, id)) return;
      MapWindow(peak->m_hWnd, id);
      m_tips[id] = "Peak-Anzeige";
      peak->Setup(FALSE, RGB(255, 0, 0), RGB(0, 255, 0), TRUE, ::GetSysColor(COLOR_BTNFACE));
    }
    m_pMainSection->SetPeaks(&m_peakLeft, &m_peakRight);
  } else {
    if (!m_meter.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 16, 191}, this, kMeter)) return;
    MapWindow(m_meter.m_hWnd, kMeter);
    m_tips[kMeter] = "Kanalsignalanzeige";
    m_meter.SetRangeDb(m_nArmed != 0 ? m_nRecordRange : m_nPlayRange);
    m_pMainSection->SetMeter(&m_meter);
  }
  m_pMainSection->Layout();
  m_pMainSection->ShowMeters();
}

void CAudioTrackStrip::DestroyMeterDisplay() {
  if (m_pMainSection != nullptr) {
    m_pMainSection->SetMeter(nullptr);
    m_pMainSection->SetPeaks(nullptr, nullptr);
  }
  for (CWnd* w : std::initializer_list<CWnd*>{&m_meter, &m_peakLeft, &m_peakRight})
    if (w->GetSafeHwnd() != nullptr) w->DestroyWindow();
}

void CAudioTrackStrip::SetMeterKind(int kind) {
  m_nMeterKind = kind;
  CMeterPause pause(m_pView, TRUE);
  DestroyMeterDisplay();
  const BOOL playback = IsPlaybackCase();
  const BOOL record = IsRecordCase();
  if (playback || record) CreateMeterDisplay();
  DisconnectRecordMeter();
  if (record) {
    ReleasePlaybackMeter();
    ConnectRecordMeter();
  } else if (playback) {
    ConnectPlaybackMeter();
  } else {
    ReleasePlaybackMeter();
  }
}

void CAudioTrackStrip::OnMeterRangeChanged() {
  if (m_nArmed == 0) m_nPlayRange = m_meter.GetRangeDb();
  else m_nRecordRange = m_meter.GetRangeDb();
}

IVUMeter* CAudioTrackStrip::GetVUMeter() {
  IVUMeter* meter = m_nArmed == 0 ? m_pPlayMeter : m_pRecordMeter;
  if (meter != nullptr) meter->AddRef();
  return meter;
}

// ---- focus ----

CBaseConsoleStrip::EStripControlIds CAudioTrackStrip::GetSelectedRecord() const {
  for (const auto& [id, record] : m_controls)
    if (record->selected) return record->id;
  return static_cast<EStripControlIds>(0);
}

void CAudioTrackStrip::ClearFocusRegion() { ClearRecordSelection(this); }

void CAudioTrackStrip::SetFocusRegion(EStripControlIds id, BOOL set) {
  if (!IsSendId(id, kSendLevel)) return;
  for (auto& [key, record] : m_controls) {
    if (!record->selected) continue;
    record->selected = FALSE;
    Repaint(key);
  }
  if (!set) return;
  ControlInfo* record = FindRecord(id);
  if (record == nullptr) return;
  if (GetSafeHwnd() != nullptr) SetFocus();
  record->selected = TRUE;
  Repaint(id);
}

std::vector<int> CAudioTrackStrip::WalkOrder() const {
  std::vector<int> order{kTitle, kEffectsBin};
  for (const auto& cluster : m_sends) {
    const int s = cluster->m_nIndex;
    order.push_back(kSendLevel + s);
    order.push_back(kSendPostFader + s);
    order.push_back(kSendEnable + s);
  }
  for (int id : {kMute, kSolo, kRecordArm, kPan, kVolume, kOutput, kInput}) order.push_back(id);
  return order;
}

BOOL CAudioTrackStrip::Walk(EStripControlIds current, bool forward) {
  const std::vector<int> order = WalkOrder();
  const auto at = std::find(order.begin(), order.end(), static_cast<int>(current));
  if (at == order.end()) return TRUE;
  const int index = static_cast<int>(at - order.begin()) + (forward ? 1 : -1);
  if (index < 0 || index >= static_cast<int>(order.size())) {
    ClearRecordSelection(this);
    CBaseConsoleView* view = m_pView;
    if (view == nullptr) return FALSE;
    auto& strips = view->GetLayoutStrips();
    for (auto it = strips.begin(); it != strips.end(); ++it) {
      if ((*it)->strip != this) continue;
      if (forward && std::next(it) != strips.end()) (*std::next(it))->strip->FocusStrip(TRUE);
      if (!forward && it != strips.begin()) (*std::prev(it))->strip->FocusStrip(FALSE);
      break;
    }
    return FALSE;
  }
  const Id next = static_cast<Id>(order[static_cast<size_t>(index)]);
  ClearRecordSelection(this);
  if (ControlInfo* record = FindRecord(next)) {
    if (GetSafeHwnd() != nullptr) SetFocus();
    record->selected = TRUE;
    Repaint(next);
    if (IsSendId(next, kSendLevel) || IsSendId(next, kSendEnable) || IsSendId(next, kSendPostFader)) {
      if (m_pView != nullptr) m_pView->SetContextControl(GetControl(next));
    }
    return TRUE;
  }
  CWnd* window = next == kEffectsBin ? static_cast<CWnd*>(&m_bin) : dynamic_cast<CWnd*>(GetControl(next));
  if (window != nullptr && window->GetSafeHwnd() != nullptr) window->SetFocus();
  // A missing region leaves the focus unmarked.
  return TRUE;
}

BOOL CAudioTrackStrip::FocusNext(EStripControlIds current) { return Walk(current, true); }
BOOL CAudioTrackStrip::FocusPrevious(EStripControlIds current) { return Walk(current, false); }

void CAudioTrackStrip::FocusStrip(BOOL first) {
  if (GetSafeHwnd() != nullptr) SetFocus();
  ClearRecordSelection(this);
  if (ControlInfo* record = FindRecord(first ? kTitle : kInput)) {
    record->selected = TRUE;
    Repaint(record->id);
  }
}

// ---- menus ----

HMENU CAudioTrackStrip::BuildInputMenu() {
  if (FindRecord(kInput) == nullptr || m_pTrack == nullptr || g_bRecording) return nullptr;
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  const int current = m_pTrack->GetStrip().GetInput();
  ::AppendMenuA(menu, MF_STRING | (current == -1 ? MF_CHECKED : 0u), kInputNone, "keine");
  const int count = InputCount();
  for (int i = 0; i < count && kInputFirst + static_cast<UINT>(i) <= kInputLast; ++i)
    ::AppendMenuA(menu, MF_STRING | (i == current ? MF_CHECKED : 0u), kInputFirst + static_cast<UINT>(i), InputName(i).GetString());
  return menu;
}

HMENU CAudioTrackStrip::BuildOutputMenu() {
  auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
  if (FindRecord(kOutput) == nullptr || m_pTrack == nullptr || view == nullptr || g_bRecording) return nullptr;
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  const int buses = GetBusCount();
  CSeq* seq = m_pTrack->GetSeq();
  for (int p = -1; p >= -buses && kOutputBase - p <= kOutputLast; --p) {
    const char* name = GetPortName(p, seq);
    ::AppendMenuA(menu, MF_STRING | (p == m_pTrack->GetPort() ? MF_CHECKED : 0u), static_cast<UINT>(static_cast<int>(kOutputBase) - p),
                  name != nullptr ? name : "");
  }
  return menu;
}

void CAudioTrackStrip::ShowInputMenu() {
  ControlInfo* record = FindRecord(kInput);
  if (record == nullptr || GetSafeHwnd() == nullptr) return;
  HMENU menu = BuildInputMenu();
  if (menu == nullptr) return;
  POINT at{record->rect.left, record->rect.bottom};
  ClientToScreen(&at);
  ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
  ::DestroyMenu(menu);
}

void CAudioTrackStrip::ShowOutputMenu() {
  ControlInfo* record = FindRecord(kOutput);
  if (record == nullptr || GetSafeHwnd() == nullptr) return;
  HMENU menu = BuildOutputMenu();
  if (menu == nullptr) return;
  POINT at{record->rect.left, record->rect.bottom};
  ClientToScreen(&at);
  ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
  ::DestroyMenu(menu);
}

void CAudioTrackStrip::StepSelectionUp(EStripControlIds region) {
  if (m_pTrack == nullptr) return;
  if (region == kInput) {
    const int input = m_pTrack->GetStrip().GetInput();
    if (input == -1 || InputCount() <= 0) return;
    ChooseInput(input - 1);
  } else if (region == kOutput) {
    const int port = m_pTrack->GetPort();
    if (port <= -2) ChooseOutput(port + 1);
  }
}

void CAudioTrackStrip::StepSelectionDown(EStripControlIds region) {
  if (m_pTrack == nullptr) return;
  if (region == kInput) {
    const int count = InputCount();
    if (count <= 0) return;
    const int input = m_pTrack->GetStrip().GetInput();
    if (input == -1) ChooseInput(0);
    else if (input + 1 < count) ChooseInput(input + 1);
    else Notify(kHintPort);
  } else if (region == kOutput) {
    const int buses = GetBusCount();
    const int port = m_pTrack->GetPort();
    if (port > -buses) ChooseOutput(port - 1);
  }
}

// ---- mouse ----

CBaseConsoleStrip::ControlInfo* CAudioTrackStrip::HitTest(POINT point) const {
  for (const auto& [id, record] : m_controls)
    if (::PtInRect(&record->rect, point)) return record;
  return nullptr;
}

int CAudioTrackStrip::SendOfRegion(int id) const { return IsSendId(id, kSendLevel) ? id - kSendLevel : -1; }

namespace {
SIZE PreButtonSize() {
  ConsoleBitmaps* set = GetConsoleBitmaps();
  if (set == nullptr || set->auxPre.GetSafeHandle() == nullptr) return SIZE{19, 11};
  BITMAP info{};
  set->auxPre.GetBitmap(&info);
  return SIZE{info.bmWidth, info.bmHeight};
}
}  // namespace

CBaseConsoleStrip::EStripControlIds CAudioTrackStrip::HitTestSend(int send, POINT point) {
  ControlInfo* record = FindRecord(static_cast<Id>(kSendLevel + send));
  if (record == nullptr) return static_cast<Id>(0);
  const RECT& r = record->rect;
  const SIZE pre = PreButtonSize();
  const RECT post{r.left + 14, r.top + 11, r.left + 14 + pre.cx, r.top + 11 + pre.cy};
  if (::PtInRect(&post, point)) return static_cast<Id>(kSendPostFader + send);
  const RECT enable{r.left + 34, r.top + 13, r.right, r.bottom};
  if (::PtInRect(&enable, point)) return static_cast<Id>(kSendEnable + send);
  return static_cast<Id>(kSendLevel + send);
}

void CAudioTrackStrip::OnControlGesture(EStripControlIds id, UINT message, UINT key) {
  auto* control = dynamic_cast<CKorvConsoleControl*>(GetControl(id));
  if (control == nullptr || !control->IsBound()) return;
  if ((message == WM_LBUTTONDOWN || (message == WM_KEYDOWN && IsGestureKey(key))) && CtrlHeld()) {
    control->BeginTouch();
  } else if (message == WM_LBUTTONUP || message == WM_KEYUP) {
    control->EndTouch();
  }
}

void CAudioTrackStrip::ToggleSendPostFader(int send) {
  CAuxSendCluster* cluster = GetSend(send);
  if (cluster == nullptr) return;
  ClearRecordSelection(this);
  if (ControlInfo* record = FindRecord(static_cast<Id>(kSendPostFader + send))) record->selected = TRUE;
  if (GetSafeHwnd() != nullptr) SetFocus();
  SetSendPostFader(cluster->m_postFader.GetValue() == 0.0f ? 1 : 0, send, 3);
}

void CAudioTrackStrip::ToggleSendEnable(int send) {
  CAuxSendCluster* cluster = GetSend(send);
  if (cluster == nullptr || !cluster->m_bVisible || cluster->m_level.GetLock()) return;
  ClearRecordSelection(this);
  if (ControlInfo* record = FindRecord(static_cast<Id>(kSendEnable + send))) record->selected = TRUE;
  if (GetSafeHwnd() != nullptr) SetFocus();
  SetSendEnable(cluster->m_enable.GetValue() == 0.0f ? 1 : 0, send, 3);
}

void CAudioTrackStrip::SendFaderMouseDown(int send, POINT point, UINT flags) {
  CAuxSendCluster* cluster = GetSend(send);
  ControlInfo* record = FindRecord(static_cast<Id>(kSendLevel + send));
  if (cluster == nullptr || record == nullptr) return;
  const RECT& r = record->rect;
  m_bThumbGrabbed = FALSE;
  const SIZE pre = PreButtonSize();
  const RECT post{r.left + 14, r.top + 11, r.left + 14 + pre.cx, r.top + 11 + pre.cy};
  const RECT enable{r.left + 34, r.top + 13, r.right, r.bottom};
  const RECT track{r.left, r.top, r.right, r.top + 13};
  if (::PtInRect(&post, point)) {
    ToggleSendPostFader(send);
    return;
  }
  if (::PtInRect(&enable, point)) {
    ToggleSendEnable(send);
    return;
  }
  if (!::PtInRect(&track, point) || cluster->m_level.GetLock()) return;
  CConsolePaintedHorizontalFader& level = cluster->m_level;
  level.BeginTouch();
  ClearRecordSelection(this);
  record->selected = TRUE;
  if (GetSafeHwnd() != nullptr) SetFocus();
  const int centre = level.ValueToPixel();
  m_bThumbGrabbed = point.x >= centre - 5 && point.x < centre + 5 && point.y >= r.top && point.y < r.top + 11 ? TRUE : FALSE;
  m_nDragRegion = kSendLevel + send;
  if ((flags & MK_SHIFT) != 0) level.SetValue(level.GetDefaultValue(), 0);
  if (GetSafeHwnd() != nullptr) SetCapture();
  if (!m_bThumbGrabbed) {
    m_nGrabOffset = 0;
    level.SetValueFromPixel(point.x);
  } else {
    m_nGrabOffset = level.ValueToPixel() - point.x;
  }
}

BOOL CAudioTrackStrip::GetMainSectionRect(RECT* rect) {
  if (m_pMainSection == nullptr || !m_pMainSection->IsVisible()) return FALSE;
  m_pMainSection->GetRect(rect);
  return TRUE;
}

void CAudioTrackStrip::OnLButtonDown(UINT flags, CPoint point) {
  const POINT p{point.x, point.y};
  ControlInfo* hit = HitTest(p);
  if (hit == nullptr) {
    HandleLeftClick(flags, p.x, p.y);
    return;
  }
  const Id id = hit->id;
  const int send = SendOfRegion(id);
  OnControlGesture(send >= 0 ? HitTestSend(send, p) : id, WM_LBUTTONDOWN, 0);
  if (id == kTitle) {
    SetFocus();
    BeginRename(-1);
    return;
  }
  if (send >= 0) {
    if (m_pView != nullptr) m_pView->SetContextControl(&GetSend(send)->m_level);
    SendFaderMouseDown(send, p, flags);
    return;
  }
  if (m_pTrack == nullptr) return;
  CXStrip& strip = m_pTrack->GetStrip();
  switch (id) {
    case kInput: ShowInputMenu(); break;
    case kOutput: ShowOutputMenu(); break;
    case kPhase: SetPhase(m_phase.GetValue() >= 0.5f ? 0 : 1, 3); break;
    case kInterleave: SetInterleave((GetInterleave() + 1) % 3, 3); break;
    case kMute:
      if (strip.GetArchive() == 0) SetMute(m_mute.GetValue() >= 0.5f ? 0.0f : 1.0f, 3);
      return;
    case kSolo: SetSolo(strip.GetSolo() != 0 ? 0.0f : 1.0f, 3); return;
    case kRecordArm: SetArm(strip.GetArm() != 0 ? 0 : 1, 3, FALSE); return;
    default: return;
  }
  ClearRecordSelection(this);
  if (ControlInfo* record = FindRecord(id)) {
    record->selected = TRUE;
    Repaint(id);
  }
  if (GetSafeHwnd() != nullptr) SetFocus();
}

void CAudioTrackStrip::EndSendDrag() {
  ConfineCursor(nullptr);
  const BOOL held = GetSafeHwnd() != nullptr && ::GetCapture() == m_hWnd;
  m_nGrabOffset = 0;
  m_bFineMode = FALSE;
  if (held) ::ReleaseCapture();
  Repaint(m_nDragRegion, FALSE);
}

void CAudioTrackStrip::OnLButtonUp(UINT, CPoint point) {
  const POINT p{point.x, point.y};
  ControlInfo* hit = HitTest(p);
  const int send = hit != nullptr ? SendOfRegion(hit->id) : -1;
  if (hit != nullptr) OnControlGesture(send >= 0 ? HitTestSend(send, p) : hit->id, WM_LBUTTONUP, 0);
  if (send >= 0) {
    if (m_pView != nullptr) m_pView->ClearContextControl();
    GetSend(send)->m_level.EndTouch();
  }
  EndSendDrag();
}

void CAudioTrackStrip::OnCaptureChanged(CWnd*) {
  // Whatever ends the drag frees the pointer.
  ConfineCursor(nullptr);
  m_bFineMode = FALSE;
  m_nGrabOffset = 0;
}

void CAudioTrackStrip::OnCancelMode() { EndSendDrag(); }

void CAudioTrackStrip::OnMouseMove(UINT flags, CPoint point) {
  if (GetSafeHwnd() == nullptr || ::GetCapture() != m_hWnd || (flags & MK_LBUTTON) == 0) return;
  const int send = SendOfRegion(m_nDragRegion);
  CAuxSendCluster* cluster = GetSend(send);
  if (cluster == nullptr || cluster->m_level.GetLock()) return;
  CConsolePaintedHorizontalFader& level = cluster->m_level;
  if (!m_bFineMode) {
    level.SetValueFromPixel(point.x + m_nGrabOffset);
    return;
  }
  POINT screen{point.x, point.y};
  ClientToScreen(&screen);
  const int d = screen.x - m_ptFineAnchor.x;
  if (d == 0) return;
  float low = 0.0f, high = 0.0f;
  level.GetControlRange(&low, &high);
  const float span = high - low;
  const float step = (d >= -5 && d <= 5) ? span * 0.01f : span * 0.1f;
  const float value = std::clamp(level.GetValue() + (d > 0 ? step : -step), low, high);
  level.SetValue(value, 0);
  ::SetCursorPos(m_ptFineAnchor.x, m_ptFineAnchor.y);
}

void CAudioTrackStrip::OnRButtonDown(UINT flags, CPoint point) {
  if (GetSafeHwnd() != nullptr && ::GetCapture() == m_hWnd) {
    POINT screen{point.x, point.y};
    ClientToScreen(&screen);
    m_ptFineAnchor = screen;
    const RECT row{0, screen.y, ::GetSystemMetrics(SM_CXVIRTUALSCREEN), screen.y + 1};
    ConfineCursor(&row);
    m_bFineMode = TRUE;
    return;
  }
  const POINT p{point.x, point.y};
  ControlInfo* hit = HitTest(p);
  POINT screen = p;
  if (GetSafeHwnd() != nullptr) ClientToScreen(&screen);
  if (hit == nullptr || m_pView == nullptr) {
    if (m_pView != nullptr) m_pView->ShowStripMenu(this, screen.x, screen.y);
    return;
  }
  const Id id = hit->id;
  const int send = SendOfRegion(id);
  if (id == kPhase || id == kInterleave) {
    m_pView->ShowButtonMenu(GetControl(id), screen.x, screen.y);
  } else if (send >= 0) {
    CAuxSendCluster* cluster = GetSend(send);
    if (cluster->m_level.GetLock()) return;
    const RECT& r = hit->rect;
    const RECT enable{r.left + 38, r.top + 17, r.right, r.bottom};
    const RECT post = cluster->m_pSection != nullptr ? cluster->m_pSection->GetPictureRect() : RECT{};
    if (cluster->m_bVisible && ::PtInRect(&enable, p)) m_pView->ShowButtonMenu(&cluster->m_enable, screen.x, screen.y);
    else if (::PtInRect(&post, p)) m_pView->ShowButtonMenu(&cluster->m_postFader, screen.x, screen.y);
    else m_pView->ShowControlMenu(&cluster->m_level, screen.x, screen.y);
  } else if (IsSendId(id, kSendEnable) || IsSendId(id, kSendPostFader)) {
    m_pView->ShowButtonMenu(GetControl(id), screen.x, screen.y);
  } else {
    CBaseConsoleStrip::OnRButtonDown(flags, point);
  }
}

void CAudioTrackStrip::OnLButtonDblClk(UINT, CPoint point) {
  const POINT p{point.x, point.y};
  ControlInfo* hit = HitTest(p);
  const int send = hit != nullptr ? SendOfRegion(hit->id) : -1;
  CAuxSendCluster* cluster = GetSend(send);
  if (cluster == nullptr || !m_bThumbGrabbed || cluster->m_level.GetLock()) return;
  cluster->m_level.SetValue(cluster->m_level.GetDefaultValue(), 0);
}

// ---- keys ----

void CAudioTrackStrip::SendFaderKey(int send, UINT key) {
  CAuxSendCluster* cluster = GetSend(send);
  if (cluster == nullptr || cluster->m_level.GetLock()) return;
  float delta = 0.0f;
  switch (key) {
    case 0xBB:
    case 0x6B: delta = 1.0f; break;
    case 0xBD:
    case 0x6D: delta = -1.0f; break;
    case 0xDD: delta = 10.0f; break;
    case 0xDB: delta = -10.0f; break;
    default: return;
  }
  float low = 0.0f, high = 0.0f;
  cluster->m_level.GetControlRange(&low, &high);
  cluster->m_level.SetValue(std::clamp(cluster->m_level.GetValue() + delta, low, high), 0);
}

void CAudioTrackStrip::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const Id selected = GetSelectedRecord();
  const auto post = [this, key, repeat, flags] {
    if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr) m_pView->PostMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
  };
  if (selected == 0) {
    post();
    return;
  }
  OnControlGesture(selected, WM_KEYDOWN, key);
  const bool tabKey = key == VK_TAB;
  const bool inOrder = selected == kTitle || IsSendId(selected, kSendLevel) || IsSendId(selected, kSendEnable) ||
                       IsSendId(selected, kSendPostFader) || selected == kMute || selected == kSolo || selected == kRecordArm ||
                       selected == kInput || selected == kOutput;
  if (tabKey && inOrder) {
    if (ShiftHeld()) FocusPrevious(selected);
    else FocusNext(selected);
    return;
  }
  ControlInfo* record = FindRecord(selected);
  POINT at{record->rect.left, record->rect.bottom};
  if (GetSafeHwnd() != nullptr) ClientToScreen(&at);
  const auto menu = [this, at](CBaseConsoleControl* control, bool continuous) {
    if (m_pView == nullptr) return;
    if (continuous) m_pView->ShowControlMenu(control, at.x, at.y);
    else m_pView->ShowButtonMenu(control, at.x, at.y);
  };
  if (selected == kTitle) return;
  if (const int s = SendOfRegion(selected); s >= 0) {
    if (key == VK_APPS) menu(&GetSend(s)->m_level, true);
    else SendFaderKey(s, key);
    return;
  }
  if (IsSendId(selected, kSendEnable) || IsSendId(selected, kSendPostFader)) {
    const bool enable = IsSendId(selected, kSendEnable);
    const int s = selected - (enable ? kSendEnable : kSendPostFader);
    if (key == VK_RETURN) {
      if (enable) ToggleSendEnable(s);
      else ToggleSendPostFader(s);
    } else if (key == VK_APPS) {
      menu(GetControl(selected), false);
    }
    return;
  }
  if (m_pTrack == nullptr) return;
  CXStrip& strip = m_pTrack->GetStrip();
  switch (selected) {
    case kMute:
    case kSolo:
    case kRecordArm:
      if (key == VK_RETURN) {
        // An archived track keeps its mute.
        if (selected == kMute && strip.GetArchive() == 0) SetMute((strip.GetMuteFlags() & CXStrip::kMuteUser) != 0 ? 0.0f : 1.0f, 3);
        if (selected == kSolo) SetSolo(strip.GetSolo() != 0 ? 0.0f : 1.0f, 3);
        if (selected == kRecordArm) SetArm(strip.GetArm() != 0 ? 0 : 1, 3, FALSE);
      } else if (key == VK_APPS) {
        menu(GetControl(selected), false);
      } else {
        post();
      }
      return;
    case kInput:
    case kOutput:
      if (key == VK_RETURN) {
        if (selected == kInput) ShowInputMenu();
        else ShowOutputMenu();
      } else if (key == VK_UP) {
        StepSelectionUp(selected);
      } else if (key == VK_DOWN) {
        StepSelectionDown(selected);
      } else {
        post();
      }
      return;
    default: post(); return;
  }
}

void CAudioTrackStrip::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  const Id selected = GetSelectedRecord();
  if (selected != 0) OnControlGesture(selected, WM_KEYUP, key);
  if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr) m_pView->PostMessage(WM_KEYUP, key, MAKELPARAM(repeat, flags));
}

void CAudioTrackStrip::OnChar(UINT c, UINT, UINT) {
  if (GetSelectedRecord() == kTitle) BeginRename(static_cast<int>(c));
}

void CAudioTrackStrip::OnKillFocus(CWnd*) { ClearFocusRegion(); }

// ---- notifications and menu commands ----

BOOL CAudioTrackStrip::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  const Id sender = lParam != 0 ? IdFromWindow(reinterpret_cast<HWND>(lParam)) : static_cast<Id>(0);
  if (code == 0x0100 && sender != 0 && HandleNavigationKey(sender)) return TRUE;
  if (lParam == 0) {
    if (id >= kInputNone && id <= kInputLast) {
      ChooseInput(id == kInputNone ? -1 : static_cast<int>(id - kInputFirst));
      return TRUE;
    }
    // The output menu's choice is carried out and answered as handled.
    if (id >= kOutputBase && id <= kOutputLast) {
      ChooseOutput(static_cast<int>(kOutputBase) - static_cast<int>(id));
      return TRUE;
    }
  }
  OnControlGesture(sender, code, 0);
  const bool apps = (::GetKeyState(VK_APPS) & 0x8000) != 0;
  switch (sender) {
    case kEffectsBin:
      if (code == 0x0100 && apps) {
        RECT r{};
        m_bin.GetWindowRect(&r);
        if (CtrlHeld() && m_pView != nullptr) m_pView->ShowStripMenu(this, r.left, r.bottom);
        else m_bin.ShowContextMenu(r.left, r.bottom);
      } else if (code == 0x0203) {
        OpenSelectedEffectProperties();
      }
      return TRUE;
    case kMeter:
      if (code == 0x0201 && m_pView != nullptr) m_pView->ResetOtherStripsPeaks(this);
      return TRUE;
    case kVolume:
    case kPan: {
      CKorvConsoleControl* fader = sender == kVolume ? static_cast<CKorvConsoleControl*>(&m_volume) : &m_pan;
      const auto apply = [this, sender, fader] {
        if (sender == kVolume) SetVolume(fader->GetValue(), 1);
        else SetPan(fader->GetValue(), 1);
      };
      switch (code) {
        case 0x0201:
          if (m_pView != nullptr) m_pView->SetContextControl(fader);
          apply();
          break;
        case 0x0100:
          if (apps) {
            RECT r{};
            dynamic_cast<CWnd*>(fader)->GetWindowRect(&r);
            if (m_pView != nullptr) {
              if (CtrlHeld()) m_pView->ShowStripMenu(this, r.left, r.bottom);
              else m_pView->ShowControlMenu(fader, r.left, r.bottom);
            }
          } else {
            apply();
          }
          break;
        case 0x0200:
        case 0x0203: apply(); break;
        case 0x0101:
        case 0x0202:
          if (m_pView != nullptr) m_pView->ClearContextControl();
          break;
        case 0x0204: {
          POINT p{};
          if (sender == kVolume && m_volume.GetRightClickPoint(&p) && m_pView != nullptr) {
            m_volume.ClientToScreen(&p);
            m_pView->ShowControlMenu(fader, p.x, p.y);
          }
          break;
        }
        case 0x8000:
          if (fader->GetValueSource() == 1 || fader->GetValueSource() == 0) apply();
          break;
        default: break;
      }
      return TRUE;
    }
    default: break;
  }
  return code == 0x0204 ? TRUE : CTrackStrip::OnCommand(wParam, lParam);
}
