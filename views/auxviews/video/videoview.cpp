#include "views/auxviews/video/videoview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/properties/timeprops.h"
#include "app/shell/hwswitch.h"
#include "app/shell/transportflags.h"
#include "audio/engine/videoplayer.h"
#include "audio/mix/video/videoclip.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "platform/com/comobject.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/menuapi.h"
#include "views/auxviews/video/videoimport.h"
#include "views/auxviews/video/videoprops.h"

namespace {

using namespace kv::video;

// The sizing template of the time band: five digits of measure, two of beat, three of tick.
constexpr char kBandTemplate[] = "10000:99:000";
constexpr int kHintNowMoved = 13;
// The time font dialog: screen fonts that exist, with effects (the colour), sizes 18 to 96 points.
constexpr DWORD kTimeFontFlags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_NOVECTORFONTS |
                                 CF_LIMITSIZE | CF_FORCEFONTEXIST;
constexpr DWORD kFontScriptsOnly = 0x00000400;
constexpr WORD kScreenFontType = 0x2000;
constexpr int kTimeFontMin = 18, kTimeFontMax = 96;
// A face name is at most a few dozen characters; a longer one is a damaged record.
constexpr std::uint32_t kMaxFaceBytes = 256;

template <class I>
void Drop(I*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

bool Failed(HRESULT hr, HRESULT* first) {
  if (FAILED(hr) && SUCCEEDED(*first)) *first = hr;
  return FAILED(hr);
}

}  // namespace

IMPLEMENT_DYNCREATE(CVideoView, CView)
BEGIN_MESSAGE_MAP(CVideoView, CView)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_MESSAGE(CVideoView::kMsgGraphEvents, OnGraphEvents)
ON_MESSAGE(CVideoPlayer::kMsgReleaseVideoWindow, OnReleaseVideoWindow)
END_MESSAGE_MAP()

CVideoView::CVideoView() {
  m_nTimeFormat = kv::app::Settings().displayTimeMBT ? kMeasureBeatTick : kSmpte;
  if (CBaseApp* app = GetBaseApp()) m_nFrameSkipDelta = app->GetIniInt("FrameSkipDelta", 5, "Video View");
}

CVideoView::~CVideoView() { DetachVideoWindow(); }

CKorvantaDoc* CVideoView::GetProject() { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

CAudDocument* CVideoView::GetAudio() {
  CKorvantaDoc* doc = GetProject();
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  return seq != nullptr ? seq->m_pAudDoc : nullptr;
}

CVideoClipTrack* CVideoView::GetTrack() {
  CAudDocument* audio = GetAudio();
  return audio != nullptr ? dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(audio)) : nullptr;
}

// ---- title ---------------------------------------------------------------------------------------

BOOL CVideoView::MakeTitle(CString& title) {
  CVideoClipTrack* track = GetTrack();
  if (track == nullptr) return FALSE;
  const CVideoClip* active = track->GetClip(track->GetActiveClip());
  const auto clip = TitleClipOf(track->GetClipCount(FALSE), active != nullptr ? active->GetClipFileName() : nullptr);
  if (!clip) return FALSE;
  CKorvantaDoc* doc = GetProject();
  title = VideoTitle(doc != nullptr ? doc->GetTitle().GetString() : "", *clip).c_str();
  return TRUE;
}

void CVideoView::SetFrameTitle() {
  CString title;
  CWnd* frame = GetParentFrame();
  if (frame != nullptr && frame->GetSafeHwnd() != nullptr && MakeTitle(title)) frame->SetWindowText(title);
}

// ---- the renderer's window -----------------------------------------------------------------------

HRESULT CVideoView::AttachVideoWindow(CAudDocument* audio) {
  SetFrameTitle();
  HRESULT hr = DetachVideoWindow();
  if (FAILED(hr)) return hr;
  IVideoWindow* window = nullptr;
  IBasicVideo* basic = nullptr;
  hr = TheVideoPlayer().GetVideoWindowInterface(audio, &window, &basic, nullptr);
  if (FAILED(hr) || window == nullptr || basic == nullptr) {
    Drop(window);
    Drop(basic);
    return E_NOINTERFACE;
  }
  IMediaEventEx* events = nullptr;
  if (FAILED(TheVideoPlayer().GetMediaEventInterface(audio, &events)) || events == nullptr) {
    Drop(window);
    Drop(basic);
    return E_NOINTERFACE;
  }
  m_pVideoWindow = window;
  m_pBasicVideo = basic;
  m_pMediaEvents = events;
  if (GetSafeHwnd() == nullptr) return E_POINTER;
  const auto self = reinterpret_cast<OAHWND>(GetSafeHwnd());
  HRESULT first = S_OK;
  if (Failed(m_pMediaEvents->SetNotifyWindow(self, static_cast<long>(kMsgGraphEvents), 0), &first) ||
      Failed(m_pVideoWindow->put_Owner(self), &first) || Failed(m_pVideoWindow->put_MessageDrain(self), &first) ||
      Failed(m_pVideoWindow->put_WindowStyle(static_cast<long>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)), &first)) {
    return first;
  }
  m_bAttached = TRUE;
  long w = 0, h = 0;
  m_pBasicVideo->GetVideoSize(&w, &h);
  if (w != m_nLastVideoWidth || h != m_nLastVideoHeight) {
    m_nLastVideoWidth = w;
    m_nLastVideoHeight = h;
    RecalcLayout();
  }
  m_bLayoutDirty = TRUE;
  PositionBelowBand();
  return S_OK;
}

HRESULT CVideoView::DetachVideoWindow() {
  if (GetSafeHwnd() != nullptr) SetFrameTitle();
  HRESULT first = S_OK;
  if (m_pVideoWindow != nullptr) {
    if (Failed(m_pVideoWindow->put_Visible(OAFALSE), &first) || Failed(m_pVideoWindow->put_Owner(0), &first) ||
        Failed(m_pVideoWindow->put_WindowStyle(static_cast<long>(WS_CLIPCHILDREN)), &first)) {
      return first;
    }
    Drop(m_pVideoWindow);
  }
  Drop(m_pBasicVideo);
  if (m_pMediaEvents != nullptr) {
    if (Failed(m_pMediaEvents->SetNotifyWindow(0, static_cast<long>(kMsgGraphEvents), 0), &first)) return first;
    Drop(m_pMediaEvents);
  }
  m_bAttached = FALSE;
  return S_OK;
}

LRESULT CVideoView::OnReleaseVideoWindow(WPARAM, LPARAM) { return SUCCEEDED(DetachVideoWindow()) ? TRUE : FALSE; }

LRESULT CVideoView::OnGraphEvents(WPARAM, LPARAM) {
  if (m_pMediaEvents == nullptr) return 1;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (m_pMediaEvents != nullptr && SUCCEEDED(m_pMediaEvents->GetEvent(&code, &p1, &p2, 0))) {
    m_pMediaEvents->FreeEventParams(code, p1, p2);
    if (code == EC_FULLSCREEN_LOST) {
      if (m_nSizeMode == kFullScreen) LeaveFullScreen();
      break;
    }
    if (code == EC_REPAINT) {
      CAudDocument* audio = GetAudio();
      if (TheVideoPlayer().IsUsingCutList(audio) && TheVideoPlayer().IsPaused(audio)) Follow();
      break;
    }
  }
  return 1;
}

// ---- layout --------------------------------------------------------------------------------------

void CVideoView::RecalcLayout() {
  SIZE text{0, 0};
  if (m_nTimeFormat != kNoTime) {
    CWnd* main = AfxGetMainWnd();
    CClientDC dc(main != nullptr ? main : this);
    CFont* old = m_font.GetSafeHandle() != nullptr ? dc.SelectObject(&m_font) : nullptr;
    GetTextExtentPoint32A(dc.GetSafeHdc(), kBandTemplate, static_cast<int>(std::strlen(kBandTemplate)), &text);
    if (old != nullptr) dc.SelectObject(old);
  }
  long pw = 0, ph = 0;
  if (m_bAttached && m_pVideoWindow != nullptr) {
    m_pVideoWindow->get_Width(&pw);
    m_pVideoWindow->get_Height(&ph);
  }
  const int width = std::max<int>(static_cast<int>(pw), text.cx) + 3 * GetSystemMetrics(SM_CXFRAME);
  const int height = static_cast<int>(ph) + text.cy + 3 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
  m_nTimeTextWidth = text.cx;
  m_nBandHeight = text.cy;
  CFrameWnd* frame = GetParentFrame();
  if (frame != nullptr && frame->GetSafeHwnd() != nullptr && !frame->IsZoomed()) {
    frame->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (GetSafeHwnd() != nullptr) {
    Invalidate(FALSE);
  }
  m_bLayoutDirty = TRUE;
  PositionBelowBand();
  InvalidateBand(FALSE);
}

void CVideoView::PositionBelowBand() {
  if (GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  PositionVideo(0, m_nBandHeight, client.Width(), client.Height() - m_nBandHeight);
}

void CVideoView::PositionVideo(long left, long top, long width, long height) {
  if (!m_bAttached || !m_bLayoutDirty || m_pVideoWindow == nullptr) return;
  long vw = 0, vh = 0;
  if (m_pBasicVideo != nullptr) m_pBasicVideo->GetVideoSize(&vw, &vh);
  const auto size = PictureSize(m_nSizeMode, width, height, vw, vh);
  if (size) {
    m_pVideoWindow->put_Width(size->width);
    m_pVideoWindow->put_Height(size->height);
    long aw = 0, ah = 0;
    m_pVideoWindow->get_Width(&aw);
    m_pVideoWindow->get_Height(&ah);
    const POINT at = CentrePicture(left, top, std::max(0L, width), std::max(0L, height), aw, ah);
    m_pVideoWindow->SetWindowPosition(at.x, at.y, aw, ah);
    m_pVideoWindow->put_Visible(OATRUE);
  }
  m_bLayoutDirty = FALSE;
}

void CVideoView::SetSizeMode(int mode) {
  if (mode == kFullScreen) {
    FullScreen();
    return;
  }
  if (mode < kOriginal || mode > kWholeMultiple) mode = kOriginal;
  m_nModeBeforeFullScreen = mode;
  m_nSizeMode = mode;
  if (m_bAttached && m_pVideoWindow != nullptr) m_pVideoWindow->put_FullScreenMode(OAFALSE);
  m_bLayoutDirty = TRUE;
  PositionBelowBand();
}

void CVideoView::FullScreen() {
  if (!m_bAttached || m_pVideoWindow == nullptr) return;
  CAudDocument* audio = GetAudio();
  IFullScreenVideo* full = nullptr;
  if (SUCCEEDED(TheVideoPlayer().GetVideoWindowInterface(audio, nullptr, nullptr, &full)) && full != nullptr) {
    if (FAILED(full->SetMonitor(1))) full->SetMonitor(0);
    full->SetMessageDrain(GetSafeHwnd());
    CString title;
    if (MakeTitle(title)) full->SetCaption(title.GetString());
    full->Release();
  }
  m_nSizeMode = kFullScreen;
  if (TheVideoPlayer().IsStopped(audio)) TheVideoPlayer().Pause(audio);
  long l = 0, t = 0, w = 0, h = 0;
  m_pVideoWindow->GetWindowPosition(&l, &t, &w, &h);
  m_pVideoWindow->SetWindowPosition(l, t, w, h);
  m_pVideoWindow->put_FullScreenMode(OATRUE);
}

void CVideoView::LeaveFullScreen() {
  if (m_nModeBeforeFullScreen == kFullScreen) m_nModeBeforeFullScreen = kOriginal;
  SetSizeMode(m_nModeBeforeFullScreen);
}

// ---- time read-out -------------------------------------------------------------------------------

LOGFONTA CVideoView::TimeLogFont() const {
  LOGFONTA lf{};
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  lf.lfHeight = -MulDiv(m_nFontSize, display != nullptr ? GetDeviceCaps(display, LOGPIXELSY) : 96, 72);
  if (display != nullptr) DeleteDC(display);
  lf.lfWeight = 900;
  lf.lfCharSet = static_cast<BYTE>(kv::app::Settings().charset);
  std::strncpy(lf.lfFaceName, m_face.c_str(), sizeof lf.lfFaceName - 1);
  return lf;
}

void CVideoView::CreateTimeFont() {
  m_font.DeleteObject();
  auto make = [&] {
    LOGFONTA lf = TimeLogFont();
    return m_font.CreateFontIndirect(&lf);
  };
  if (!make()) {
    m_nFontSize = 8;
    m_face = "MS Sans Serif";
    make();
  }
}

void CVideoView::ChooseTimeFont() {
  LOGFONTA lf = TimeLogFont();
  const DWORD flags = kTimeFontFlags | (kv::app::Settings().IsJapanese() ? 0 : kFontScriptsOnly);
  CFontDialog dialog(&lf, flags, nullptr, this);
  dialog.m_cf.nFontType = kScreenFontType;
  dialog.m_cf.nSizeMin = kTimeFontMin;
  dialog.m_cf.nSizeMax = kTimeFontMax;
  dialog.m_cf.iPointSize = m_nFontSize * 10;
  dialog.m_cf.rgbColors = m_textColour;
  if (dialog.DoModal() != IDOK) return;
  m_face = dialog.GetFaceName().GetString();
  m_nFontSize = dialog.GetSize() / 10;
  m_textColour = dialog.GetColor();
  CreateTimeFont();
  RecalcLayout();
  InvalidateBand(TRUE);
}

void CVideoView::InvalidateBand(BOOL erase) {
  if (GetSafeHwnd() == nullptr || m_nBandHeight <= 0) return;
  CRect client;
  GetClientRect(&client);
  client.bottom = client.top + m_nBandHeight;
  InvalidateRect(&client, erase);
}

void CVideoView::DrawTimeNow(TIME now, CAudDocument* audio) {
  if (m_nTimeFormat == kNoTime || GetSafeHwnd() == nullptr) return;
  CClientDC dc(this);
  DrawTime(&dc, now, audio);
}

void CVideoView::DrawTime(CDC* dc, TIME now, CAudDocument* audio) {
  if (m_bMinimised || m_nBandHeight <= 0) return;
  CKorvantaDoc* doc = GetProject();
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CString text;
  if (m_nTimeFormat == kMeasureBeatTick) {
    const TIME lo = 0, hi = kMaxTick;
    CPropMBT(&now, &lo, &hi).Format(text, seq);
  } else if (m_nTimeFormat == kSmpte) {
    CPropHMSF(now, 0, kMaxTick).Format(text, seq);
  } else if (m_nTimeFormat == kFrameNumber) {
    CVideoClipTrack* track = GetTrack();
    CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
    const LONGLONG length = track != nullptr ? track->GetDuration(FALSE) : 0;
    LONGLONG frame = 0;
    if (length > 0 && map != nullptr) {
      const LONGLONG t = map->TicksToRefTime(now);
      if (t > length) {
        frame = t * track->GetFrameCount(FALSE) / length;
      } else {
        TheVideoPlayer().GetVideoPosition(audio, &frame, &TIME_FORMAT_FRAME);
      }
    }
    text.Format("%ld", static_cast<long>(frame));
  }
  CRect client;
  GetClientRect(&client);
  CRect band(0, 0, client.Width(), m_nBandHeight);
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(dc, std::max(1, band.Width()), std::max(1, band.Height()));
  CBitmap* oldBitmap = memory.SelectObject(&bitmap);
  const COLORREF back = m_nBackground == 1 ? RGB(255, 255, 255) : RGB(0, 0, 0);
  memory.FillSolidRect(&band, back);
  if (!text.IsEmpty()) {
    CFont* oldFont = m_font.GetSafeHandle() != nullptr ? memory.SelectObject(&m_font) : nullptr;
    memory.SetTextColor(m_textColour);
    memory.SetBkColor(back);
    const CSize extent = memory.GetTextExtent(text.GetString(), text.GetLength());
    memory.ExtTextOut((band.Width() - extent.cx) / 2, 0, ETO_OPAQUE, &band, text.GetString(), text.GetLength(), nullptr);
    if (oldFont != nullptr) memory.SelectObject(oldFont);
    dc->BitBlt(0, 0, band.Width(), band.Height(), &memory, 0, 0, SRCCOPY);
  }
  memory.SelectObject(oldBitmap);
}

// ---- following the now time and stepping ---------------------------------------------------------

void CVideoView::Follow() {
  CAudDocument* audio = GetAudio();
  CKorvantaDoc* doc = GetProject();
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (audio == nullptr || map == nullptr) return;
  TheVideoPlayer().Stop(audio);
  TheVideoPlayer().SetVideoPosition(audio, map->TicksToSamples(seq->GetNow(), static_cast<int>(seq->GetSampleRate())),
                                    &TIME_FORMAT_SAMPLE);
  TheVideoPlayer().RefreshWindow(audio);
}

void CVideoView::ShowFrameAt(TIME ticks) {
  CVideoClipTrack* track = GetTrack();
  CKorvantaDoc* doc = GetProject();
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (track == nullptr || track->GetClipCount(TRUE) == 0 || map == nullptr) return;
  CAudDocument* audio = GetAudio();
  TheVideoPlayer().SetVideoPosition(audio, map->TicksToSamples(ticks, static_cast<int>(seq->GetSampleRate())),
                                    &TIME_FORMAT_SAMPLE);
  TheVideoPlayer().RefreshWindow(audio);
  m_scrubTime = ticks;
  DrawTimeNow(ticks, audio);
}

void CVideoView::Refresh(BOOL erase) {
  m_scrubTime.reset();
  CVideoClipTrack* track = GetTrack();
  if (track != nullptr && track->GetClipCount(TRUE) > 0 && GetSafeHwnd() != nullptr) {
    AttachVideoWindow(GetAudio());
    Follow();
  }
  if (GetSafeHwnd() != nullptr) Invalidate(erase);
}

BOOL CVideoView::CanStep() {
  return !TheVideoPlayer().IsPlaying(GetAudio()) && !TheVideoPlayer().IsScrubbing() ? TRUE : FALSE;
}

BOOL CVideoView::StepFrames(long n) {
  CVideoClipTrack* track = GetTrack();
  CKorvantaDoc* doc = GetProject();
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (track == nullptr || track->GetClipCount(TRUE) == 0 || map == nullptr || !CanStep()) return FALSE;
  CAudDocument* audio = GetAudio();
  const LONGLONG t = map->TicksToRefTime(seq->GetNow());
  LONGLONG position = 0;
  if (t <= track->GetDuration(FALSE)) TheVideoPlayer().GetVideoPosition(audio, &position, &TIME_FORMAT_MEDIA_TIME);
  const auto target = StepTarget(t, track->GetDuration(FALSE), track->GetFrameCount(FALSE), position, n);
  if (!target) return FALSE;
  TheVideoPlayer().Stop(audio);
  TheVideoPlayer().SetVideoPosition(audio, *target, &TIME_FORMAT_MEDIA_TIME);
  TheVideoPlayer().RefreshWindow(audio);
  m_bFollowNow = FALSE;
  TIME ticks = 0;
  map->RefTimeToTicks(&ticks, *target);
  seq->SetNow(ticks);
  return TRUE;
}

// ---- the view's messages -------------------------------------------------------------------------

int CVideoView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  ModifyStyle(0, WS_CLIPCHILDREN);
  return 0;
}

void CVideoView::OnInitialUpdate() {
  if (m_face.empty()) {
    m_face = "Arial";
    m_nFontSize = 30;
    m_textColour = RGB(255, 0, 0);
  }
  CKorvantaDoc* doc = GetProject();
  if (!g_bPlaying && doc != nullptr) SetActiveHardwareDoc(doc);
  CAudDocument* audio = GetAudio();
  CVideoClipTrack* track = GetTrack();
  if (track != nullptr && track->GetClipCount(TRUE) != 0) {
    AttachVideoWindow(audio);
    if (!TheVideoPlayer().IsPlaying(audio)) Follow();
  }
  CreateTimeFont();
  RecalcLayout();
  if (m_pVideoWindow != nullptr) m_pVideoWindow->put_Visible(OAFALSE);
  m_bLayoutDirty = TRUE;
  CView::OnInitialUpdate();
}

void CVideoView::OnDraw(CDC* dc) {
  CKorvantaDoc* doc = GetProject();
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  // While a scrub shows its frames, the read-out tells their time.
  const bool scrub = m_scrubTime.has_value() && TheVideoPlayer().IsScrubbing();
  if (m_nTimeFormat != kNoTime && seq != nullptr) DrawTime(dc, scrub ? *m_scrubTime : seq->GetNow(), GetAudio());
  PositionBelowBand();
}

void CVideoView::OnUpdate(CView*, LPARAM hint, CObject*) {
  if (hint == 2 || hint == 3 || hint == 15) {
    InvalidateBand(FALSE);
  } else if (hint == kHintNowMoved) {
    if (!m_bMinimised) InvalidateBand(FALSE);
    CAudDocument* audio = GetAudio();
    // While a scrub moves the video, its tool shows the frames (a follow would stop the video).
    if (m_bFollowNow && !g_bPlaying && !TheVideoPlayer().IsPlaying(audio) && !TheVideoPlayer().IsScrubbing()) Follow();
    m_bFollowNow = TRUE;
  }
}

void CVideoView::OnDestroy() {
  m_font.DeleteObject();
  DetachVideoWindow();
  CView::OnDestroy();
}

void CVideoView::OnSize(UINT type, int cx, int cy) {
  m_bLayoutDirty = TRUE;
  m_bMinimised = type == SIZE_MINIMIZED ? TRUE : FALSE;
  CView::OnSize(type, cx, cy);
}

void CVideoView::EraseBackground(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, m_nBackground == 1 ? RGB(255, 255, 255) : RGB(0, 0, 0));
}

BOOL CVideoView::OnEraseBkgnd(CDC* dc) {
  EraseBackground(dc);
  Invalidate(FALSE);
  return TRUE;
}

void CVideoView::SetBackground(int background) {
  m_nBackground = background == 1 ? 1 : 0;
  if (GetSafeHwnd() == nullptr) return;
  CClientDC dc(this);
  EraseBackground(&dc);
  Invalidate(FALSE);
}

void CVideoView::SetTimeFormat(int format) {
  const int before = m_nTimeFormat;
  m_nTimeFormat = std::clamp(format, 0, 3);
  if (m_nTimeFormat == kNoTime || before == kNoTime) {
    RecalcLayout();
  } else {
    InvalidateBand(FALSE);
  }
}

void CVideoView::OnLButtonDown(UINT flags, CPoint point) {
  if (m_nSizeMode == kFullScreen) {
    // One monitor: a click in full screen is always on the picture's monitor.
    LeaveFullScreen();
  } else if (m_nTimeFormat != kNoTime && point.y >= 0 && point.y < m_nBandHeight) {
    m_nTimeFormat = m_nTimeFormat % 3 + 1;
    InvalidateBand(TRUE);
  }
  CView::OnLButtonDown(flags, point);
}

void CVideoView::OnRButtonDown(UINT, CPoint point) {
  if (m_nSizeMode == kFullScreen) LeaveFullScreen();
  ClientToScreen(&point);
  ShowContextMenu(point);
}

void CVideoView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const long r = std::max<long>(1, static_cast<long>(repeat));
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  if (key == VK_ESCAPE) {
    if (m_nSizeMode == kFullScreen) LeaveFullScreen();
  } else if (key == VK_RIGHT || key == VK_ADD) {
    StepFrames(ctrl ? r * m_nFrameSkipDelta : r);
  } else if (key == VK_LEFT || key == VK_SUBTRACT) {
    StepFrames(ctrl ? -r * m_nFrameSkipDelta : -r);
  }
  CView::OnKeyDown(key, repeat, flags);
}

void CVideoView::OnChar(UINT ch, UINT repeat, UINT flags) {
  const long r = std::max<long>(1, static_cast<long>(repeat));
  if (ch == ']') StepFrames(r * m_nFrameSkipDelta);
  if (ch == '[') StepFrames(-r * m_nFrameSkipDelta);
  CView::OnChar(ch, repeat, flags);
}

void CVideoView::ShowContextMenu(CPoint point) {
  CVideoClipTrack* track = GetTrack();
  CAudDocument* audio = GetAudio();
  const bool clips = track != nullptr && track->GetClipCount(TRUE) != 0;
  const bool full = m_nSizeMode == kFullScreen;
  HMENU menu = CreatePopupMenu();
  HMENU fit = CreatePopupMenu(), time = CreatePopupMenu(), colour = CreatePopupMenu();
  auto item = [](HMENU m, UINT id, const char* text, bool enabled, bool checked) {
    AppendMenuA(m, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED) | (checked ? MF_CHECKED : MF_UNCHECKED), id, text);
  };
  const BOOL animate = TheVideoPlayer().GetAnimate(audio);
  item(menu, kAnimate, "&Animieren", !g_bPlaying, animate != FALSE);
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  const bool videoPlays = TheVideoPlayer().IsPlaying(audio) != FALSE;
  item(menu, kInsert, "&Einfügen...", !g_bPlaying && !full, false);
  item(menu, kDelete, "&Löschen", clips && !videoPlays && !full, false);
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  item(fit, kFit, "&An Fenster anpassen", true, m_nSizeMode == kFit);
  item(fit, kProportions, "&Proportionen erhalten", true, m_nSizeMode == kKeepProportions);
  item(fit, kMultiple, "&Um ein ganzes Vielfaches vergrößern", true, m_nSizeMode == kWholeMultiple);
  item(fit, kFullScreen, "&Vollbild", m_bAttached != FALSE, full);
  item(fit, kOriginal, "&Originalgröße", true, m_nSizeMode == kOriginal);
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(fit), "An&passen");
  item(time, kSmpte, "&SMPTE", !full, m_nTimeFormat == kSmpte);
  item(time, kMbt, "&T:S:T", !full, m_nTimeFormat == kMeasureBeatTick);
  item(time, kFrames, "&Frames", !full, m_nTimeFormat == kFrameNumber);
  item(time, kNoTime, "&Keine", !full, m_nTimeFormat == kNoTime);
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(time), "&Zeitanzeigeformat");
  item(menu, kFont, "S&chriftart...", !full, false);
  item(colour, kBlack, "&Schwarz", !full, m_nBackground == 0);
  item(colour, kWhite, "&Weiß", !full, m_nBackground == 1);
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(colour), "&Hintergrundfarbe");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  item(menu, kProperties, "&Video-Eigenschaften...", clips && !videoPlays && !full, false);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, point.x, point.y, 0, GetSafeHwnd(), nullptr);
  DestroyMenu(menu);
}

BOOL CVideoView::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = static_cast<UINT>(wParam & 0xFFFF);
  switch (id) {
    case kAnimate: {
      CAudDocument* audio = GetAudio();
      TheVideoPlayer().SetAnimate(audio, TheVideoPlayer().GetAnimate(audio) ? FALSE : TRUE);
      return TRUE;
    }
    case kInsert:
      if (ImportVideoFile(GetProject(), 0)) GetProject()->NotifyViews(this, 14, -1);
      return TRUE;
    case kDelete: {
      CVideoClipTrack* track = GetTrack();
      if (track != nullptr && track->GetActiveClip() >= 0) RemoveVideoClipUndoable(GetProject(), nullptr, track->GetActiveClip());
      return TRUE;
    }
    case kProperties:
      if (ShowVideoProperties()) GetProject()->NotifyViews(this, 14, -1);
      return TRUE;
    case kFit: SetSizeMode(kv::video::kFit); return TRUE;
    case kProportions: SetSizeMode(kKeepProportions); return TRUE;
    case kMultiple: SetSizeMode(kWholeMultiple); return TRUE;
    case kOriginal: SetSizeMode(kv::video::kOriginal); return TRUE;
    case kFullScreen: FullScreen(); return TRUE;
    case kSmpte: SetTimeFormat(kv::video::kSmpte); return TRUE;
    case kMbt: SetTimeFormat(kMeasureBeatTick); return TRUE;
    case kFrames: SetTimeFormat(kFrameNumber); return TRUE;
    case kNoTime: SetTimeFormat(kv::video::kNoTime); return TRUE;
    case kFont: ChooseTimeFont(); return TRUE;
    case kBlack: SetBackground(0); return TRUE;
    case kWhite: SetBackground(1); return TRUE;
    default: return CView::OnCommand(wParam, lParam);
  }
}

BOOL CVideoView::ShowVideoProperties() { return kv::video::ShowVideoClipProperties(GetProject(), this, &m_nLastPropertyPage); }

// ---- the saved record ----------------------------------------------------------------------------

ViewData CVideoView::GetViewData() {
  ViewData data;
  data.placement.length = sizeof(WINDOWPLACEMENT);
  if (CFrameWnd* frame = GetParentFrame(); frame != nullptr && frame->GetSafeHwnd() != nullptr) {
    frame->GetWindowPlacement(&data.placement);
  }
  data.placement.length = sizeof(WINDOWPLACEMENT);
  data.timeFormat = m_nTimeFormat;
  data.sizeMode = m_nSizeMode;
  data.background = m_nBackground;
  data.lastPage = m_nLastPropertyPage;
  if (m_bAttached) {
    data.videoWidth = m_nLastVideoWidth;
    data.videoHeight = m_nLastVideoHeight;
  }
  data.fontSize = m_nFontSize;
  data.textColour = m_textColour;
  data.face = m_face;
  return data;
}

BOOL CVideoView::ApplyViewData(const std::uint8_t* bytes, std::size_t size) {
  ViewData data;
  if (!ReadViewData(bytes, size, &data)) return FALSE;
  m_nTimeFormat = std::clamp<int>(data.timeFormat, 0, 3);
  m_nLastPropertyPage = data.lastPage;
  SetSizeMode(data.sizeMode);
  m_nBackground = data.background == 1 ? 1 : 0;
  if (!data.face.empty()) {
    m_face = data.face;
    m_nFontSize = data.fontSize;
    m_textColour = data.textColour;
    CreateTimeFont();
    RecalcLayout();
    InvalidateBand(TRUE);
  }
  if (CFrameWnd* frame = GetParentFrame(); frame != nullptr && frame->GetSafeHwnd() != nullptr) {
    data.placement.length = sizeof(WINDOWPLACEMENT);
    SetFramePlacement(frame, &data.placement);
  }
  if (m_pVideoWindow != nullptr) m_pVideoWindow->put_Visible(OAFALSE);
  m_bLayoutDirty = TRUE;
  return TRUE;
}

// ---- frame, factory, lookup ----------------------------------------------------------------------

namespace {

// The view in a frame's pane, whichever kind the frame is.
CVideoView* PaneView(CWnd* frame) {
  return frame != nullptr && frame->m_hWnd != nullptr ? dynamic_cast<CVideoView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST))
                                                       : nullptr;
}

BOOL SaveVideoViewData(CVideoView* view, CFile* file) {
  if (file == nullptr || view == nullptr) return FALSE;
  const std::vector<std::uint8_t> bytes = WriteViewData(view->GetViewData());
  try {
    file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
  } catch (CFileException*) {
    return FALSE;
  }
  return TRUE;
}

BOOL RestoreVideoViewData(CVideoView* view, CFile* file, DWORD size) {
  if (file == nullptr || view == nullptr || size < kViewDataFixed) return FALSE;
  // The fixed part first: its face length bounds what is read (a damaged size reads no more).
  std::vector<std::uint8_t> bytes(kViewDataFixed, 0);
  try {
    if (file->Read(bytes.data(), static_cast<UINT>(kViewDataFixed)) != kViewDataFixed) return FALSE;
    const std::uint32_t n = static_cast<std::uint32_t>(bytes[76]) | static_cast<std::uint32_t>(bytes[77]) << 8 |
                            static_cast<std::uint32_t>(bytes[78]) << 16 | static_cast<std::uint32_t>(bytes[79]) << 24;
    if (n > size - kViewDataFixed || n > kMaxFaceBytes) return FALSE;
    bytes.resize(kViewDataFixed + n, 0);
    if (n > 0 && file->Read(bytes.data() + kViewDataFixed, n) != n) return FALSE;
  } catch (CFileException*) {
    return FALSE;
  }
  return view->ApplyViewData(bytes.data(), bytes.size());
}

}  // namespace

IMPLEMENT_DYNCREATE(CVideoViewMDIFrame, CPlacementViewFrame)

CBaseAppViewFactory* CVideoViewMDIFrame::GetFactory() { return &GetVideoViewFactory(); }

CVideoView* CVideoViewMDIFrame::GetVideoView() { return PaneView(this); }

void CVideoViewMDIFrame::GetTitle(CString& title) {
  CVideoView* view = GetVideoView();
  if (view != nullptr && view->MakeTitle(title)) return;
  CPlacementViewFrame::GetTitle(title);
}

BOOL CVideoViewMDIFrame::SaveViewData(CFile* file, BOOL) { return SaveVideoViewData(GetVideoView(), file); }

BOOL CVideoViewMDIFrame::RestoreViewData(CFile* file, const GUID*, DWORD size, BOOL) {
  return RestoreVideoViewData(GetVideoView(), file, size);
}

IMPLEMENT_DYNCREATE(CVideoViewFloatingFrame, CFloatingFrame)
BEGIN_MESSAGE_MAP(CVideoViewFloatingFrame, CFloatingFrame)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CVideoViewFloatingFrame::CVideoViewFloatingFrame() : CFloatingFrame(&GetVideoViewFactory()), CAppView(ID_VIEW_VIDEO) {
  SetFrame(this);
}

CBaseAppViewFactory* CVideoViewFloatingFrame::GetFactory() { return &GetVideoViewFactory(); }

CVideoView* CVideoViewFloatingFrame::GetVideoView() { return PaneView(this); }

void CVideoViewFloatingFrame::GetTitle(CString& title) {
  CVideoView* view = GetVideoView();
  if (view != nullptr && view->MakeTitle(title)) return;
  CAppView::GetTitle(title);
}

BOOL CVideoViewFloatingFrame::SaveViewData(CFile* file, BOOL) { return SaveVideoViewData(GetVideoView(), file); }

BOOL CVideoViewFloatingFrame::RestoreViewData(CFile* file, const GUID*, DWORD size, BOOL) {
  return RestoreVideoViewData(GetVideoView(), file, size);
}

BOOL CVideoViewFloatingFrame::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
  if (!CFloatingFrame::OnCreateClient(cs, context) || context == nullptr) return FALSE;
  if (CVideoView* view = GetVideoView()) SetActiveView(view, FALSE);
  m_pDocument = dynamic_cast<CBaseDocument*>(context->m_pCurrentDoc);
  if (m_pDocument != nullptr) AttachToDocument(m_pDocument);
  return TRUE;
}

void CVideoViewFloatingFrame::OnDestroy() {
  m_bClosing = TRUE;
  if (m_pDocument != nullptr) DetachFromDocument(m_pDocument);
  m_pDocument = nullptr;
  CFloatingFrame::OnDestroy();
}

void CVideoViewFloatingFrame::OnDockRequest() {
  RECT rect{};
  GetWindowRect(&rect);
  SwitchFrame(this, &GetVideoViewFactory(), MapFrameRectToMDIClient(rect), GUID_MDIChildFrame);
}

CVideoViewFactory::CVideoViewFactory()
    : CFixedViewFactory({CLSID_VideoView, GUID_ViewCategoryB, 551, 18173, 550, TRUE, RUNTIME_CLASS(CVideoViewMDIFrame),
                         RUNTIME_CLASS(CVideoView)}) {}

const CRuntimeClass* CVideoViewFactory::GetFrameClass(const GUID* kind) {
  if (kind != nullptr && *kind == GUID_FloatingFrame) return RUNTIME_CLASS(CVideoViewFloatingFrame);
  return CFixedViewFactory::GetFrameClass(kind);
}

CVideoViewFactory& GetVideoViewFactory() {
  static CVideoViewFactory factory;
  return factory;
}

BOOL FindVideoView(CKorvantaDoc* doc, CVideoView** view) {
  if (view != nullptr) *view = nullptr;
  if (doc == nullptr) return FALSE;
  CVideoView* found = PaneView(dynamic_cast<CWnd*>(GetVideoViewFactory().LookupView(doc)));
  if (found == nullptr) return FALSE;
  if (view != nullptr) *view = found;
  return TRUE;
}
