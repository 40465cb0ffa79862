#include "panels/library/touchrecord.h"
#include "app/framework/commandids.h"
#include "app/transport/loopcmds.h"
#include "app/transport/neighbours.h"
#include "app/transport/transportcmds.h"
#include "app/transport/transportport.h"
#include "app/transport/recordopts.h"
#include "core/track.h"
#include "app/shell/hwswitch.h"
#include "midi/transportedit.h"
#include "app/zarvost/mainframe.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/selection/envelopemanager.h"
#include "app/document/seqclipboard.h"
#include "app/framework/userpath.h"
#include "app/shell/appframes.h"
#include "app/shell/docking.h"
#include "views/loopexplorer/explorerframe.h"
#include "views/loopexplorer/explorerview.h"
#include "platform/mfc/memfile.h"
#include "app/views/screencolorsdlg.h"
#include "app/bars/barres.h"
#include "app/bars/toolbars.h"
#include "app/bars/transportbar.h"
#include "app/views/shellwnds.h"
#include "audio/base/audenginedoc.h"
#include "app/views/appviews.h"
#include "app/shell/prunemenu.h"
#include "app/shell/shellservices.h"
#include "app/shell/weblinks.h"
#include "app/shell/transportflags.h"
#include "app/zarvost/korvantaapp.h"
#include "audio/base/audapi.h"
#include "audio/base/filesys.h"
#include "audio/engine/cpudiskmeters.h"
#include "app/framework/activeseq.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "midi/transport.h"
#include "midi/InstrMgr/ui/assigndlg.h"
#include "core/midioutdev.h"
#include "midi/seqengine.h"
#include "platform/ui/afxole.h"
#include "platform/ui/menu.h"
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <cerrno>
#include <thread>
#include "app/framework/colormenu.h"
#include "base/regkey.h"
#include "base/waitcursor.h"
#include "base/strres.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/menuapi.h"
#include "platform/win/clock.h"
#include "platform/win/registry.h"
#include "settings/audiohw/audiohw.h"
#include "settings/options/audiooptions.h"
#include "settings/options/globaloptions.h"
#include "settings/options/inifilesdlg.h"
#include "settings/options/midiportsdlg.h"
#include "app/ruler/xtimeruler.h"
#include "views/trackview/trackviewfactory.h"
#include "settings/cleandisk/cleandisk.h"
#include "settings/report/problemreport.h"
#include "settings/script/scripthost.h"
#include "settings/u8/ezrwizard.h"
#include "settings/u8/u8control.h"

namespace {

constexpr UINT kIdSeparator = 0;
constexpr UINT ID_APP_EXIT_CMD = 57665;
// The File menu's "&Info..." view.
constexpr UINT kCmdFileInfo = ID_FILE_INFO;
bool g_modalWait = false;
// A close or a quit met during the wait: the wait ends at its next poll, and the close or quit is
// done once the wait has been left.
bool g_modalWaitEnding = false;

CString Str(UINT id) { return LoadStringRing(nullptr, id); }

// The HKCU application key, created when missing.
struct AppKey : CRegKeyBase {
  explicit AppKey(LPCSTR sub = nullptr) : CRegKeyBase(AppRegistryKeyPath().c_str(), sub, TRUE, -2) {}
};

template <class Bar>
std::unique_ptr<CFlatBar> MakeBar() {
  return std::make_unique<Bar>();
}

struct BarRow {
  std::unique_ptr<CFlatBar> (*make)();
  UINT resource;
  bool loaded;
  UINT title;
  bool visible;
  bool anySide;
};
// One row per tool bar: the bar id is 0xE808 plus the row. The live-field bars load their own
// buttons; the frame loads those of the plain flat bars.
const BarRow kBars[CMainFrame::kBarCount] = {
    {MakeBar<CFlatBar>, 156, true, 16443, true, true},
    {MakeBar<CToolBarNow>, 395, false, 16452, false, false},
    {MakeBar<CFlatBar>, 161, true, 16445, true, true},
    {MakeBar<CToolBarMarkers>, 356, false, 16448, false, false},
    {MakeBar<CToolBarSelect>, 392, false, 16447, false, false},
    {MakeBar<CToolBarLoop>, 390, false, 16449, false, false},
    {MakeBar<CFlatBar>, 194, true, 16444, true, true},
    {MakeBar<CToolBarTempo>, 360, false, 16451, true, false},
    {MakeBar<CToolBarMetronome>, 553, false, 16952, false, false},
    {MakeBar<CToolBarRecord>, 364, false, 16450, false, false},
    {MakeBar<CFlatBar>, 603, true, 18060, false, false},
};

// Default fade curves: 1 linear, 2 fast, -2 slow; 0 leaves that curve.
struct FadeCommand {
  UINT id;
  int fadeOut, fadeIn, xfadeOut, xfadeIn;
};
constexpr FadeCommand kFadeCommands[] = {
    {33717, 1, 0, 0, 0},   {33719, -2, 0, 0, 0},  {33721, 2, 0, 0, 0},   {33718, 0, 1, 0, 0},
    {33722, 0, -2, 0, 0},  {33720, 0, 2, 0, 0},   {33723, 0, 0, 2, 2},   {33724, 0, 0, -2, -2},
    {33725, 0, 0, 1, 1},   {33726, 0, 0, -2, 2},  {33727, 0, 0, 2, -2},  {33728, 0, 0, 1, 2},
    {33729, 0, 0, 1, -2},  {33730, 0, 0, -2, 1},  {33731, 0, 0, 2, 1},
};

// Web commands: the string that holds each address.
struct WebCommand {
  UINT id;
  UINT stringId;
};
constexpr WebCommand kWebCommands[] = {{33562, 17413}, {33563, 17414}, {33565, 17415},
                                       {33566, 17416}, {33567, 17417}, {33568, 17418}};

// Bar commands of the frame's map: the row each one toggles.
struct BarCommand {
  UINT id;
  int row;
};
constexpr BarCommand kBarCommands[] = {
    {32944, 2}, {32945, 6}, {32946, 0}, {32973, 3}, {32974, 9}, {32975, 7},
    {33023, 5}, {33024, 4}, {33025, 1}, {33150, 8}, {33285, 10},
};

void FillRect(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(dc, &r, brush);
  ::DeleteObject(brush);
}

// One bar of the meter pane: green to 70 %, yellow to 90 %, red above; bright up to the value.
void DrawMeterBar(HDC dc, const RECT& bar, float value, const CString& text) {
  const int width = bar.right - bar.left;
  const int filled = value >= 1.0f ? width : std::max(0, static_cast<int>(value * static_cast<float>(width)));
  const int zone1 = bar.left + width * 70 / 100;
  const int zone2 = bar.left + width * 90 / 100;
  struct Zone {
    int from, to;
    COLORREF bright, dark;
  } zones[] = {{bar.left, zone1, RGB(0, 255, 0), RGB(0, 127, 0)},
               {zone1, zone2, RGB(255, 255, 0), RGB(127, 127, 0)},
               {zone2, bar.right, RGB(255, 0, 0), RGB(127, 0, 0)}};
  const int split = bar.left + filled;
  for (const Zone& z : zones) {
    if (z.to <= z.from) continue;
    const int mid = std::clamp(split, z.from, z.to);
    if (mid > z.from) FillRect(dc, RECT{z.from, bar.top, mid, bar.bottom}, z.bright);
    if (z.to > mid) FillRect(dc, RECT{mid, bar.top, z.to, bar.bottom}, z.dark);
  }
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(0, 0, 0));
  RECT textRect{bar.left + 2, bar.top, bar.right, bar.bottom};
  ::DrawTextA(dc, text.GetString(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

CString MeterText(UINT normalId, UINT warnId, float value) {
  if (value >= 1.0f) return Str(warnId);
  CString text;
  text.Format(Str(normalId).GetString(), static_cast<int>(value * 100.0f));
  return text;
}

bool EngineMeters(float* cpu, float* disk) {
  IAudProcessorMeter* p = AudGetProcessorMeter();
  IAudDiskMeter* d = AudGetDiskMeter();
  if (p == nullptr || d == nullptr) return false;
  return SUCCEEDED(p->GetProcessorLoad(cpu)) && SUCCEEDED(d->GetDiskLoad(disk));
}

// The active project with its engine document and that document's graph (each null when
// missing).
struct ActiveAudio {
  CKorvantaDoc* doc = nullptr;
  CAudEngineDocument* audio = nullptr;
  KVComPtr<IAudFilterGraph> graph;
};
ActiveAudio ActiveAudioOf(CFrameWnd* frame) {
  ActiveAudio active;
  active.doc = dynamic_cast<CKorvantaDoc*>(frame->GetActiveDocument());
  active.audio = active.doc != nullptr ? kv::transportcmd::EngineDocument(active.doc->GetSeq()) : nullptr;
  if (active.audio != nullptr) active.graph = active.audio->GetFilterGraph();
  return active;
}

bool EngineStarved(unsigned* count) {
  CAudEngineDocument* audio = kv::transportcmd::EngineDocument(kv::transport::Port().GetActiveSeq());
  if (audio == nullptr) return false;
  *count = audio->GetStarved();
  return true;
}

bool EngineDiskFree(unsigned long long* free, unsigned long long* total) {
  ULONGLONG t = 0, f = 0;
  if (!CAudFileSys::GetDiskFree(&t, &f)) return false;
  *free = f;
  *total = t;
  return true;
}

}  // namespace

// ---- CMainStatusBar ----------------------------------------------------------------------------

CMainStatusBar::CMainStatusBar() {
  m_nShowDropoutDialog = static_cast<int>(AppKey("Audio Dropout").GetDword("Show Dropout Dialog", static_cast<DWORD>(-1)));
}

CMainStatusBar::~CMainStatusBar() {
  if (meterBitmap_ != nullptr) ::DeleteObject(meterBitmap_);
}

DWORD CMainStatusBar::Ticks() const { return sources_.ticks ? sources_.ticks() : ::GetTickCount(); }

BOOL CMainStatusBar::CreatePanes(CWnd* parent) {
  if (!Create(parent, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM)) return FALSE;
  static const UINT kIndicators[8] = {kIdSeparator, kIdSeparator, kIdSeparator, kIdSeparator,
                                      kIdSeparator, kIdSeparator, kIdSeparator, kMeterPaneId};
  if (!SetIndicators(kIndicators, 8)) return FALSE;
  const int sb = ::GetSystemMetrics(SM_CXVSCROLL);
  HDC screen = ::GetDC(nullptr);
  SIZE meterText{};
  const char* sample = "CPU:00% [Mix:00% Fill:00%]";
  ::GetTextExtentPoint32A(screen, sample, static_cast<int>(std::char_traits<char>::length(sample)), &meterText);
  ::ReleaseDC(nullptr, screen);
  const int widths[8] = {0, 11 * sb / 2, 5 * sb, 2 * sb, 2 * sb, 2 * sb, 10 * sb, static_cast<int>(meterText.cx)};
  for (int i = 1; i < 8; ++i) {
    UINT id = 0, style = 0;
    int width = 0;
    GetPaneInfo(i, id, style, width);
    const bool owner = (i >= 2 && i <= 5) || i == 7;
    SetPaneInfo(i, id, (owner ? SBPS_OWNERDRAW : SBPS_NORMAL), widths[i]);
  }
  if (!sources_.meters) sources_.meters = &EngineMeters;
  if (!sources_.diskFree) sources_.diskFree = &EngineDiskFree;
  if (!sources_.starved) sources_.starved = &EngineStarved;
  if (!sources_.dropoutDialog) {
    sources_.dropoutDialog = [this](BOOL* showAlways) {
      CDropoutDlg dialog(GetParentFrame());
      dialog.m_bShowAlways = *showAlways;
      const int answer = static_cast<int>(dialog.DoModal());
      *showAlways = dialog.m_bShowAlways;
      return answer;
    };
  }
  if (!sources_.audioRunning) sources_.audioRunning = [] { return kv::transportcmd::IsAudioRunning() != FALSE; };
  return TRUE;
}

CString CMainStatusBar::MeterLabel(bool cpu, float value) {
  return cpu ? MeterText(18245, 18246, value) : MeterText(18247, 18248, value);
}

void CMainStatusBar::DrawMeters(CDC* dc, const CRect& rect, float cpu, float disk) {
  const int middle = rect.left + rect.Width() / 2;
  DrawMeterBar(dc->m_hDC, RECT{rect.left, rect.top, middle - 1, rect.bottom}, cpu, MeterText(18245, 18246, cpu));
  DrawMeterBar(dc->m_hDC, RECT{middle + 1, rect.top, rect.right, rect.bottom}, disk, MeterText(18247, 18248, disk));
}

BOOL CMainStatusBar::UpdateMeters() {
  if (m_hWnd == nullptr || !sources_.meters) return FALSE;
  const DWORD now = Ticks();
  if (meterRead_ && now - lastMeterTick_ < 500) return FALSE;
  meterRead_ = true;
  lastMeterTick_ = now;
  float cpu = 0.0f, disk = 0.0f;
  if (!sources_.meters(&cpu, &disk)) cpu = disk = 0.0f;
  CRect pane;
  GetItemRect(kPaneMeters, &pane);
  if (cpu == m_fLastCpu && disk == m_fLastDisk && pane == lastMeterRect_) return FALSE;
  m_fLastCpu = cpu;
  m_fLastDisk = disk;
  lastMeterRect_ = pane;
  if (pane.Width() <= 0 || pane.Height() <= 0) return FALSE;
  HDC windowDc = ::GetDC(m_hWnd);
  HDC mem = ::CreateCompatibleDC(windowDc);
  if (meterBitmap_ != nullptr) ::DeleteObject(meterBitmap_);
  meterBitmap_ = ::CreateCompatibleBitmap(windowDc, pane.Width(), pane.Height());
  HGDIOBJ old = ::SelectObject(mem, meterBitmap_);
  HGDIOBJ oldFont = ::SelectObject(mem, ::GetStockObject(DEFAULT_GUI_FONT));
  DrawMeters(CDC::FromHandle(mem), CRect(0, 0, pane.Width(), pane.Height()), cpu, disk);
  ::BitBlt(windowDc, pane.left, pane.top, pane.Width(), pane.Height(), mem, 0, 0, SRCCOPY);
  ::SelectObject(mem, oldFont);
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
  ::ReleaseDC(m_hWnd, windowDc);
  return TRUE;
}

BOOL CMainStatusBar::UpdateDiskFree(BOOL recording) {
  if (m_hWnd == nullptr || !sources_.diskFree) return FALSE;
  const DWORD now = Ticks();
  const DWORD interval = recording ? 1000 : 5000;
  if (diskRead_ && now - lastDiskTick_ < interval) return FALSE;
  diskRead_ = true;
  lastDiskTick_ = now;
  unsigned long long free = 0, total = 0;
  if (!sources_.diskFree(&free, &total) || total == 0) return FALSE;
  const int mb = static_cast<int>(free >> 20);
  const int percent = static_cast<int>(free * 100 / total);
  if (mb == lastFreeMb_ && percent == lastFreePercent_) return FALSE;
  lastFreeMb_ = mb;
  lastFreePercent_ = percent;
  CString text;
  text.Format(Str(16582).GetString(), mb, percent);
  SetPaneText(kPaneDisk, text);
  return TRUE;
}

void CMainStatusBar::UpdateIndicators(CKorvantaDoc* doc) {
  if (doc == nullptr) {
    if (m_bMute || m_bSolo || m_nArmState != 0 || m_pIndicatorDoc != nullptr) {
      m_bMute = m_bSolo = FALSE;
      m_nArmState = 0;
      m_pIndicatorDoc = nullptr;
      if (m_hWnd != nullptr) Invalidate(FALSE);
    }
    return;
  }
  CSeq* seq = doc->GetSeq();
  if (seq == nullptr) return;
  const long modCount = static_cast<long>(doc->GetModificationCount());
  if (doc == m_pIndicatorDoc && modCount == m_nIndicatorModCount) return;
  const BOOL mute = seq->GetMutedCount() > 0;
  const BOOL solo = seq->GetSoloCount() > 0;
  const int arm = seq->GetArmedCount() > 0 ? 1 : (doc->IsAutomationArmed() ? 2 : 0);
  const bool changed = mute != m_bMute || solo != m_bSolo || arm != m_nArmState;
  m_bMute = mute;
  m_bSolo = solo;
  m_nArmState = arm;
  m_pIndicatorDoc = doc;
  // Remembered only while the audio graph is connected: until then every pass looks again.
  CAudEngineDocument* audio = kv::transportcmd::EngineDocument(seq);
  KVComPtr<IAudFilterGraph> graph = audio != nullptr ? audio->GetFilterGraph() : KVComPtr<IAudFilterGraph>();
  m_nIndicatorModCount = graph && graph->IsDisconnected() ? -1 : modCount;
  if (changed && m_hWnd != nullptr) Invalidate(FALSE);
}

void CMainStatusBar::ClearIndicator(int pane, CKorvantaDoc* doc) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  if (seq == nullptr) return;
  bool changed = false;
  if (pane == kPaneMute) {
    changed = seq->GetMutedCount() > 0;
    ForEachTrack(seq, [](int, CTrack* track) { track->SetMute(0); });
  } else if (pane == kPaneSolo) {
    changed = seq->GetSoloCount() > 0;
    ForEachTrack(seq, [](int, CTrack* track) { track->GetStrip().SetSolo(0); });
  } else if (pane == kPaneArm) {
    if (g_bPlaying) return;
    changed = seq->GetArmedCount() > 0;
    ForEachTrack(seq, [](int, CTrack* track) { track->GetStrip().SetArm(0); });
    if (doc->IsAutomationArmed()) {
      EnableRecordOnAllGroups(FALSE);
      changed = true;
    }
    m_nArmState = 0;
    Invalidate(FALSE);
  }
  if (!changed) return;
  // Recomputed at the next idle update.
  m_pIndicatorDoc = nullptr;
  doc->NotifyViews(nullptr, 6, static_cast<LONG>(-1));
}

void CMainStatusBar::CheckDropout() {
  unsigned starved = 0;
  if (!sources_.starved || !sources_.starved(&starved) || static_cast<int>(starved) == m_nDropouts) return;
  m_nAckDropouts = m_nDropouts;
  m_nDropouts = static_cast<int>(starved);
  m_bDropoutDuringPlay = g_bPlaying;
  if (!g_bPlaying) kv::transport::Port().AudStop(1, 0);
  if (m_hWnd != nullptr) Invalidate(FALSE);
  if (m_nShowDropoutDialog == 0 || !sources_.dropoutDialog) return;
  BOOL showAlways = TRUE;
  sources_.dropoutDialog(&showAlways);
  m_nShowDropoutDialog = showAlways ? 1 : 0;
  AppKey("Audio Dropout").SetDword("Show Dropout Dialog", static_cast<DWORD>(m_nShowDropoutDialog));
  AcknowledgeDropout();
  // The notice's help button has no help to open in this build.
}

void CMainStatusBar::AcknowledgeDropout() {
  unsigned starved = 0;
  if (sources_.starved && sources_.starved(&starved)) m_nDropouts = static_cast<int>(starved);
  m_nAckDropouts = m_nDropouts;
  m_bDropoutDuringPlay = FALSE;
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

void CMainStatusBar::OnDropoutPaneClick(BOOL shift) {
  if (!shift) {
    AcknowledgeDropout();
    return;
  }
  if (!IsDropoutShown()) return;
  m_nShowDropoutDialog = 1;
  // Seen anew by the check, which shows the notice.
  m_nDropouts = m_nAckDropouts;
  CheckDropout();
}

void CMainStatusBar::DrawItem(LPDRAWITEMSTRUCT dis) {
  HDC dc = dis->hDC;
  const RECT r = dis->rcItem;
  auto label = [&](UINT id, COLORREF text, COLORREF back) {
    FillRect(dc, r, back);
    ::SetBkMode(dc, OPAQUE);
    ::SetBkColor(dc, back);
    ::SetTextColor(dc, text);
    RECT tr{r.left + 2, r.top, r.right, r.bottom};
    ::DrawTextA(dc, Str(id).GetString(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  };
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  switch (static_cast<int>(dis->itemID)) {
    case kPaneDropout:
      if (m_nDropouts != m_nAckDropouts) {
        if (m_bDropoutDuringPlay) {
          label(18249, RGB(255, 255, 255), RGB(255, 0, 0));
        } else {
          label(18336, RGB(128, 0, 0), face);
        }
      } else if (sources_.audioRunning && sources_.audioRunning()) {
        label(18337, RGB(0, 128, 0), face);
      } else {
        FillRect(dc, r, face);
      }
      break;
    case kPaneMute:
      if (m_bMute) label(18250, RGB(0, 0, 0), RGB(255, 255, 0)); else FillRect(dc, r, face);
      break;
    case kPaneSolo:
      if (m_bSolo) label(18251, RGB(0, 0, 0), RGB(0, 255, 0)); else FillRect(dc, r, face);
      break;
    case kPaneArm:
      if (m_nArmState != 0) label(m_nArmState == 1 ? 18252 : 18319, RGB(0, 0, 0), RGB(255, 0, 0)); else FillRect(dc, r, face);
      break;
    case kPaneMeters:
      if (meterBitmap_ != nullptr) {
        HDC mem = ::CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(mem, meterBitmap_);
        ::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, SRCCOPY);
        ::SelectObject(mem, old);
        ::DeleteDC(mem);
      }
      break;
    default:
      break;
  }
}

void CMainStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  CStatusBar::OnUpdateCmdUI(target, disableIfNoHandler);
  UpdateMeters();
  UpdateDiskFree(g_bRecording);
  CKorvantaDoc* doc = dynamic_cast<CKorvantaDoc*>(target != nullptr ? target->GetActiveDocument() : nullptr);
  UpdateIndicators(doc);
  if (IsU8Present()) UpdateU8SurfaceStatus(doc, FALSE);
}

LRESULT CMainStatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONUP) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    for (int i = kPaneDropout; i <= kPaneArm; ++i) {
      CRect r;
      GetItemRect(i, &r);
      if (!r.PtInRect(pt)) continue;
      if (i == kPaneDropout) OnDropoutPaneClick(::GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE);
      else {
        CFrameWnd* frame = GetParentFrame();
        CFrameWnd* active = frame != nullptr ? frame->GetActiveFrame() : nullptr;
        ClearIndicator(i, dynamic_cast<CKorvantaDoc*>(active != nullptr ? active->GetActiveDocument() : nullptr));
      }
      break;
    }
  }
  // In modal wait the status bar holds the focus and takes the cancelling keys.
  if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
  return CStatusBar::WindowProc(message, wParam, lParam);
}

// ---- CMainFrame --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CMainFrame, CCJMDIFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CCJMDIFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_TIMER()
ON_WM_ACTIVATEAPP()
ON_WM_INITMENU()
END_MESSAGE_MAP()

CMainFrame* GetMainFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

// The main window as the transport commands use it: modal wait, status line, warnings, the
// dropout state, meters and the neighbours they tell of starts and stops.
class CMainFrameTransportHost final : public kv::transport::ITransportHost {
 public:
  explicit CMainFrameTransportHost(CMainFrame& frame) : frame_(frame) {}
  BOOL IsModalWait() override { return CMainFrame::IsModalWait(); }
  void EnterModalWait() override { frame_.EnterModalWait(); }
  void LeaveModalWait() override { frame_.LeaveModalWait(); }
  void ShowModalWaitPrompt(const char* text) override { frame_.ShowModalWaitPrompt(text); }
  BOOL PollModalWaitCancel() override { return frame_.PollModalWaitCancel(); }
  void BringToForeground() override {
    if (frame_.m_hWnd == nullptr) return;
    if (::IsIconic(frame_.m_hWnd)) ::ShowWindow(frame_.m_hWnd, SW_RESTORE);
    ::SetForegroundWindow(frame_.m_hWnd);
  }
  void SetStatusText(const char* text) override { frame_.SetStatusText(text != nullptr ? "%s" : nullptr, text); }
  void ShowWarningId(UINT stringId) override {
    if (CKorvantaApp* app = GetKorvantaApp()) app->ShowWarningId(stringId, 0);
  }
  void Beep() override { ::MessageBeep(0); }
  BOOL IsShiftDown() override { return ::GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE; }
  int PlayListNotify(int state) override { return kv::transportcmd::PlayListNotify(state); }
  void PostTransportState(int state, LONG nowTick) override { kv::transportcmd::PostTransportState(state, nowTick); }
  void SetActiveHardwareDoc(CKorvantaDoc* doc) override { ::SetActiveHardwareDoc(doc); }
  void NotifyConsoleViews(CKorvantaDoc* doc, BOOL playing) override {
    if (playing) {
      kv::transportcmd::NotifyConsoleViewsStarted(doc);
    } else {
      kv::transportcmd::NotifyConsoleViewsStopped(doc);
    }
  }
  void NotifyTrackViews(CKorvantaDoc* doc, BOOL started) override {
    if (started)
      kv::transportcmd::NotifyTrackViewStarted(doc);
    else
      kv::transportcmd::NotifyTrackViewStopped(doc);
  }
  // The transport stopped: the panels' recorded touches go into the project.
  void RefreshPanelWindows() override { FlushAllWidgetTouches(); }
  BOOL IsDropoutShown() override {
    if (!frame_.GetStatusBar().IsDropoutShown()) frame_.GetStatusBar().CheckDropout();
    return frame_.GetStatusBar().IsDropoutShown();
  }
  void AcknowledgeDropout() override { frame_.GetStatusBar().AcknowledgeDropout(); }
  void UpdateMeters() override { frame_.GetStatusBar().UpdateMeters(); }

 private:
  CMainFrame& frame_;
};

CMainFrame::CMainFrame() {}

CMainFrame::~CMainFrame() {
  SetLoopExplorer(nullptr);
  if (workspaceExplorer_ != nullptr) CKorvantaDoc::SetHintRelay(nullptr);
  // The transport commands' hooks reach this frame.
  kv::transportcmd::Hooks() = {};
  if (transportHost_ != nullptr && &kv::transport::Host() == transportHost_.get()) kv::transport::InstallHost(nullptr);
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  const std::string name = kv::zarvost::MainWindowClassName();
  static std::string registered;
  registered = name;
  RegisterNamedWndClass(registered.c_str(), CS_DBLCLKS, nullptr, nullptr, nullptr);
  cs.lpszClass = registered.c_str();
  cs.style |= FWS_PREFIXTITLE;
  return CCJMDIFrameWnd::PreCreateWindow(cs);
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
  if (!CCJMDIFrameWnd::OnCreateClient(cs, context)) return FALSE;
  SetTitle("ZARVO Start");
  // Named from the start: the boxes of the first start come before the idle pass that names it.
  SetWindowText(GetTitle());
  host_ = std::make_unique<CMDIHost>(this);
  return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CCJMDIFrameWnd::OnCreate(cs) == -1) return -1;
  if (!m_wndStatusBar.CreatePanes(this)) return -1;
  kv::transportcmd::Hooks().acknowledgeDropout = [this] { m_wndStatusBar.AcknowledgeDropout(); };
  kv::transportcmd::Hooks().setStatusText = [this](LPCSTR text) { SetStatusText(text != nullptr ? "%s" : nullptr, text); };
  kv::transportcmd::Hooks().stopTransport = [] { kv::transport::Control().Stop(); };
  transportHost_ = std::make_unique<CMainFrameTransportHost>(*this);
  kv::transport::InstallHost(transportHost_.get());
  AppKey key;
  m_bFlatToolbars = key.GetDword("FlatToolbars", 1) != 0;
  kv::bars::RegisterBarResources();
  for (std::size_t row = 0; row < std::size(kBars); ++row) {
    const BarRow& def = kBars[row];
    std::unique_ptr<CFlatBar> bar = def.make();
    const UINT id = kFirstBarId + static_cast<UINT>(row);
    if (!bar->CreateEx(this, TBSTYLE_FLAT, WS_CHILD | CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM | CBRS_FLYBY, CRect(0, 0, 0, 0), id)) {
      return -1;
    }
    bar->SetFlat(m_bFlatToolbars);
    if (def.loaded && !bar->LoadToolBar(def.resource)) return -1;
    PruneToolBar(*bar);
    bar->SetWindowText(Str(def.title).GetString());
    bar->EnableDocking(def.anySide ? CBRS_ALIGN_ANY : (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM));
    if (row == 1) nowBar_ = static_cast<CToolBarNow*>(bar.get());
    bars_.push_back(std::move(bar));
  }
  transportBar_ = std::make_unique<CTransportBar>();
  if (!transportBar_->Create(this, 0, kTransportBarId)) return -1;
  transportBar_->EnableDocking(0);
  EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(bars_[0].get(), AFX_IDW_DOCKBAR_TOP);
  for (std::size_t row = 1; row < bars_.size(); ++row) DockControlBarLeftOf(bars_[row].get(), bars_[row - 1].get());
  for (std::size_t row = 0; row < bars_.size(); ++row) ShowControlBar(bars_[row].get(), kBars[row].visible ? TRUE : FALSE, TRUE);
  FloatControlBar(transportBar_.get(), CPoint(100, 100), CBRS_ALIGN_TOP);
  ShowControlBar(transportBar_.get(), FALSE, TRUE);
  // The workspace bar exists before the saved state loads, so that its record is not taken
  // for one of a vanished bar.
  if (!CreateWorkspaceBar()) return -1;
  CKorvantaApp* app = GetKorvantaApp();
  if (app == nullptr || !app->m_bRestoreDefaultToolBars) LoadBarState(kBarStateName);
  ApplyToolTipStyle();
  SetTimer(1, 500, nullptr);
  m_bTimer = TRUE;
  ::DragAcceptFiles(m_hWnd, TRUE);
  quarterFrameMsg_ = ::RegisterWindowMessageA("KorvantaQuarterFrameNotify");
  SetQuarterFrameNotify(m_hWnd, quarterFrameMsg_);
  return 0;
}

void CMainFrame::ApplyToolTipStyle() {
  kv::CWaitCursorScope wait;
  const bool on = COurToolTipCtrl::GetToolTipsEnabled() != FALSE;
  const auto apply = [on](CWnd* window) {
    auto* bar = dynamic_cast<CControlBar*>(window);
    if (bar == nullptr) return;
    const DWORD style = bar->GetBarStyle();
    bar->SetBarStyle(on ? style | CBRS_TOOLTIPS : style & ~CBRS_TOOLTIPS);
  };
  const std::function<void(HWND)> walk = [&](HWND parent) {
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      apply(CWnd::FromHandlePermanent(child));
      walk(child);
    }
  };
  walk(m_hWnd);
  // A floating bar lives in a small frame of its own, outside the frame's windows.
  for (CControlBar* bar : GetControlBars()) apply(bar);
}

void CMainFrame::OnQuarterFrameNotify(int rateCode) {
  // Not over an open dialog, a modal wait or a running transport.
  if (::GetLastActivePopup(m_hWnd) != m_hWnd || IsModalWait() || CTransport::IsRunning() || g_bPlaying) return;
  // The project that holds the hardware hears the time code, whichever window is active.
  CSeq* seq = kv::transport::Port().GetActiveSeq();
  CKorvantaApp* app = GetKorvantaApp();
  if (seq == nullptr || app == nullptr) return;
  if (seq->GetClock() != CSeq::kClockSmpte) {
    if (app->m_nSmpteSwitchMode == 0) {
      if (AfxMessageBox(Str(17076).GetString(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        // Not asked again in this run.
        app->m_nSmpteSwitchMode = 2;
        return;
      }
    } else if (app->m_nSmpteSwitchMode != 1) {
      return;
    }
    seq->SetClock(CSeq::kClockSmpte);
  } else if (app->m_nSmpteSwitchMode == 3) {
    return;
  }
  if (rateCode >= 0 && rateCode <= 3 && seq->GetTempoMap()->GetSmpteFormat() != rateCode) seq->GetTempoMap()->SetSmpteFormat(rateCode);
  if (!TransportFlags().m_bMtcPlayPending) {
    PostMessage(WM_COMMAND, 33652, 0);
    TransportFlags().m_bMtcPlayPending = TRUE;
  }
}

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (kv::transportcmd::RouteFrameCommand(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  for (const BarCommand& c : kBarCommands) {
    if (c.id != nID) continue;
    CControlBar* bar = GetBar(c.row);
    if (bar == nullptr) break;
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) ToggleControlBar(bar);
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      auto* ui = static_cast<CCmdUI*>(pExtra);
      ui->SetCheck(bar->IsVisible() ? 1 : 0);
      ui->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == 32968 && transportBar_ != nullptr) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) ToggleControlBar(transportBar_.get());
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->SetCheck(transportBar_->IsVisible() ? 1 : 0);
      return TRUE;
    }
  }
  if (nID == kWorkspaceBarId) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) ToggleWorkspaceBar();
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      auto* ui = static_cast<CCmdUI*>(pExtra);
      ui->Enable(GetActiveDocument() != nullptr);
      ui->SetCheck(workspace_ != nullptr && workspace_->IsVisible() ? 1 : 0);
      return TRUE;
    }
  }
  for (const FadeCommand& f : kFadeCommands) {
    if (f.id != nID) continue;
    CKorvantaApp* app = GetKorvantaApp();
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr && app != nullptr) {
        if (f.fadeOut != 0) app->m_nFadeOut = f.fadeOut;
        if (f.fadeIn != 0) app->m_nFadeIn = f.fadeIn;
        if (f.xfadeOut != 0) app->m_nXFadeOut = f.xfadeOut;
        if (f.xfadeIn != 0) app->m_nXFadeIn = f.xfadeIn;
      }
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == 32984 && nCode == CN_COMMAND) {
    // The maker's site: "Korvanta URL" of the machine's application key, else the built-in one.
    if (pHandlerInfo == nullptr) {
      OpenWebAddress(KorvantaWebAddress(Str(17129).GetString()));
    }
    return TRUE;
  }
  for (const WebCommand& w : kWebCommands) {
    if (w.id != nID || nCode != CN_COMMAND) continue;
    // The links report nothing when they fail.
    if (pHandlerInfo == nullptr) OpenWebAddress(Str(w.stringId).GetString());
    return TRUE;
  }
  if (nID == ID_APP_EXIT_CMD) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) PostMessage(WM_CLOSE);
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == kCmdInstruments) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) CAssignInstrumentsDlg::Show(0, 0, nullptr);
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == 33419) {
    // "EZ Recording: &Start...": the U-8's start page.
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) {
        CKorvantaApp* app = GetKorvantaApp();
        RunEzrStart(this, app != nullptr ? app->GetRecentFiles() : std::vector<std::string>{});
      }
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == 33421 || nID == 33422) {
    // The U-8's hardware mixer and effect window: the control object's own windows.
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) {
        if (nID == 33421) OpenU8Mixer(); else OpenU8EffectWindow();
      }
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == CCleanAudioDiskDlg::kCommandId) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) CCleanAudioDiskDlg(this).DoModal();
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == CScriptDialog::kCommandId) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) {
        // Scripts play and stop as the transport's buttons do.
        CKorvantaAppAutomation::Hooks hooks;
        hooks.play = [this] { SendMessage(WM_COMMAND, 32797, 0); };
        hooks.stop = [this] { SendMessage(WM_COMMAND, 32799, 0); };
        CKorvantaAppAutomation app(hooks);
        RunScriptDialog(&app, this);
      }
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == kv::report::kCommandId) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) kv::report::RunProblemReport(dynamic_cast<CKorvantaDoc*>(GetActiveDocument()), this);
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == kCmdGlobalOptions || nID == kCmdAudioOptions) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) RunOptionsCommand(nID);
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == kCmdAudioHardware || nID == kCmdMidiDevices || nID == kCmdIniFile) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) {
        if (nID == kCmdMidiDevices) {
          CMidiPortsDlg(this).DoModal();
        } else if (nID == kCmdIniFile) {
          CIniFilesDlg(this).DoModal();
        } else {
          CAudioHardwareDlg(this).DoModal();
        }
      }
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == kCmdQuickStart) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr && GetKorvantaApp() != nullptr) GetKorvantaApp()->ShowQuickStart(true);
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == kCmdToolBars) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr) RunToolBarDialog();
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
      return TRUE;
    }
  }
  if (nID == kCmdScreenColors) {
    if (nCode == CN_COMMAND) {
      if (pHandlerInfo == nullptr && !g_bPlaying) CScreenColorsDlg(this).DoModal();
      return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
      static_cast<CCmdUI*>(pExtra)->Enable(!g_bPlaying);
      return TRUE;
    }
  }
  if (nID == CKorvantaApp::kCmdOnScreenKeyboard && nCode == CN_COMMAND) {
    // No on-screen keyboard program is installed with this system.
    if (pHandlerInfo == nullptr && GetKorvantaApp() != nullptr) GetKorvantaApp()->ShowWarningId(17109, 0);
    return TRUE;
  }
  return CCJMDIFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMainFrame::RunOptionsCommand(UINT id) {
  if (id == kCmdAudioOptions) {
    kv::settings::InstallAudioOptionsHost({[this] { SuspendEngines(kReleaseAudio); }, [this] { ResumeEngines(kReleaseAudio); }});
    if (ShowAudioOptions(-1) == 0) {
      for (CKorvantaDoc* doc : CKorvantaDoc::GetDocuments()) doc->NotifyViews(nullptr, 26, LONG{-1});
    }
    return;
  }
  kv::settings::GlobalOptionsHost host;
  host.statusBarShown = [this] { return m_wndStatusBar.m_hWnd != nullptr && m_wndStatusBar.IsWindowVisible(); };
  host.showStatusBar = [this](bool show) {
    if (m_wndStatusBar.m_hWnd != nullptr) ShowControlBar(&m_wndStatusBar, show ? TRUE : FALSE, FALSE);
  };
  host.postToTrackRulers = [](UINT command) {
    std::set<CTrackViewFrame*> frames;
    for (CKorvantaDoc* doc : CKorvantaDoc::GetDocuments()) {
      for (CView* view : doc->GetViews()) {
        auto* frame = dynamic_cast<CTrackViewFrame*>(view->GetParentFrame());
        if (frame == nullptr || !frames.insert(frame).second) continue;
        if (CXTimeRulerView* ruler = frame->GetTimeRuler()) ruler->PostMessage(WM_COMMAND, command, 0);
      }
    }
  };
  host.refreshToolTips = [this] { ApplyToolTipStyle(); };
  host.appValue = [](const char* name, int* value) { return GetKorvantaApp() != nullptr && GetKorvantaApp()->GetOptionValue(name, value); };
  host.applyValue = [](const char* name, int value) {
    if (GetKorvantaApp() != nullptr) GetKorvantaApp()->SetOptionValue(name, value);
  };
  kv::settings::InstallGlobalOptionsHost(std::move(host));
  ShowGlobalOptions(-1);
}

void CMainFrame::SetStatusText(LPCSTR format, ...) {
  if (m_wndStatusBar.m_hWnd == nullptr) return;
  char buffer[256] = {};
  if (format == nullptr) {
    std::snprintf(buffer, sizeof buffer, "%s", "Korvanta");
  } else {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
  }
  m_wndStatusBar.SetPaneText(0, buffer);
  m_wndStatusBar.UpdateWindow();
}

BOOL CMainFrame::IsModalWait() { return g_modalWait ? TRUE : FALSE; }

void CMainFrame::EnterModalWait() {
  if (g_modalWait) return;
  g_modalWait = true;
  g_modalWaitEnding = false;
  m_wndStatusBar.SetFocus();
  ShowModalWaitPrompt("");
  m_wndStatusBar.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  BeginModalState();
}

void CMainFrame::ShowModalWaitPrompt(LPCSTR argument) {
  if (!g_modalWait) return;
  SetStatusText(Str(17215).GetString(), argument != nullptr ? argument : "");
}

BOOL CMainFrame::PollModalWaitCancel() {
  if (!g_modalWait) return FALSE;
  // The program is asked to end: the long operation stops as by Escape.
  if (kv::ui::ModalLoopsEnd()) return TRUE;
  MSG msg;
  while (!g_modalWaitEnding && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The loop must still see it, once the wait is over.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      g_modalWaitEnding = true;
      break;
    }
    // Escape from any window of the program: the focus need not be on the status bar (a window
    // manager gives it to the window it chooses); Enter and Space only there, as elsewhere they
    // are the window's own.
    if (msg.message == WM_KEYDOWN &&
        (msg.wParam == VK_ESCAPE ||
         (msg.hwnd == m_wndStatusBar.m_hWnd && (msg.wParam == VK_RETURN || msg.wParam == VK_SPACE)))) {
      return TRUE;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  return g_modalWaitEnding ? TRUE : FALSE;
}

void CMainFrame::LeaveModalWait() {
  if (!g_modalWait) return;
  g_modalWait = false;
  while (GetModalStackCount() > 0) EndModalState();
  SetFocus();
  m_wndStatusBar.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  SetStatusText(nullptr);
}

void CMainFrame::EnterHardwareRelease(UINT bits) {
  if ((m_nReleaseBits & bits) != 0) return;
  m_nReleaseBits |= bits;
  if ((bits & kReleaseMidi) != 0) {
    KVList<CMidiOutDev*>* list = GetMidiOutDevList();
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
      CMidiOutDev* dev = list->GetAt(i);
      if (dev == nullptr || !dev->IsOpen()) continue;
      dev->Close();
      releasedOutputs_.push_back(dev);
    }
  }
  if ((bits & kReleaseAudio) != 0) {
    // A connected graph lets its devices go; the idle reconnection builds it again once the
    // release ends.
    const ActiveAudio active = ActiveAudioOf(this);
    if (active.graph && !active.graph->IsDisconnected()) {
      active.doc->NotifyViews(nullptr, 28, static_cast<LONG>(0));
      active.graph->Invalidate();
      active.doc->NotifyViews(nullptr, 29, static_cast<LONG>(0));
    }
  }
}

LRESULT CMainFrame::OnPowerBroadcast(WPARAM event) {
  const bool busy = g_bPlaying || g_bRecording;
  switch (event) {
    case PBT_APMQUERYSUSPEND:
      return busy ? BROADCAST_QUERY_DENY : TRUE;
    case PBT_APMSUSPEND:
      if (busy) return BROADCAST_QUERY_DENY;
      EnterHardwareRelease(kReleaseAudio | kReleaseMidi);
      return TRUE;
    case PBT_APMRESUMECRITICAL:
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMEAUTOMATIC: {
      CKorvantaApp* app = GetKorvantaApp();
      const bool releaseForOthers = app != nullptr && app->m_bReleaseWaveForOtherApps;
      LeaveHardwareRelease(m_bAppActive || !releaseForOthers ? (kReleaseAudio | kReleaseMidi) : kReleaseMidi);
      return TRUE;
    }
    default:
      return TRUE;
  }
}

BOOL CMainFrame::ReconnectAudioAtIdle() {
  const ActiveAudio active = ActiveAudioOf(this);
  const BOOL released = (m_nReleaseBits & kReleaseAudio) != 0 ? TRUE : FALSE;
  if (!kv::transportcmd::ReconnectAudioGraph(active.doc, active.graph.Get(), active.audio, released)) return FALSE;
  if (m_wndStatusBar.m_hWnd != nullptr) m_wndStatusBar.Invalidate(TRUE);
  return TRUE;
}

void CMainFrame::LeaveHardwareRelease(UINT bits) {
  const UINT leaving = m_nReleaseBits & bits;
  m_nReleaseBits &= ~bits;
  if ((leaving & kReleaseMidi) != 0) {
    // Only devices still in the list take their ports again.
    KVList<CMidiOutDev*>* list = GetMidiOutDevList();
    for (CMidiOutDev* dev : releasedOutputs_) {
      int index = 0;
      if (list != nullptr && list->Find(dev, index)) dev->Open();
    }
    releasedOutputs_.clear();
  }
}

void CMainFrame::ToggleControlBar(CControlBar* bar) {
  if (bar == nullptr) return;
  const BOOL show = bar->IsVisible() ? FALSE : TRUE;
  ShowControlBar(bar, show, FALSE);
  if (!show) return;
  CRect frame, rect;
  GetWindowRect(&frame);
  bar->GetWindowRect(&rect);
  frame.DeflateRect(5, 5);
  CRect both;
  if (!both.IntersectRect(&frame, &rect)) FloatControlBar(bar, frame.CenterPoint(), CBRS_ALIGN_TOP);
}

void CMainFrame::DockControlBarLeftOf(CControlBar* bar, CControlBar* neighbour) {
  RecalcLayout(TRUE);
  CRect rect;
  neighbour->GetWindowRect(&rect);
  const CSize size = bar->CalcFixedLayout(FALSE, TRUE);
  const DWORD style = neighbour->GetBarStyle();
  UINT dockId = AFX_IDW_DOCKBAR_TOP;
  if (style & CBRS_ALIGN_BOTTOM) dockId = AFX_IDW_DOCKBAR_BOTTOM;
  else if ((style & CBRS_ALIGN_LEFT) && !(style & CBRS_ALIGN_TOP)) dockId = AFX_IDW_DOCKBAR_LEFT;
  else if ((style & CBRS_ALIGN_RIGHT) && !(style & CBRS_ALIGN_TOP)) dockId = AFX_IDW_DOCKBAR_RIGHT;
  CRect frame;
  GetWindowRect(&frame);
  if (rect.right + size.cx >= frame.right) {
    const int height = rect.Height();
    rect.OffsetRect(-rect.left + frame.left, height + 1);
  } else {
    rect.OffsetRect(1, 0);
  }
  DockControlBar(bar, dockId, &rect);
}

void CMainFrame::LoadBarState(LPCSTR name) {
  const std::string base = AppRegistryKeyPath() + "\\" + name;
  HKEY app = nullptr;
  LONG count = 0;
  {
    CRegKeyBase summary((base + "-Summary").c_str(), FALSE, HKEY_CURRENT_USER);
    if (summary.IsOpen()) count = static_cast<LONG>(summary.GetDword("Bars", 0));
  }
  count = std::clamp<LONG>(count, 0, 256);
  std::vector<LONG> kept;
  for (LONG i = 0; i < count; ++i) {
    CRegKeyBase key((base + "-Bar" + std::to_string(i)).c_str(), FALSE, HKEY_CURRENT_USER);
    if (!key.IsOpen()) continue;
    const DWORD missing = 0xFFFFFFFFu;
    const DWORD id = key.GetDword("BarID", missing);
    CControlBar* bar = id != missing ? GetControlBar(id) : nullptr;
    if (bar != nullptr && !bar->IsDockBar()) kept.push_back(i);
  }
  if (static_cast<LONG>(kept.size()) != count &&
      ::RegOpenKeyExA(HKEY_CURRENT_USER, AppRegistryKeyPath().c_str(), 0, KEY_ALL_ACCESS, &app) == ERROR_SUCCESS) {
    // Move the records of existing bars down over the gaps, then drop the tail.
    for (std::size_t j = 0; j < kept.size(); ++j) {
      const LONG from = kept[j];
      if (from == static_cast<LONG>(j)) continue;
      const std::string to = std::string(name) + "-Bar" + std::to_string(j);
      RegDeleteKeyTree(app, to.c_str());
      HKEY src = nullptr, dst = nullptr;
      const std::string fromName = std::string(name) + "-Bar" + std::to_string(from);
      if (::RegOpenKeyExA(app, fromName.c_str(), 0, KEY_ALL_ACCESS, &src) == ERROR_SUCCESS &&
          ::RegCreateKeyExA(app, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dst, nullptr) == ERROR_SUCCESS) {
        RegCopyKeyTree(src, dst);
      }
      if (src != nullptr) ::RegCloseKey(src);
      if (dst != nullptr) ::RegCloseKey(dst);
    }
    for (LONG i = static_cast<LONG>(kept.size()); i < count; ++i) {
      RegDeleteKeyTree(app, (std::string(name) + "-Bar" + std::to_string(i)).c_str());
    }
    ::RegCloseKey(app);
    CRegKeyBase summary((base + "-Summary").c_str(), TRUE, HKEY_CURRENT_USER);
    summary.SetDword("Bars", static_cast<DWORD>(kept.size()));
  }
  CCJMDIFrameWnd::LoadBarState(name);
}

// The explorer frame in the workspace bar: its view data are the project's "LEV_TESMAR" bytes,
// and its visibility is the bar's.
class CWorkspaceExplorer final : public ILoopExplorerState, public IExplorerHost {
 public:
  CWorkspaceExplorer(CMainFrame* main, CExplorerViewFloatingFrame* frame) : main_(main), frame_(frame), hwnd_(frame->GetSafeHwnd()) {}

  CExplorerViewFrame* Frame() const {
    return ::IsWindow(hwnd_) && CWnd::FromHandlePermanent(hwnd_) == frame_ ? static_cast<CExplorerViewFrame*>(frame_) : nullptr;
  }
  void ReadState(const BYTE* data, std::uint32_t size) override {
    CExplorerViewFrame* frame = Frame();
    if (frame == nullptr || data == nullptr) return;
    CMemFile file(const_cast<BYTE*>(data), size);
    try {
      frame->RestoreViewData(&file, &CLSID_ExplorerView, size, FALSE);
    } catch (const CException&) {
      // A damaged record leaves the explorer as it was.
    }
  }
  std::vector<BYTE> WriteState() override {
    CExplorerViewFrame* frame = Frame();
    if (frame == nullptr) return {};
    CMemFile file(1024);
    if (!frame->SaveViewData(&file, FALSE)) return {};
    const auto size = static_cast<std::size_t>(file.GetLength());
    BYTE* bytes = file.Detach();
    std::vector<BYTE> state(bytes, bytes + size);
    std::free(bytes);
    return state;
  }
  BOOL IsHostVisible() override {
    CControlBar* bar = main_->GetWorkspaceBar();
    return bar != nullptr && bar->IsVisible() ? TRUE : FALSE;
  }
  void ShowHost(BOOL visible) override { main_->ShowWorkspaceBar(visible); }

 private:
  CMainFrame* main_;
  CExplorerViewFloatingFrame* frame_;
  HWND hwnd_;
};

CExplorerViewFrame* CMainFrame::GetLoopExplorerFrame() const {
  return workspaceExplorer_ != nullptr ? workspaceExplorer_->Frame() : nullptr;
}

BOOL CMainFrame::CreateWorkspaceBar() {
  AppKey key("Workspace");
  const int height = static_cast<int>(key.GetDword("Height", 200));
  const int visible = static_cast<int>(key.GetDword("Visible", 1));
  workspace_ = std::make_unique<CDockingWindow>();
  if (!workspace_->Create(this, 0, CRect(0, 0, 200, height), kWorkspaceBarId)) return FALSE;
  workspace_->SetWindowText(Str(17376).GetString());
  workspace_->m_sizeHorz = CSize(200, height);
  workspace_->m_sizeVert = CSize(200, height);
  workspace_->EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(workspace_.get(), AFX_IDW_DOCKBAR_LEFT);
  ShowControlBar(workspace_.get(), visible > 0 ? TRUE : FALSE, TRUE);
  // The explorer frame comes from the project template, without a project.
  if (CExplorerViewFloatingFrame* explorer = CreateWorkspaceExplorer(CKorvantaDocTemplate::Get())) {
    workspaceExplorer_ = std::make_unique<CWorkspaceExplorer>(this, explorer);
    explorer->SetHost(workspaceExplorer_.get());
    workspace_->AddPage(explorer, Str(17376).GetString(), 0);
    SetLoopExplorer(workspaceExplorer_.get());
    CKorvantaDoc::SetHintRelay([this](CKorvantaDoc* doc, int hint, const kv::hint::Payload& payload) { RelayHint(doc, hint, payload); });
  }
  return TRUE;
}

void CMainFrame::ToggleWorkspaceBar() {
  if (workspace_ == nullptr) return;
  AppKey key("Workspace");
  if (workspace_->IsVisible()) {
    CRect r;
    workspace_->GetWindowRect(&r);
    key.SetDword("Height", static_cast<DWORD>(std::max(200, r.Height())));
  }
  ShowControlBar(workspace_.get(), workspace_->IsVisible() ? FALSE : TRUE, FALSE);
  key.SetDword("Visible", workspace_->IsVisible() ? 1 : 0);
}

void CMainFrame::ShowWorkspaceBar(BOOL visible) {
  if (workspace_ == nullptr) return;
  if ((workspace_->IsVisible() ? TRUE : FALSE) != (visible ? TRUE : FALSE)) ToggleWorkspaceBar();
}

void CMainFrame::RelayHint(CKorvantaDoc* doc, int hint, const kv::hint::Payload& payload) {
  if (hint != kv::explorer::kHintImportingDroppedAudio || doc == nullptr || static_cast<CBaseDocument*>(doc) != GetActiveBaseDocument()) return;
  CExplorerViewFrame* part = GetLoopExplorerFrame();
  CExplorerView* view = part != nullptr ? part->GetExplorerView() : nullptr;
  if (view == nullptr) return;
  CHintObject object(hint, payload);
  view->OnUpdate(nullptr, hint, &object);
}

void CMainFrame::LoadExplorerState(CKorvantaDoc* doc) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CSeqBag* bag = nullptr;
  if (explorer_ == nullptr || seq == nullptr || !seq->m_bags.Find(kExplorerData, &bag) || bag == nullptr) return;
  explorer_->ReadState(bag->GetData(), bag->GetSize());
}

void CMainFrame::SaveExplorerState(CKorvantaDoc* doc) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  if (explorer_ == nullptr || seq == nullptr) return;
  seq->m_bags.Remove(kExplorerData, 1);
  const std::vector<BYTE> state = explorer_->WriteState();
  if (state.empty()) return;
  CSeqBag* bag = CSeqBag::Create();
  if (bag == nullptr) return;
  bag->SetName(kExplorerData);
  if (!bag->SetData(state.data(), static_cast<std::uint32_t>(state.size())) || !seq->m_bags.Add(bag)) CSeqBag::Destroy(bag);
}

void CMainFrame::UpdateNowDisplays(long now, CSeq* seq) {
  if (transportBar_ != nullptr && transportBar_->IsVisible()) transportBar_->UpdateNow(now, seq);
  if (nowBar_ != nullptr && nowBar_->IsVisible()) nowBar_->UpdateNow(now, seq);
}

void CMainFrame::ToggleFlatToolBars() {
  m_bFlatToolbars = !m_bFlatToolbars;
  for (auto& bar : bars_) static_cast<CFlatBar*>(bar.get())->SetFlat(m_bFlatToolbars);
  RecalcLayout();
}

void CMainFrame::RunToolBarDialog() {
  CToolbarDlg dlg(this);
  for (int i = 0; i < CToolbarDlg::kBoxes; ++i) {
    const UINT command = CToolbarDlg::kBoxTable[i].command;
    const CControlBar* bar = command == 32968 ? transportBar_.get() : nullptr;
    for (const BarCommand& c : kBarCommands) {
      if (c.id == command) bar = GetBar(c.row);
    }
    dlg.m_checks[i] = command == 0 ? (m_bFlatToolbars ? 1 : 0) : (bar != nullptr && bar->IsVisible() ? 1 : 0);
  }
  dlg.DoModal();
}

BOOL CMainFrame::RestorePlacement() {
  WINDOWPLACEMENT wp{};
  AppKey key;
  if (key.GetBinary("Main Window", &wp, sizeof wp) == sizeof wp) {
    wp.length = sizeof wp;
    SetWindowPlacement(&wp);
    if (!IsWindowVisible()) ShowWindow(SW_SHOW);
    return TRUE;
  }
  ShowWindow(SW_SHOWMAXIMIZED);
  return FALSE;
}

extern char** environ;

namespace {
std::function<bool(const std::string&)>& WebOpener() {
  static std::function<bool(const std::string&)> opener;
  return opener;
}

// xdg-open with the address as its one argument; a thread of its own reaps it.
}  // namespace

HMENU CMainFrame::LoadBarMenu(HMENU* popup) const {
  HMENU menu = ::LoadMenuA(nullptr, MAKEINTRESOURCEA(kBarMenuId));
  *popup = menu != nullptr ? ::GetSubMenu(menu, 0) : nullptr;
  if (*popup != nullptr) PruneMenu(*popup);
  return menu;
}

BOOL CMainFrame::IsBarMenuTarget(HWND hwnd) const {
  if (hwnd == nullptr) return FALSE;
  if (hwnd == m_hWnd) return TRUE;
  // Inside the MDI area the children have their own menus.
  if (m_hWndMDIClient != nullptr && (hwnd == m_hWndMDIClient || ::IsChild(m_hWndMDIClient, hwnd))) return FALSE;
  for (HWND h = hwnd; h != nullptr && h != m_hWnd; h = ::GetParent(h)) {
    if (dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(h)) != nullptr) return TRUE;
  }
  return FALSE;
}

BOOL CMainFrame::IsWebAddress(const std::string& address) { return ::IsWebAddress(address) ? TRUE : FALSE; }

BOOL CMainFrame::OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address)) return FALSE;
  if (WebOpener()) return WebOpener()(address) ? TRUE : FALSE;
  return ::OpenWebAddress(address) ? TRUE : FALSE;
}

void CMainFrame::SetWebOpenerForTesting(std::function<bool(const std::string&)> opener) { WebOpener() = std::move(opener); }

BOOL CMainFrame::IsDroppableProject(const char* path) {
  if (path == nullptr) return FALSE;
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  if (dot == nullptr || (slash != nullptr && dot < slash)) return FALSE;
  for (const char* ext : {".KVP", ".KVB", ".KVW", ".MID", ".MFF", ".KVN"}) {
    if (strcasecmp(dot, ext) == 0) return TRUE;
  }
  return FALSE;
}

void CMainFrame::OnClose() {
  if (g_modalWait) {
    // Inside the wait, which runs in one of this window's handlers: the wait ends first.
    g_modalWaitEnding = true;
    PostMessage(WM_CLOSE);
    return;
  }
  if (g_bPlaying) {
    ::MessageBeep(0);
    return;
  }
  if (m_bTimer) {
    KillTimer(1);
    m_bTimer = FALSE;
  }
  if (m_bPlayTimer) {
    KillTimer(kPlayTimerId);
    m_bPlayTimer = FALSE;
  }
  if (!IsIconic()) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (GetWindowPlacement(&wp)) {
      AppKey key;
      key.SetBinary("Main Window", &wp, sizeof wp);
      key.SetDword("FlatToolbars", m_bFlatToolbars ? 1 : 0);
    }
    CKorvantaApp* app = GetKorvantaApp();
    if (app == nullptr || !app->m_bRestoreDefaultToolBars) SaveBarState(kBarStateName);
  }
  ::DragAcceptFiles(m_hWnd, FALSE);
  CCJMDIFrameWnd::OnClose();
}

void CMainFrame::SyncPlayTimer() {
  if (m_hWnd == nullptr) return;
  if (g_bPlaying && !m_bPlayTimer) {
    CKorvantaApp* app = GetKorvantaApp();
    const int interval = app != nullptr ? std::max(10, app->m_nNewTimeUpdateDeltaMs) : 40;
    m_bPlayTimer = SetTimer(kPlayTimerId, static_cast<UINT>(interval), nullptr) != 0;
  } else if (!g_bPlaying && m_bPlayTimer) {
    KillTimer(kPlayTimerId);
    m_bPlayTimer = FALSE;
  }
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (id == kPlayTimerId) {
    SyncPlayTimer();
    if (g_bPlaying && GetKorvantaApp() != nullptr) GetKorvantaApp()->RefreshNowTime();
    // While playing the loop does not spin: the transport's idle work and the time server's
    // callbacks run here.
    if (g_bPlaying) {
      OnTransportIdle(::GetTickCount());
      GetCallbackTimers().OnIdle();
    }
    return;
  }
  if (id == 1) SyncPlayTimer();
  OnHardwareTimerEvent(static_cast<UINT>(id));
  CKorvantaDoc::CheckAutosave(static_cast<UINT>(id));
  CCJMDIFrameWnd::OnTimer(id);
}

void CMainFrame::OnActivateApp(BOOL active, DWORD threadId) {
  CCJMDIFrameWnd::OnActivateApp(active, threadId);
  if (g_modalWait) {
    if (active) {
      m_wndStatusBar.SetFocus();
      BeginModalState();
    } else {
      while (GetModalStackCount() > 0) EndModalState();
    }
  }
  m_bAppActive = active;
  CKorvantaApp* app = GetKorvantaApp();
  if (app != nullptr && app->m_bReleaseWaveForOtherApps && !g_bPlaying && !g_bRecording && !g_modalWait) {
    if (active) LeaveHardwareRelease(kReleaseAudio);
    else EnterHardwareRelease(kReleaseAudio);
  }
}

void CMainFrame::OnInitMenu(CMenu* menu) {
  CCJMDIFrameWnd::OnInitMenu(menu);
  if (menu != nullptr && GetKorvantaApp() != nullptr) GetKorvantaApp()->UpdateRecentFileMenu(menu->GetSafeHmenu());
  if (menu != nullptr) PruneMenu(menu->GetSafeHmenu());
}

void CMainFrame::OnUpdateFrameTitle(BOOL addToTitle) {
  CCJMDIFrameWnd::OnUpdateFrameTitle(addToTitle);
  if (m_hWnd == nullptr) return;
  HMENU want = m_hMenuDefault;
  if (GetActiveDocument() != nullptr) {
    if (projectMenu_ == nullptr) projectMenu_ = ::LoadMenuA(nullptr, MAKEINTRESOURCEA(CKorvantaDocTemplate::kResourceId));
    if (projectMenu_ != nullptr) want = projectMenu_;
  }
  if (want != nullptr && ::GetMenu(m_hWnd) != want) {
    ::SetMenu(m_hWnd, want);
    ::DrawMenuBar(m_hWnd);
  }
}

UINT CMainFrame::EndRequestMessage() {
  static const UINT message = ::RegisterWindowMessageA("KorvantaEndRequest");
  return message;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY && projectMenu_ != nullptr) {
    // The frame's own menu goes with the frame; the project's is ours.
    if (::GetMenu(m_hWnd) == projectMenu_) ::SetMenu(m_hWnd, m_hMenuDefault);
    ::DestroyMenu(projectMenu_);
    projectMenu_ = nullptr;
  }
  if (quarterFrameMsg_ != 0 && message == quarterFrameMsg_) {
    OnQuarterFrameNotify(static_cast<int>(wParam));
    return 0;
  }
  if (message == WM_POWERBROADCAST) return OnPowerBroadcast(wParam);
  // A copy offers the sequence clipboard's formats; each is written when another program asks.
  if (message == WM_RENDERFORMAT) {
    CSeqClipboard::Get().RenderFormat(static_cast<UINT>(wParam));
    return 0;
  }
  if (message == WM_RENDERALLFORMATS) {
    CSeqClipboard::Get().RenderAllFormats();
    return 0;
  }
  if (message == WM_ENTERIDLE) {
    // A dialog or a menu waits for input: the time keeps moving while playing. One round per
    // idle start; the play timer carries it on.
    if (g_bPlaying && GetKorvantaApp() != nullptr) {
      GetKorvantaApp()->RefreshNowTime();
      OnTransportIdle(::GetTickCount());
    }
    return 0;
  }
  if (message == EndRequestMessage()) {
    if (CKorvantaApp* app = GetKorvantaApp()) app->EndOnRequest();
    return 0;
  }
  if (message == kMsgShowFileInfo) {
    auto* doc = reinterpret_cast<CDocument*>(wParam);
    const std::vector<CDocument*>& open = CKorvantaDocTemplate::Get()->GetDocuments();
    if (std::find(open.begin(), open.end(), doc) != open.end()) {
      if (auto* project = dynamic_cast<CKorvantaDoc*>(doc)) CAppView::OpenView(project, kCmdFileInfo, TRUE);
    }
    return 0;
  }
  if (message == kMsgOpenPath) {
    // The sender gave up the text: it is ours to free.
    std::unique_ptr<std::string> path = TakeOpenPath(lParam);
    if (path != nullptr && !path->empty() && GetKorvantaApp() != nullptr) GetKorvantaApp()->OpenAnyDocumentFile(path->c_str());
    return 0;
  }
  if (message == WM_NCDESTROY) {
    // The main window gone ends the program's loop.
    CKorvantaApp* app = GetKorvantaApp();
    const bool main = app != nullptr && app->m_pMainWnd == this;
    const bool running = main && app->IsRunning();
    if (main) {
      app->m_pMainWnd = nullptr;
      app->m_hMainWnd = nullptr;
    }
    const LRESULT result = CCJMDIFrameWnd::WindowProc(message, wParam, lParam);
    if (running) ::PostQuitMessage(0);
    return result;
  }
  if (message == WM_CONTEXTMENU) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The deepest window under the point decides.
    HWND target = reinterpret_cast<HWND>(wParam);
    if (HWND under = ::WindowFromPoint(pt); under != nullptr && (under == m_hWnd || ::IsChild(m_hWnd, under))) target = under;
    if (!IsBarMenuTarget(target)) return CCJMDIFrameWnd::WindowProc(message, wParam, lParam);
    HMENU popup = nullptr;
    HMENU menu = LoadBarMenu(&popup);
    if (popup != nullptr) ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr);
    if (menu != nullptr) ::DestroyMenu(menu);
    return 0;
  }
  if (message == WM_DROPFILES) {
    HDROP drop = reinterpret_cast<HDROP>(wParam);
    const UINT count = ::DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    std::vector<std::string> files;
    for (UINT i = 0; i < count; ++i) {
      const UINT length = ::DragQueryFileA(drop, i, nullptr, 0);
      std::string path(length + 1, '\0');
      ::DragQueryFileA(drop, i, path.data(), length + 1);
      path.resize(length);
      if (IsDroppableProject(path.c_str())) files.push_back(path);
    }
    ::DragFinish(drop);
    for (const std::string& path : files) {
      if (GetKorvantaApp() != nullptr) GetKorvantaApp()->OpenDocumentFile(path.c_str());
    }
    return 0;
  }
  return CCJMDIFrameWnd::WindowProc(message, wParam, lParam);
}

void CMainFrame::GetMessageString(UINT id, CString& message) const {
  if (id >= CEnvelopeManager::kFirstMenuId && id <= CEnvelopeManager::kLastMenuId) {
    auto* doc = dynamic_cast<CKorvantaDoc*>(const_cast<CMainFrame*>(this)->GetActiveDocument());
    CEnvelopeManager* manager = doc != nullptr ? doc->GetEnvelopeManager() : nullptr;
    message = manager != nullptr ? manager->GetMenuPrompt(id).c_str() : "";
    return;
  }
  CCJMDIFrameWnd::GetMessageString(id, message);
}
