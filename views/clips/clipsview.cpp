#include "views/clips/clipsview.h"

#include "app/selection/envelopemanager.h"

#include "views/clips/clipedits.h"
#include "views/clips/clipsgdi.h"
#include "views/clips/cliptools.h"
#include "views/trackview/scrubtool.h"
#include "views/trackview/splittool.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <cstdio>

#include "edit/commands/docautomation.h"
#include "app/controls/toolcursors.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/selection/evtsel.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "base/ui/drawhelpers.h"
#include "app/ruler/snapgrid.h"
#include "audio/base/audevent.h"
#include "audio/base/audtrack.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/loopremix.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/cursors.h"
#include "platform/ui/drawingrun.h"
#include "platform/ui/recorder.h"
#include "platform/ui/wndapi.h"
#include "app/framework/appregkey.h"
#include "views/trackview/envelopetool.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvoptionsdlg.h"
#include "views/trackview/tvstate.h"

IMPLEMENT_DYNCREATE(CClipsView, CView)
BEGIN_MESSAGE_MAP(CClipsView, CView)
ON_COMMAND(CClipsView::kIdViewOptions, OnViewOptions)
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_SETCURSOR()
ON_WM_MOUSELEAVE()
ON_WM_CREATE()
ON_MESSAGE(WM_DROPFILES, OnDropFilesMessage)
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_CONTEXTMENU()
ON_COMMAND_RANGE(33717, 33731, OnFadeCurve)
ON_COMMAND(33450, OnEnvelopeTool)
ON_COMMAND_RANGE(CEnvelopeManager::kFirstMenuId, CEnvelopeManager::kLastMenuId, OnEnvelopeMenuCommand)
ON_COMMAND(33454, OnShowVolumeEnvelope)
ON_COMMAND(CEnvelopeManager::kMidiItemId, OnCreateMidiEnvelope)
ON_UPDATE_COMMAND_UI(CEnvelopeManager::kMidiItemId, OnUpdateCreateMidiEnvelope)
ON_COMMAND(33455, OnShowPanEnvelope)
ON_COMMAND(32811, OnSplitTool)
ON_COMMAND(32812, OnScrubTool)
ON_COMMAND(32810, OnSelectTool)
ON_COMMAND(33119, OnZoomTool)
ON_UPDATE_COMMAND_UI(33450, OnUpdateToolCommand)
ON_UPDATE_COMMAND_UI(32811, OnUpdateToolCommand)
ON_UPDATE_COMMAND_UI(32812, OnUpdateToolCommand)
ON_UPDATE_COMMAND_UI(32810, OnUpdateToolCommand)
ON_UPDATE_COMMAND_UI(33119, OnUpdateToolCommand)
ON_COMMAND(33619, OnSetAnchorToNow)
ON_UPDATE_COMMAND_UI(33619, OnUpdateSetAnchorToNow)
ON_COMMAND(32789, OnClipProperties)
ON_COMMAND(32786, OnSplitClips)
ON_COMMAND(33620, OnSplitClipsAtNow)
ON_COMMAND(32852, OnCreateClips)
ON_COMMAND(33492, OnBounceToClips)
ON_COMMAND(32790, OnUnlinkClips)
ON_UPDATE_COMMAND_UI(32789, OnUpdateNeedsSelection)
ON_UPDATE_COMMAND_UI(32786, OnUpdateNeedsSelection)
ON_UPDATE_COMMAND_UI(33620, OnUpdateNeedsSelection)
ON_UPDATE_COMMAND_UI(33492, OnUpdateNeedsSelection)
ON_UPDATE_COMMAND_UI(32852, OnUpdateCreateClips)
ON_UPDATE_COMMAND_UI(32790, OnUpdateUnlinkClips)
ON_WM_KEYDOWN()
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

DWORD ClipsPaneNewToken(CClipsView* pane);
void ClipsPaneDropToken(DWORD token);

void RegisterClipsPane() {
  CTrackViewFrame::SetClipsPaneClass(RUNTIME_CLASS(CClipsView));
  // Placed clips (audio imports) crossfade with the clips they overlap.
  kv::clips::InstallCrossfadeWork();
}

namespace {

constexpr LONGLONG kUTicks = 65536;

// The audio of a clip's first audio event, or null.
const CAudEvent* FirstAudioEvent(CStream* stream) {
  for (int i = 0, n = stream->GetEventCount(); i < n; ++i) {
    CEvent* event = stream->GetEventAtUTicks(i, nullptr);
    if (event != nullptr && event->GetAudEvent() != nullptr) return event->GetAudEvent();
  }
  return nullptr;
}

// Colour table entries of the pane.
enum : int {
  kWindowBackground = 0,
  kWindowText = 1,
  kAudioClipBackground = 17,
  kMarks = 18,
  kPaneBackground = 32,
};

// ---- process-wide state: the processor source, the drag format, the shared GDI objects ----
std::function<int()>& ProcessorSource() {
  static std::function<int()> source;
  return source;
}

UINT g_dragFormat = 0;

struct SharedGdi {
  int count = 0;
  HBITMAP checker = nullptr;
  HBRUSH pattern = nullptr;
  HPEN black = nullptr;
  HPEN white = nullptr;
  HBRUSH background = nullptr;
  HPEN backgroundPen = nullptr;
  COLORREF dark = 0;
  HPEN shadow = nullptr;
  HPEN marks = nullptr;
};
SharedGdi& Gdi() {
  static SharedGdi gdi;
  return gdi;
}

}  // namespace

HBRUSH ClipsPatternBrush() { return Gdi().pattern; }
HPEN ClipsMarksPen() { return Gdi().marks; }

namespace {

void DeleteColourObjects() {
  SharedGdi& g = Gdi();
  for (HGDIOBJ* o : {reinterpret_cast<HGDIOBJ*>(&g.background), reinterpret_cast<HGDIOBJ*>(&g.backgroundPen),
                     reinterpret_cast<HGDIOBJ*>(&g.shadow), reinterpret_cast<HGDIOBJ*>(&g.marks)}) {
    if (*o != nullptr) ::DeleteObject(*o);
    *o = nullptr;
  }
}

void CreateColourObjects() {
  SharedGdi& g = Gdi();
  DeleteColourObjects();
  const COLORREF back = GetScreenColor(kPaneBackground);
  g.background = ::CreateSolidBrush(back);
  g.backgroundPen = ::CreatePen(PS_SOLID, 0, back);
  g.dark = RGB(static_cast<int>(GetRValue(back) * 0.75), static_cast<int>(GetGValue(back) * 0.75),
               static_cast<int>(GetBValue(back) * 0.75));
  g.shadow = ::CreatePen(PS_SOLID, 0, g.dark);
  g.marks = ::CreatePen(PS_SOLID, 1, GetScreenColor(kMarks));
}

void AcquireSharedGdi() {
  SharedGdi& g = Gdi();
  if (g.count++ > 0) return;
  WORD rows[8];
  for (int i = 0; i < 8; ++i) rows[i] = (i % 2 == 0) ? 0xCC : 0x33;
  g.checker = ::CreateBitmap(8, 8, 1, 1, rows);
  g.pattern = ::CreatePatternBrush(g.checker);
  g.black = ::CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
  g.white = ::CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
  CreateColourObjects();
}

void ReleaseSharedGdi() {
  SharedGdi& g = Gdi();
  if (g.count == 0 || --g.count > 0) return;
  DeleteColourObjects();
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(g.pattern), static_cast<HGDIOBJ>(g.checker), static_cast<HGDIOBJ>(g.black),
                    static_cast<HGDIOBJ>(g.white)}) {
    if (o != nullptr) ::DeleteObject(o);
  }
  g.pattern = nullptr;
  g.checker = nullptr;
  g.black = g.white = nullptr;
}

// A small outline picture for each of the pane's and its tools' cursors, registered once.
void RegisterPaneCursors() {
  static bool done = false;
  if (done) return;
  done = true;
  // The tools' own pictures first; the pane's other cursors are outlines.
  RegisterToolCursors();
  RegisterSplitToolCursor();
  const char* names[] = {"SIZEBARH", "SPINCTRL_DRAG", "MOVECLIP", "ZOOM_MAGNIFY"};
  for (int n = 0; n < static_cast<int>(std::size(names)); ++n) {
    kv::ui::CursorPicture picture;
    picture.width = picture.height = 16;
    picture.argb.assign(16 * 16, 0);
    for (int i = 0; i < 16; ++i) {
      // A cross with a mark of its own per cursor in the corner.
      picture.argb[static_cast<size_t>(8 * 16 + i)] = 0xFF000000u;
      picture.argb[static_cast<size_t>(i * 16 + 8)] = 0xFF000000u;
    }
    for (int i = 0; i <= n && i < 8; ++i) picture.argb[static_cast<size_t>(i)] = 0xFF000000u;
    picture.hotSpot = POINT{8, 8};
    kv::ui::RegisterCursorResource(names[n], std::move(picture));
  }
}

// The envelope tool's place: a tool with its id that takes nothing.
class CPlainTool final : public CMouseTool {
 public:
  CPlainTool(int id, HCURSOR cursor, CKorvantaDoc* doc, CToolView* pane) : CMouseTool(id, cursor, doc, pane) {}
};

bool PassesFilter(CStream* stream, int filter, int mode) {
  if (filter == -1 && mode == 0) return true;
  const int type = stream->GetContentType();
  if (mode == 0) return type == filter;
  if (mode == 1) return type != filter;
  return true;
}

LONG FadeCurve(CStream* stream, bool in) {
  LONG a = 1, b = 1;
  if (IClip* clip = stream->GetClipPtr()) clip->GetFadeCurves(&a, &b);
  return in ? a : b;
}

}  // namespace

// ---- the clip edit preview ----

namespace {
LONGLONG Samples(ITimeConvert* converter, LONGLONG uticks) {
  return CXTime(converter, XTimeUTicks{uticks}).GetSamples(nullptr, 0);
}
}  // namespace

void CClipEditPreview::Set(CStream* clip, const CXTime& start, const CXTime& startOffset, const CXTime& length,
                           LONG fadeIn, LONG fadeOut) {
  m_pClip = clip;
  ITimeConvert* converter = clip != nullptr ? clip->GetTimeConverter() : nullptr;
  m_start = CXTime(converter, start.GetValue());
  m_startOffset = CXTime(converter, startOffset.GetValue());
  m_length = CXTime(converter, length.GetValue());
  m_fadeIn = fadeIn;
  m_fadeOut = fadeOut;
}

void CClipEditPreview::Apply() {
  if (++m_nDepth != 1 || m_pClip == nullptr || m_pClip->IsLoopEnabled()) return;
  m_savedOffset = m_pClip->GetStartOffset();
  m_savedLength = m_pClip->GetLength();
  m_savedIn = m_savedOut = 0;
  IClip* clip = m_pClip->GetClipPtr();
  if (clip != nullptr) clip->GetFades(&m_savedIn, &m_savedOut);
  m_pClip->SetStartOffset(m_startOffset);
  m_pClip->SetLength(m_length);
  if (clip != nullptr) clip->SetFades(m_fadeIn, m_fadeOut);
}

void CClipEditPreview::Restore() {
  if (m_nDepth <= 0) return;
  if (m_nDepth-- != 1 || m_pClip == nullptr || m_pClip->IsLoopEnabled()) return;
  m_pClip->SetStartOffset(m_savedOffset);
  m_pClip->SetLength(m_savedLength);
  if (IClip* clip = m_pClip->GetClipPtr()) clip->SetFades(m_savedIn, m_savedOut);
}

CXTime CClipEditPreview::GetStart(CStream* stream) const {
  if (stream == m_pClip) return m_start;
  return stream->GetStart();
}

CXTime CClipEditPreview::GetStartOffset(CStream* stream) const {
  if (stream == m_pClip) return m_startOffset;
  return stream->GetStartOffset();
}

CXTime CClipEditPreview::GetLength(CStream* stream) const {
  if (stream == m_pClip) return m_length;
  return stream->GetLength();
}

LONGLONG CClipEditPreview::GetVisibleStart(CStream* stream) const {
  if (stream == nullptr) return 0;
  if (stream == m_pClip) return m_start.GetUTicks() + m_startOffset.GetUTicks(&m_start);
  return stream->GetOffsetStart().GetUTicks();
}

LONGLONG CClipEditPreview::GetEnd(CStream* stream) const {
  if (stream == nullptr) return 0;
  if (stream == m_pClip) {
    const LONGLONG visible = GetVisibleStart(stream);
    const CXTime from(m_start.GetConverter(), XTimeUTicks{visible});
    return visible + m_length.GetUTicks(&from);
  }
  return stream->GetEnd().GetUTicks();
}

HRESULT CClipEditPreview::GetFades(CStream* stream, LONG* fadeIn, LONG* fadeOut) const {
  *fadeIn = *fadeOut = 0;
  if (stream == nullptr) return E_FAIL;
  if (stream == m_pClip) {
    *fadeIn = m_fadeIn;
    *fadeOut = m_fadeOut;
    return 0;
  }
  IClip* clip = stream->GetClipPtr();
  if (clip == nullptr) return E_FAIL;
  const HRESULT hr = clip->GetFades(fadeIn, fadeOut);
  if (hr != S_OK) *fadeIn = *fadeOut = 0;
  return hr;
}

HRESULT CClipEditPreview::GetFadePositions(CStream* stream, LONG* fadeInEnd, LONG* fadeOutStart) const {
  *fadeInEnd = *fadeOutStart = 0;
  if (stream == nullptr) return E_FAIL;
  if (stream == m_pClip) {
    ITimeConvert* converter = stream->GetTimeConverter();
    *fadeInEnd = static_cast<LONG>(Samples(converter, GetVisibleStart(stream)) + m_fadeIn);
    *fadeOutStart = static_cast<LONG>(Samples(converter, GetEnd(stream)) - m_fadeOut);
    return 0;
  }
  IClip* clip = stream->GetClipPtr();
  return clip != nullptr ? clip->GetFadeTimes(fadeInEnd, fadeOutStart) : E_FAIL;
}

void CClipEditPreview::AutoCrossfade(LONG curveIn, LONG curveOut, CStream** right, CStream** left, CTrack* track,
                                     int side, LONG* neighbourIn, LONG* neighbourOut,
                                     const std::vector<CStream*>* ignore) {
  CStream* p = m_pClip;
  if (p == nullptr || p->GetAudioEventCount() == 0) return;
  *right = *left = nullptr;
  if (track == nullptr) track = p->GetTrack();
  if (track == nullptr) return;
  ITimeConvert* converter = p->GetTimeConverter();
  const LONGLONG pStart = Samples(converter, GetVisibleStart(p));
  const LONGLONG pEnd = Samples(converter, GetEnd(p));
  bool metAsRight = false, metAsLeft = false;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* o = streams->GetItem(i);
    if (o == p || o->GetAudioEventCount() == 0) continue;
    if (ignore != nullptr && std::find(ignore->begin(), ignore->end(), o) != ignore->end()) continue;
    const LONGLONG oStart = Samples(converter, GetVisibleStart(o));
    const LONGLONG oEnd = Samples(converter, GetEnd(o));
    CStream* l = nullptr;
    CStream* r = nullptr;
    LONGLONG lStart = 0, lEnd = 0, rStart = 0, rEnd = 0;
    if (pStart > oStart && pStart < oEnd && pEnd > oEnd) {
      l = o, r = p;
      lStart = oStart, lEnd = oEnd, rStart = pStart, rEnd = pEnd;
    } else if (oStart > pStart && oStart < pEnd && oEnd > pEnd) {
      l = p, r = o;
      lStart = pStart, lEnd = pEnd, rStart = oStart, rEnd = oEnd;
    } else {
      continue;
    }
    const bool pIsRight = r == p;
    (pIsRight ? metAsRight : metAsLeft) = true;
    if ((side == 1 && !pIsRight) || (side == 2 && pIsRight)) {
      if (metAsRight && metAsLeft) break;
      continue;
    }
    const LONG overlap = static_cast<LONG>(lEnd - rStart);
    GetFades(o, neighbourIn, neighbourOut);
    (o == l ? *left : *right) = o;
    LONG lIn = 0, lOut = 0, rIn = 0, rOut = 0;
    GetFades(l, &lIn, &lOut);
    GetFades(r, &rIn, &rOut);
    if (IClip* clip = r->GetClipPtr(); clip != nullptr && rIn == 0) {
      LONG in = 1, out = 1;
      clip->GetFadeCurves(&in, &out);
      clip->SetFadeCurves(curveIn, out);
    }
    if (IClip* clip = l->GetClipPtr(); clip != nullptr && lOut == 0) {
      LONG in = 1, out = 1;
      clip->GetFadeCurves(&in, &out);
      clip->SetFadeCurves(in, curveOut);
    }
    const LONG lLength = static_cast<LONG>(lEnd - lStart), rLength = static_cast<LONG>(rEnd - rStart);
    if (lIn + overlap > lLength) lIn = lLength - overlap;
    if (rOut + overlap > rLength) rOut = rLength - overlap;
    const LONG newLIn = lIn, newLOut = overlap, newRIn = overlap, newROut = rOut;
    if (pIsRight) {
      m_fadeIn = newRIn;
      m_fadeOut = newROut;
      if (IClip* clip = l->GetClipPtr()) clip->SetFades(newLIn, newLOut);
    } else {
      m_fadeIn = newLIn;
      m_fadeOut = newLOut;
      if (IClip* clip = r->GetClipPtr()) clip->SetFades(newRIn, newROut);
    }
    if (metAsRight && metAsLeft) break;
  }
}

// ---- construction and settings ----

void CClipsView::SetProcessorTypeSource(std::function<int()> source) { ProcessorSource() = std::move(source); }

static int ProcessorType() { return ProcessorSource() ? ProcessorSource()() : 586; }

bool CClipsView::IsFastProcessor() {
  const int type = ProcessorType();
  return type != 386 && type != 486;
}

int CClipsView::GetSharedGdiCount() { return Gdi().count; }
UINT CClipsView::GetDragFormat() { return g_dragFormat; }

CClipsView::CClipsView() {
  const bool fast = IsFastProcessor();
  CAppRegKey key("Track View", FALSE);
  auto on = [](DWORD v) { return static_cast<int>(v) > 0 ? TRUE : FALSE; };
  m_bDrawClipContents = on(key.GetDword("DrawClipContents", fast ? 1 : 0));
  m_bDrawClipNames = on(key.GetDword("DrawClipNames", 1));
  m_bAudioAsDb = on(key.GetDword("AudioAsDb", 1));
  m_nAudioViewer = static_cast<int>(key.GetDword("AudioViewer", 1));
  m_nMidiViewer = static_cast<int>(key.GetDword("MidiViewer", 4));
  // The widest row there can be: all monitors side by side.
  int screen = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  if (screen <= 0) screen = ::GetSystemMetrics(SM_CXSCREEN);
  m_waveBuffer.Allocate(screen);
  const int type = ProcessorType();
  const int scanBack = type == 386 ? 16 : (type == 486 ? 64 : 128);
  CBaseApp* app = GetBaseApp();
  m_bDrawPlayingAudio = (app != nullptr ? app->GetIniInt("DrawPlayingAudio", fast ? 1 : 0) : (fast ? 1 : 0)) > 0;
  m_nScanBack = app != nullptr ? app->GetIniInt("TrackViewScanBack", scanBack) : scanBack;
  RegisterPaneCursors();
  const char* names[6] = {"SIZEBARH", "SPINCTRL_DRAG", "DRAGMOVE", "DRAGCOPY", "MOVECLIP", "NODROP"};
  for (int i = 0; i < 6; ++i) m_cursors[i] = ::LoadCursor(nullptr, names[i]);
  if (g_dragFormat == 0) {
    char name[64];
    std::snprintf(name, sizeof name, "Korvanta 7.0 ClipsView ProcessID=%x", static_cast<unsigned>(::getpid()));
    g_dragFormat = ::RegisterClipboardFormat(name);
  }
  AcquireSharedGdi();
  m_dwDragToken = ClipsPaneNewToken(this);
}

CClipsView::~CClipsView() {
  ClipsPaneDropToken(m_dwDragToken);
  m_tools.clear();
  m_ownedTools.clear();
  ReleaseSharedGdi();
}

BOOL CClipsView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_SAVEBITS, nullptr, nullptr, nullptr);
  return CView::PreCreateWindow(cs);
}

void CClipsView::OnInitialUpdate() {
  if (CTrackViewFrame* frame = GetFrame()) {
    if (CXTimeRulerView* ruler = frame->GetTimeRuler()) m_pRuler = ruler;
  }
  if (m_tools.empty()) {
    CKorvantaDoc* doc = KorvantaDoc();
    const std::pair<int, const char*> kinds[] = {{CMouseTool::kEnvelope, nullptr}, {CMouseTool::kCrop, nullptr},
                                                 {CMouseTool::kScrub, "SCRUB"},    {CMouseTool::kFade, nullptr},
                                                 {CMouseTool::kSplit, "SCISSORS"}, {CMouseTool::kZoom, nullptr}};
    for (const auto& [id, cursor] : kinds) {
      if (id == CMouseTool::kCrop) {
        m_ownedTools.push_back(std::make_unique<CCropTool>(id, doc, this, this));
      } else if (id == CMouseTool::kFade) {
        m_ownedTools.push_back(std::make_unique<CFadeTool>(id, doc, this, this));
      } else if (id == CMouseTool::kEnvelope) {
        m_ownedTools.push_back(std::make_unique<CEnvelopeTool>(doc, this));
      } else if (id == CMouseTool::kSplit) {
        m_ownedTools.push_back(std::make_unique<CSplitTool>(this, doc));
      } else if (id == CMouseTool::kZoom) {
        m_ownedTools.push_back(std::make_unique<CZoomTool>(this, doc));
      } else if (id == CMouseTool::kScrub) {
        m_ownedTools.push_back(std::make_unique<CScrubTool>(this, doc));
      } else {
        m_ownedTools.push_back(std::make_unique<CPlainTool>(
            id, cursor != nullptr ? ::LoadCursor(nullptr, cursor) : nullptr, doc, this));
      }
      m_tools[id] = m_ownedTools.back().get();
    }
    // The default tool set: crop, fade and envelope tools on.
    for (auto& [id, tool] : m_tools)
      tool->m_bActive = id == CMouseTool::kCrop || id == CMouseTool::kFade || id == CMouseTool::kEnvelope;
  }
  CSeq* seq = Seq();
  m_tNow = seq != nullptr ? static_cast<LONGLONG>(seq->GetNow()) * kUTicks : 0;
  GetClientRect(&m_rcClient);
  const LONGLONG half = RulerTime(m_rcClient.Width()) / 2;
  m_tOrigin = std::max<LONGLONG>(0, m_tNow - half);
  CView::OnInitialUpdate();
}

int CClipsView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  if (!m_dropTarget.Register(this)) return -1;
  ::DragAcceptFiles(m_hWnd, TRUE);
  return 0;
}

void CClipsView::OnDestroy() {
  m_dropTarget.Revoke();
  CView::OnDestroy();
}

void CClipsView::ReplaceTool(std::unique_ptr<CMouseTool> tool) {
  if (tool == nullptr) return;
  const int id = tool->m_nToolId;
  CMouseTool* old = GetTool(id);
  if (old != nullptr) tool->m_bActive = old->m_bActive;
  if (m_pRulerTool == old) m_pRulerTool = nullptr;
  if (m_pCurrentTool == old) m_pCurrentTool = tool.get();
  m_tools[id] = tool.get();
  m_ownedTools.push_back(std::move(tool));
  for (auto it = m_ownedTools.begin(); it != m_ownedTools.end(); ++it) {
    if (it->get() == old) {
      m_ownedTools.erase(it);
      break;
    }
  }
}

CMouseTool* CClipsView::GetTool(int id) const {
  auto it = m_tools.find(id);
  return it != m_tools.end() ? it->second : nullptr;
}

void CClipsView::OnStreamRemoved(CStream* stream) {
  m_clipIndex.clear();
  if (stream == nullptr) return;
  // The envelope tool's gesture holds nodes of the stream's cache, so it ends before the cache goes.
  if (auto* envelope = dynamic_cast<CEnvelopeTool*>(GetTool(CMouseTool::kEnvelope)))
    envelope->OnStreamRemoved(this, stream);
  if (auto* crop = dynamic_cast<CCropTool*>(GetTool(CMouseTool::kCrop))) crop->OnStreamRemoved(stream);
  if (auto* fade = dynamic_cast<CFadeTool*>(GetTool(CMouseTool::kFade))) fade->OnStreamRemoved(stream);
  if (m_pFocusClip == stream) m_pFocusClip = nullptr;
  if (m_preview.GetClip() == stream) m_preview.Clear();
  DropShapeCache(stream);
}

bool CClipsView::IsFocusClipLive() {
  if (m_pFocusClip == nullptr) return false;
  for (const auto& [key, track] : Rows()) {
    KVArray<CStream*>* streams = track->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      if (streams->GetItem(i) == m_pFocusClip) return true;
    }
  }
  // A clip that left the project without a hint is forgotten.
  m_pFocusClip = nullptr;
  return false;
}

void CClipsView::OnUpdate(CView*, LPARAM hint, CObject* object) {
  m_clipIndex.clear();
  const auto* hintObject = dynamic_cast<const CHintObject*>(object);
  const kv::hint::Payload* payload = hintObject != nullptr ? &hintObject->GetPayload() : nullptr;
  auto whole = [this] {
    if (m_hWnd != nullptr) Invalidate(TRUE);
  };
  switch (static_cast<int>(hint)) {
    case 1: case 4: case 6: case 7: case 8: case 9: case 10: case 21: case 23: case 27: case 28: case 29:
      return;
    case kv::hint::kSelectionChanged: {
      const auto* change =
          payload != nullptr ? std::get_if<std::shared_ptr<const kv::hint::SelectionChange>>(payload) : nullptr;
      if (change == nullptr || *change == nullptr) {
        UpdateNodeSelection(0, INT_MAX);
        return whole();
      }
      for (const kv::hint::SelectionState* state : {&(*change)->oldState, &(*change)->newState}) {
        for (int key : state->tracks) {
          InvalidateSelectedRange(key, state->start, state->end);
          UpdateNodeSelection(key, key + 1);
        }
      }
      return;
    }
    case 13:
      return MoveNowLine(payload != nullptr && std::holds_alternative<LONG>(*payload) ? std::get<LONG>(*payload) : 0);
    case kv::hint::kTrackContentChanged:
    case 20: {
      m_pFocusClip = nullptr;
      const LONG key = payload != nullptr && std::holds_alternative<LONG>(*payload) ? std::get<LONG>(*payload) : -1;
      if (key == -1) return whole();
      // The parameter is a track key: the hidden track's and unknown keys repaint nothing.
      if (key == 2047 || KorvantaDoc() == nullptr) return;
      const int row = RowOfTrack(static_cast<int>(key));
      if (row < 0 || RowToTrackKey(row) != key) return;
      return InvalidateRow(row, TRUE, nullptr);
    }
    case kv::hint::kTempoChanged:
    case kv::hint::kMetersRestored:
    case kv::hint::kTracksShifted:
    case kv::hint::kTracksReordered:
    case 30:
      PurgeShapeCaches(0, false);
      return whole();
    case kv::hint::kTrackRemoved:
      return OnTrackChanged(payload != nullptr && std::holds_alternative<LONG>(*payload) ? static_cast<int>(std::get<LONG>(*payload)) : 0);
    case kv::hint::kStreamCreatedOrDestroyed:
      if (payload != nullptr) {
        if (const auto* ref = std::get_if<kv::hint::StreamRef>(payload)) OnStreamRemoved(ref->stream);
      }
      return whole();
    case 22:
      // The effects changed: the envelope tool reads its tip's parameter data again.
      if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelope)) envelope->OnUpdate(this, hint, object);
      return;
    case 24:
      CreateColourObjects();
      RecolourShapeCaches();
      return whole();
    default:
      // With every other hint the sequence's now time may have moved with the document.
      if (CSeq* seq = Seq()) m_tNow = static_cast<LONGLONG>(seq->GetNow()) * kUTicks;
      return whole();
  }
}

void CClipsView::InvalidateSelectedRange(int key, LONGLONG from, LONGLONG thru) {
  if (m_hWnd == nullptr) return;
  const int row = RowOfTrack(key);
  if (row < 0 || RowToTrackKey(row) != key) return;
  CRect r;
  GetRowRect(row, &r);
  const LONGLONG visibleEnd = m_tOrigin + RulerTime(m_rcClient.Width());
  r.left = PaneX(std::max(from, m_tOrigin)) - 1;
  r.right = PaneX(std::min(thru, visibleEnd)) + 1;
  InvalidateRect(&r, TRUE);
  // Clips reaching past the range's end are drawn whole.
  if (CTrack* track = GetTrackOfRow(row)) {
    KVArray<CStream*>* streams = track->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      CStream* s = streams->GetItem(i);
      if (m_preview.GetVisibleStart(s) >= thru) break;
      if (m_preview.GetEnd(s) >= thru) InvalidateClip(s);
    }
  }
}

void CClipsView::MoveNowLine(LONG ticks) {
  CSeq* seq = Seq();
  LONGLONG now = m_pRuler != nullptr ? m_pRuler->GetNowTime() : m_tNow;
  if (g_bPlaying != FALSE) {
    now = static_cast<LONGLONG>(ticks) * kUTicks;
  } else if (seq != nullptr) {
    now = static_cast<LONGLONG>(seq->GetNow()) * kUTicks;
  }
  const LONGLONG visibleEnd = m_tOrigin + RulerTime(m_rcClient.Width());
  auto inView = [&](LONGLONG t) { return t >= m_tOrigin && t < visibleEnd; };
  const LONGLONG last = m_tNow;
  m_tNow = now;
  if (m_hWnd == nullptr) return;
  const bool nowIn = inView(now), lastIn = inView(last);
  if (nowIn && PaneX(now) == PaneX(last) && lastIn) return;
  if (!nowIn && !lastIn) return;
  CClientDC dc(this);
  // The line inverts: drawn again at the last time it goes.
  if (lastIn) DrawNowLine(&dc, last);
  if (nowIn) DrawNowLine(&dc, now);
}

// ---- document access ----

CKorvantaDoc* CClipsView::KorvantaDoc() { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

CSeq* CClipsView::Seq() {
  auto* document = dynamic_cast<CBaseDocument*>(GetDocument());
  return document != nullptr ? document->GetSeq() : nullptr;
}

CTrkEvtSelection* CClipsView::Selection() {
  CKorvantaDoc* doc = KorvantaDoc();
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  return holder != nullptr ? holder->GetSelection() : nullptr;
}

void CClipsView::BroadcastSelectionChange() {
  if (CKorvantaDoc* doc = KorvantaDoc()) doc->NotifyViews(nullptr, kv::hint::kSelectionChanged, LONG{0});
}

std::vector<std::pair<int, CTrack*>> CClipsView::Rows() {
  std::vector<std::pair<int, CTrack*>> rows;
  if (CKorvantaDoc* doc = KorvantaDoc()) {
    for (const auto& entry : doc->GetTrackMap()) rows.emplace_back(entry.first, entry.second);
    return rows;
  }
  // A document of another kind: its sequence's ordinary tracks by key, as the track map holds them.
  if (CSeq* seq = Seq()) {
    std::map<int, CTrack*> byKey;
    auto* tracks = seq->GetChildren();
    for (int i = 0; i < tracks->GetCount(); ++i) {
      CTrack* track = tracks->GetItem(i);
      if (!track->IsHidden()) byKey[track->GetId()] = track;
    }
    rows.assign(byKey.begin(), byKey.end());
  }
  return rows;
}

int CClipsView::GetTrackCount() { return static_cast<int>(Rows().size()); }

CTrack* CClipsView::TrackOfRow(const RowList& rows, int row) {
  return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)].second : nullptr;
}

int CClipsView::KeyOfRow(const RowList& rows, int row) {
  return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)].first : -1;
}

CTrack* CClipsView::GetTrackOfRow(int row) { return TrackOfRow(Rows(), row); }

int CClipsView::RowToTrackKey(int row) { return KeyOfRow(Rows(), row); }

int CClipsView::RowOfTrack(int key) {
  const auto rows = Rows();
  if (key >= 0 && key < static_cast<int>(rows.size()) && rows[static_cast<size_t>(key)].first == key) return key;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first == key) return static_cast<int>(i);
  }
  return -1;
}

// ---- rows ----

CTrackViewFrame* CClipsView::GetFrame() {
  for (CWnd* w = GetParent(); w != nullptr; w = w->GetParent())
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(w)) return frame;
  return nullptr;
}

CTVStateManager* CClipsView::Manager() {
  CTrackViewFrame* frame = GetFrame();
  return frame != nullptr ? frame->GetStateManager() : nullptr;
}

int CClipsView::GetVerticalZoomLevel() {
  CTrackViewFrame* frame = GetFrame();
  return frame != nullptr ? frame->m_nTrackSizePos : 0;
}

int CClipsView::GetRowHeight(int row) {
  CTVStateManager* manager = Manager();
  StripState state;
  if (manager == nullptr || manager->GetState(0, row, &state) != S_OK) return kRowPastEndHeight;
  return state.shown ? state.height : 0;
}

int CClipsView::RowOrigin() {
  CTVStateManager* manager = Manager();
  if (GetFrame() == nullptr || manager == nullptr) return 0;
  StripState state;
  int row = -1, top = 0;
  if (manager->GetNthShown(0, manager->GetFirstVisible(0), &state, &row) != S_OK) return 0;
  return manager->GetTop(0, row, &top) == S_OK ? top : 0;
}

int CClipsView::RowToY(int row) {
  CTrackViewFrame* frame = GetFrame();
  CTVStateManager* manager = Manager();
  if (frame == nullptr || manager == nullptr) return row * kRowPastEndHeight;
  // The rows scroll with the track pane's strips: its top row is at y 0.
  const int origin = RowOrigin();
  const int count = manager->GetCount(0);
  if (row <= count) {
    int top = 0;
    return manager->GetTop(0, row, &top) == S_OK ? top - origin : -origin;
  }
  int bottom = 0;
  manager->GetTop(0, count, &bottom);
  return bottom + (row - count) * kRowPastEndHeight - origin;
}

int CClipsView::YToRow(int y) {
  CTrackViewFrame* frame = GetFrame();
  return frame != nullptr ? frame->YToTrackIndex(y + RowOrigin()) : y / kRowPastEndHeight;
}

BOOL CClipsView::OnScroll(UINT code, UINT position, BOOL doScroll) {
  return ScrollRequest(this, m_pRuler, code, position, doScroll);
}

BOOL CClipsView::OnScrollBy(CSize size, BOOL doScroll) {
  if (size.cy == 0 || !doScroll) return FALSE;
  if (m_hWnd != nullptr) Invalidate(FALSE);
  return TRUE;
}

int CClipsView::RowsHeight(int n) { return RowToY(n) - RowToY(0); }

int CClipsView::GetVisibleRowsBefore(int row) {
  CTVStateManager* manager = Manager();
  if (manager == nullptr) return row;
  int shown = 0;
  for (int i = 0; i < row; ++i) {
    StripState state;
    if (manager->GetState(0, i, &state) != S_OK) break;
    if (state.shown) ++shown;
  }
  return shown;
}

int CClipsView::GetShownRow(int position) {
  CTVStateManager* manager = Manager();
  int row = -1;
  if (manager == nullptr || manager->GetNthShown(0, position, nullptr, &row) != S_OK) return -1;
  return row;
}

void CClipsView::GetRowRect(int row, RECT* out) {
  CRect client(0, 0, 0, 0);
  if (m_hWnd != nullptr) GetClientRect(&client);
  const int top = RowToY(row);
  *out = CRect(0, top, client.right, top + GetRowHeight(row));
}

CTrack* CClipsView::GetTrackAt(int, int y) { return GetTrackOfRow(YToRow(y)); }

int CClipsView::TrackOfRow(int row) {
  CTVStateManager* manager = Manager();
  if (manager == nullptr || row < 0 || row >= manager->GetCount(0)) return -1;
  return RowToTrackIndex(row);
}

void CClipsView::InvalidateRow(int row, const RECT* validate) { InvalidateRow(row, FALSE, validate); }

void CClipsView::InvalidateRow(int row, BOOL rebuild, const RECT* validate) {
  // A tool inside its mouse-move call may be editing the caches.
  if (rebuild && m_nToolCalls == 0) {
    if (CTrack* track = GetTrackOfRow(row)) RebuildShapeCaches(track);
  }
  if (m_hWnd == nullptr) return;
  const int count = GetTrackCount();
  if (row == -1 || row >= count) {
    Invalidate(TRUE);
    return;
  }
  if (row < 0) return;
  CRect r, client;
  GetRowRect(row, &r);
  GetClientRect(&client);
  if (!r.IntersectRect(&r, &client)) return;
  InvalidateRect(&r, FALSE);
  if (validate != nullptr) ValidateRect(validate);
}

void CClipsView::InvalidateRange(int row, LONGLONG from, LONGLONG thru, const RECT* validate, const RECT* inflate) {
  if (m_hWnd == nullptr) return;
  CRect r;
  GetRowRect(row, &r);
  r.left = PaneX(std::max(from, m_tOrigin));
  r.right = PaneX(std::min(thru, GetRightEdgeTime()));
  if (inflate != nullptr) {
    r.left -= inflate->left;
    r.top -= inflate->top;
    r.right += inflate->right;
    r.bottom += inflate->bottom;
  }
  InvalidateRect(&r, FALSE);
  if (validate != nullptr) ValidateRect(validate);
}

// ---- conversions ----

int CClipsView::PaneX(LONGLONG t) const { return m_pRuler != nullptr ? m_pRuler->TimeToX(t - m_tOrigin) : 0; }

LONGLONG CClipsView::LatestTimeLeftOf(int x) const {
  // Pixels grow with time: a time whose pixel lies left of x holds for every earlier one. The
  // ruler's time of the pixel is rounded, so a pixel's worth earlier is tried when it misses.
  if (m_pRuler == nullptr || x - 1 > m_rcClient.right) return LLONG_MIN;
  const LONGLONG step = std::max<LONGLONG>(1, RulerTime(1));
  LONGLONG t = m_tOrigin + RulerTime(x - 1);
  for (int tries = 0; tries < 4; ++tries, t -= step) {
    if (PaneX(t) <= x - 1) return t;
  }
  return LLONG_MIN;
}
LONGLONG CClipsView::RulerTime(int x) const { return m_pRuler != nullptr ? m_pRuler->XToTime(x) : 0; }

LONGLONG CClipsView::XToSample(int x) {
  CSeq* seq = Seq();
  CXTime t(seq != nullptr ? seq->GetTimeConverter() : nullptr, XTimeUTicks{RulerTime(x) + m_tOrigin});
  return t.GetSamples(nullptr, 0);
}

int CClipsView::SampleToX(LONGLONG sample) {
  CSeq* seq = Seq();
  CXTime t(seq != nullptr ? seq->GetTimeConverter() : nullptr);
  t.SetSamples(sample, 0);
  return PaneX(t.GetUTicks());
}

double CClipsView::YToValue(int row, int y) {
  CRect r;
  GetRowRect(row, &r);
  const int top = r.top + 4, bottom = r.bottom - 4;
  // A row of 8 pixels or less has no value range.
  if (bottom <= top) return 0.0;
  y = std::clamp(y, top, bottom);
  return static_cast<double>(bottom - y) / static_cast<double>(bottom - top);
}

int CClipsView::ValueToY(int row, double value) {
  CRect r;
  GetRowRect(row, &r);
  const int top = r.top + 4, bottom = r.bottom - 4;
  if (bottom <= top) return (r.top + r.bottom) / 2;
  return bottom - static_cast<int>(static_cast<double>(bottom - top) * value + 0.5);
}

// ---- clip geometry ----

LONGLONG CClipsView::GetRightEdgeTime() {
  if (m_hWnd != nullptr) GetClientRect(&m_rcClient);
  return RulerTime(m_rcClient.right) + m_tOrigin;
}

void CClipsView::GetClipXRange(CStream* stream, int* x0, int* x1) {
  GetClipXRange(stream, GetRightEdgeTime() + RulerTime(8), x0, x1);
}

void CClipsView::GetClipXRange(CStream* stream, LONGLONG limit, int* x0, int* x1) {
  const LONGLONG start = m_preview.GetVisibleStart(stream);
  const LONGLONG end = m_preview.GetEnd(stream);
  *x0 = PaneX(start);
  if (*x0 < -1999) *x0 = -2000;
  *x1 = end > limit ? m_rcClient.Width() + 8 : PaneX(end) + 1;
}

void CClipsView::GetClipRect(int row, CStream* stream, RECT* out) {
  LONGLONG start = m_preview.GetVisibleStart(stream);
  LONGLONG end = m_preview.GetEnd(stream);
  if (!stream->GetStartOffset().IsUTicks()) {
    // Edges of clips kept in seconds fall on sample boundaries.
    ITimeConvert* converter = stream->GetTimeConverter();
    auto onSample = [converter](LONGLONG t) {
      CXTime x(converter, XTimeUTicks{t});
      CXTime s(converter);
      s.SetSamples(x.GetSamples(nullptr, 0), 0);
      return s.GetUTicks();
    };
    start = onSample(start);
    end = onSample(end);
  }
  const LONGLONG limit = GetRightEdgeTime() + RulerTime(8);
  CRect r;
  GetRowRect(row, &r);
  int left = PaneX(start);
  if (left < -1999) left = -2000;
  const int right = end > limit ? m_rcClient.Width() + 8 : PaneX(end) + 1;
  *out = CRect(left, r.top + 1, right, r.bottom - 1);
}

void CClipsView::GetStreamRect(CStream* stream, RECT* out) {
  CTrack* track = stream != nullptr ? stream->GetTrack() : nullptr;
  if (track == nullptr) {
    *out = CRect(0, 0, 0, 0);
    return;
  }
  GetClipRect(RowOfTrack(track->GetId()), stream, out);
}

CStream* CClipsView::GetFocusStreamOfType(int filter, int mode) {
  if (!IsFocusClipLive()) return nullptr;
  CStream* f = m_pFocusClip;
  if (mode != 0 && mode != 1) return f;
  if (filter == -1 || PassesFilter(f, filter, mode)) return f;
  KVArray<CStream*>& streams = f->GetClipStreams();
  for (int i = 0; i < streams.GetCount(); ++i) {
    if (PassesFilter(streams.GetItem(i), filter, mode)) return streams.GetItem(i);
  }
  return nullptr;
}

bool CClipsView::FindClipIn(LONGLONG t, CTrack* track, CStream** out, int filter, int mode, BOOL considerHidden,
                            int width) {
  if (track == nullptr) return false;
  // A clip narrow on screen is widened to three handle widths around its middle.
  auto span = [&](CStream* s, LONGLONG* start, LONGLONG* end) {
    *start = m_preview.GetVisibleStart(s);
    *end = m_preview.GetEnd(s);
    if (width <= 0 || m_pRuler == nullptr) return;
    const int pixels = m_pRuler->TimeToX(*end - *start);
    if (pixels < 3 * width) {
      *start -= m_pRuler->XToTime((3 * width - pixels) / 2);
      *end = *start + m_pRuler->XToTime(3 * width);
    }
  };
  if (CStream* f = GetFocusStreamOfType(filter, mode); f != nullptr && f->GetTrack() == track) {
    LONGLONG s = 0, e = 0;
    span(f, &s, &e);
    if (s <= t && t <= e) {
      *out = f;
      return true;
    }
  }
  KVArray<CStream*>* streams = track->GetStreams();
  if (width <= 0) {
    if (const ClipIndex* index = IndexOfTrack(track)) {
      // The later-starting clip holding t is the last one before the first start past t whose
      // end reaches t; the running maximum of the ends stops the walk back where none can.
      const auto& e = index->entries;
      for (auto i = static_cast<std::ptrdiff_t>(index->FirstStartAfter(t)) - 1; i >= 0 && e[i].maxEnd >= t; --i) {
        CStream* s = e[i].stream;
        if (e[i].end < t || !PassesFilter(s, filter, mode)) continue;
        if (!considerHidden && s->GetShown() == 0) continue;
        *out = s;
        return true;
      }
      return false;
    }
  }
  CStream* candidate = nullptr;
  LONGLONG candidateStart = 0;
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* s = streams->GetItem(i);
    if (s->GetEventCount() == 0 || !PassesFilter(s, filter, mode)) continue;
    if (s->GetShown() == 0 && !considerHidden) continue;
    LONGLONG start = 0, end = 0;
    span(s, &start, &end);
    if (start > t) break;
    if (t <= end && (candidate == nullptr || candidateStart <= start)) {
      candidate = s;
      candidateStart = start;
    }
  }
  if (candidate == nullptr) return false;
  *out = candidate;
  return true;
}

std::size_t CClipsView::ClipIndex::FirstStartAfter(LONGLONG t) const {
  if (entries.empty() || t < bucketOrigin) return 0;
  const auto k = static_cast<std::size_t>(static_cast<unsigned long long>(t - bucketOrigin) >> bucketShift);
  if (k + 1 >= buckets.size()) return entries.size();
  const auto first = entries.begin() + buckets[k], last = entries.begin() + buckets[k + 1];
  return std::upper_bound(first, last, t, [](LONGLONG v, const Entry& e) { return v < e.start; }) - entries.begin();
}

const CClipsView::ClipIndex* CClipsView::IndexOfTrack(CTrack* track) {
  // A previewed clip on the track may stand anywhere in time: walk the track then.
  if (m_preview.GetClip() != nullptr && m_preview.GetClip()->GetTrack() == track) return nullptr;
  KVArray<CStream*>* streams = track->GetStreams();
  ClipIndex& index = m_clipIndex[track];
  if (index.valid && index.count == streams->GetCount()) return index.sorted ? &index : nullptr;
  index = ClipIndex{};
  index.valid = true;
  index.count = streams->GetCount();
  LONGLONG maxEnd = LLONG_MIN;
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* s = streams->GetItem(i);
    if (s->GetEventCount() == 0) continue;
    const LONGLONG start = m_preview.GetVisibleStart(s), end = m_preview.GetEnd(s);
    if (!index.entries.empty() && start < index.entries.back().start) index.sorted = false;
    maxEnd = std::max(maxEnd, end);
    index.entries.push_back({s, start, end, maxEnd});
  }
  if (index.sorted && !index.entries.empty()) {
    // The narrowest power-of-two bucket that keeps the buckets no more than the clips; the
    // last bucket begins past the last start.
    const std::size_t n = index.entries.size();
    index.bucketOrigin = index.entries.front().start;
    const auto span = static_cast<unsigned long long>(index.entries.back().start - index.bucketOrigin);
    while ((span >> index.bucketShift) + 1 > n) ++index.bucketShift;
    const std::size_t bucketCount = static_cast<std::size_t>(span >> index.bucketShift) + 2;
    index.buckets.resize(bucketCount);
    std::size_t i = 0;
    for (std::size_t k = 0; k < bucketCount; ++k) {
      const LONGLONG from = index.bucketOrigin + static_cast<LONGLONG>(static_cast<unsigned long long>(k) << index.bucketShift);
      while (i < n && index.entries[i].start < from) ++i;
      index.buckets[k] = static_cast<int>(i);
    }
  }
  return index.sorted ? &index : nullptr;
}

bool CClipsView::FindClipAt(LONGLONG t, CTrack* track, CStream** out, int filter, int mode, BOOL considerHidden) {
  return FindClipIn(t, track, out, filter, mode, considerHidden, 0);
}

bool CClipsView::FindClipNear(int x, CTrack* track, CStream** out, int filter, int mode, BOOL considerHidden,
                              int width) {
  return FindClipIn(m_tOrigin + RulerTime(x), track, out, filter, mode, considerHidden, width);
}

bool CClipsView::FindCrossfadePair(int x, CTrack* track, CStream** earlier, CStream** later) {
  if (track == nullptr) return false;
  const LONGLONG t = m_tOrigin + RulerTime(x);
  CStream* f = GetFocusStreamOfType(CStream::kContentAudio, 0);
  if (f != nullptr && (f->GetTrack() != track || t < m_preview.GetVisibleStart(f) || t > f->GetEndTime().GetUTicks()))
    f = nullptr;
  CStream* latest = nullptr;
  CStream* previous = nullptr;
  LONGLONG latestStart = 0;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* s = streams->GetItem(i);
    if (s->GetContentType() != CStream::kContentAudio || s->GetShown() == 0) continue;
    LONG in = 0, out = 0;
    m_preview.GetFades(s, &in, &out);
    if (in <= 0 && out <= 0) continue;
    const LONGLONG start = m_preview.GetVisibleStart(s);
    if (start > t) break;
    if (t <= m_preview.GetEnd(s) && (latest == nullptr || start >= latestStart)) {
      previous = latest;
      latest = s;
      latestStart = start;
    }
  }
  if (latest == nullptr || previous == nullptr) return false;
  LONG prevIn = 0, prevOut = 0, lateIn = 0, lateOut = 0;
  m_preview.GetFades(previous, &prevIn, &prevOut);
  m_preview.GetFades(latest, &lateIn, &lateOut);
  if (prevOut <= 0 || lateIn <= 0) return false;
  if (f != nullptr && f != previous && f != latest) return false;
  *earlier = previous;
  *later = latest;
  return true;
}

bool CClipsView::HitTestClip(int x, int y, int* row, CStream** out, BOOL inset, int filter, int mode) {
  const int r = YToRow(y);
  if (r < 0 || r >= GetTrackCount()) return false;
  CStream* stream = nullptr;
  if (!FindClipAt(m_tOrigin + RulerTime(x), GetTrackOfRow(r), &stream, filter, mode, TRUE)) return false;
  *row = r;
  *out = stream;
  CRect rect;
  GetClipRect(r, stream, &rect);
  // The inset hover test applies above vertical zoom level 3, which the frame does not keep yet.
  if (inset && GetVerticalZoomLevel() > 3) rect.DeflateRect(4, 4);
  return rect.PtInRect(CPoint(x, y)) != FALSE;
}

void CClipsView::InvalidateClip(CStream* stream) {
  if (stream == nullptr || m_hWnd == nullptr || stream->GetTrack() == nullptr) return;
  CRect r;
  GetClipRect(RowOfTrack(stream->GetTrack()->GetId()), stream, &r);
  r.right += 2;
  r.bottom += 1;
  InvalidateRect(&r, TRUE);
}

void CClipsView::InvalidateSelection() {
  if (CTrkEvtSelection* selection = Selection()) selection->ForEachSelectedTrack(this);
}

int CClipsView::OnSelectedTrack(CSelection* selection, CTrack* track) {
  auto* events = dynamic_cast<CTrkEvtSelection*>(selection);
  if (events == nullptr || track == nullptr || m_hWnd == nullptr) return 0;
  CRect r;
  GetRowRect(RowOfTrack(track->GetId()), &r);
  CXTime a, b;
  const LONGLONG from = events->GetStartTime(a).GetUTicks();
  const LONGLONG thru = std::min(events->GetEndTime(b).GetUTicks(), GetRightEdgeTime());
  r.left = (m_pRuler != nullptr ? m_pRuler->TimeToX(std::max<LONGLONG>(from - m_tOrigin, 0)) : 0) - 1;
  r.right = PaneX(thru) + 1 + 2;
  r.bottom += 1;
  InvalidateRect(&r, FALSE);
  return 0;
}

void CClipsView::DrawDragFrame(const TimeBand& band) {
  if (m_hWnd == nullptr) return;
  CClientDC dc(this);
  HPEN pen = ::CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  HGDIOBJ oldPen = ::SelectObject(dc.GetSafeHdc(), pen);
  HGDIOBJ oldBrush = ::SelectObject(dc.GetSafeHdc(), ::GetStockObject(NULL_BRUSH));
  const int oldMode = dc.SetROP2(R2_NOT);
  CRect r;
  RangeToRect(&r, band);
  dc.Rectangle(&r);
  dc.SetROP2(oldMode);
  ::SelectObject(dc.GetSafeHdc(), oldBrush);
  ::SelectObject(dc.GetSafeHdc(), oldPen);
  ::DeleteObject(pen);
}

void CClipsView::DrawRubberBand(const TimeBand& band) {
  if (m_hWnd == nullptr) return;
  CClientDC dc(this);
  HPEN pen = ::CreatePen(PS_DOT, 0, RGB(0, 0, 0));
  HGDIOBJ oldPen = ::SelectObject(dc.GetSafeHdc(), pen);
  HGDIOBJ oldBrush = ::SelectObject(dc.GetSafeHdc(), ::GetStockObject(NULL_BRUSH));
  const int oldMode = dc.SetROP2(R2_NOT);
  const int y0 = RowToY(0);
  dc.Rectangle(PaneX(band.start), std::max(y0, band.top), PaneX(band.end), band.bottom);
  dc.SetROP2(oldMode);
  ::SelectObject(dc.GetSafeHdc(), oldBrush);
  ::SelectObject(dc.GetSafeHdc(), oldPen);
  ::DeleteObject(pen);
}

void CClipsView::InvertRange(const ToolViewRange& band) {
  if (m_hWnd == nullptr) return;
  CClientDC dc(this);
  CRect r(PaneX(band.start), band.top, PaneX(band.end), band.bottom);
  dc.InvertRect(&r);
}

void CClipsView::SnapToZeroCrossings(ToolViewRange* band) {
  CSeq* seq = Seq();
  if (m_pRuler == nullptr || seq == nullptr || !m_pRuler->GetSnapGrid().GetZeroCrossing()) return;
  ITimeConvert* converter = seq->GetTimeConverter();
  auto snap = [&](LONGLONG* time, int y) {
    // The row is taken as the track's key here, as the band's rows always were.
    CTrack* track = seq->GetTrack(YToRow(y));
    CStream* stream = nullptr;
    if (track == nullptr || !FindClipAt(*time, track, &stream, CStream::kContentAudio, 0, TRUE)) return;
    const CXTime at(converter, XTimeUTicks{*time});
    const int i = stream->FindEventAtTimeEx(&at, 1);
    if (i < 0 || i >= stream->GetEventCount()) return;
    int first = 0;
    CEvent* event = stream->GetEventSampleRange(i, &first, nullptr);
    if (event == nullptr) return;
    const LONGLONG p = at.GetSamples(nullptr, 0);
    const LONGLONG snapped = first + m_pRuler->GetSnapGrid().FindZeroCrossing(event->GetAudEvent(), static_cast<int>(p - first));
    CXTime result(converter);
    result.SetSamples(snapped, 0);
    *time = result.GetUTicks();
  };
  snap(&band->start, band->top);
  snap(&band->end, band->bottom);
}

// ---- selection ----

BOOL CClipsView::SelectClipByIndex(int key, long index, BOOL clearFirst) {
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr) return FALSE;
  BOOL changed = FALSE;
  if (clearFirst && selection->IsAnythingSelected()) {
    selection->DeselectAll();
    changed = TRUE;
  }
  const int row = RowOfTrack(key);
  CTrack* track = row >= 0 ? GetTrackOfRow(row) : nullptr;
  if (track != nullptr && index >= 0 && index < track->GetStreams()->GetCount()) {
    CStream* stream = track->GetStreams()->GetItem(static_cast<int>(index));
    if (!selection->IsClipSelected(stream, FALSE) && selection->SelectAllEvents(stream)) changed = TRUE;
  }
  if (changed) BroadcastSelectionChange();
  return changed;
}

BOOL CClipsView::DeselectClipByIndex(int key, long index, BOOL clearAll) {
  CTrkEvtSelection* selection = Selection();
  if (selection == nullptr) return FALSE;
  if (clearAll) {
    if (selection->IsAnythingSelected()) selection->DeselectAll();
  } else {
    const int row = RowOfTrack(key);
    CTrack* track = row >= 0 ? GetTrackOfRow(row) : nullptr;
    if (track == nullptr || index < 0 || index >= track->GetStreams()->GetCount()) return FALSE;
    CStream* stream = track->GetStreams()->GetItem(static_cast<int>(index));
    CEvtSel* events = selection->FindEvtSel(stream);
    if (events == nullptr || events->IsEmpty()) return FALSE;
    selection->DeselectAllEvents(stream);
  }
  BroadcastSelectionChange();
  return TRUE;
}

BOOL CClipsView::SelectClipsInBand(int firstRow, int lastRow, LONGLONG x0, LONGLONG x1, BOOL toggle) {
  CTVStateManager* manager = Manager();
  CTrkEvtSelection* selection = Selection();
  if (manager == nullptr || selection == nullptr || m_pRuler == nullptr) return FALSE;
  BOOL changed = FALSE;
  const int count = GetTrackCount();
  for (int row = std::max(0, firstRow); row <= lastRow && row < count; ++row) {
    StripState state;
    if (manager->GetState(0, row, &state) != S_OK) break;
    if (!state.shown) continue;
    KVArray<CStream*>* streams = GetTrackOfRow(row)->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      CStream* s = streams->GetItem(i);
      const LONGLONG a = m_pRuler->TimeToPixel(m_preview.GetVisibleStart(s)) + 4;
      const LONGLONG b = m_pRuler->TimeToPixel(m_preview.GetEnd(s)) - 4;
      if (a < x0 || a > x1 || b < x0 || b > x1) continue;
      const BOOL selected = selection->IsClipSelected(s, FALSE);
      if (toggle && selected) {
        changed |= selection->DeselectAllEvents(s);
      } else if (!selected) {
        changed |= selection->SelectAllEvents(s);
      }
    }
  }
  if (changed) BroadcastSelectionChange();
  return changed;
}

// ---- drawing ----

std::string CClipsView::ClipLabel(CStream* stream) {
  std::string text = stream->GetName() != nullptr ? stream->GetName() : "";
  if (stream->IsGrooveClip() && stream->GetLoopRemix() != nullptr) {
    const int semitones = stream->GetLoopRemix()->GetTransposeSemitones();
    if (semitones != 0) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, " (%+d)", semitones);
      text += suffix;
    }
  }
  return text;
}

void CClipsView::OnDraw(CDC* dc) {
  m_preview.Apply();
  if (m_hWnd != nullptr) GetClientRect(&m_rcClient);
  CRect clipBox;
  dc->GetClipBox(&clipBox);
  const COLORREF back = GetScreenColor(kPaneBackground);
  // Rows are painted off-screen and copied whole, so a row never flickers.
  CDC memory;
  memory.CreateCompatibleDC(dc);
  // A recorded paint lists what the rows draw off-screen too.
  if (kv::ui::DrawRecorder* recorder = kv::ui::GetDcRecorder(dc->GetSafeHdc()))
    kv::ui::SetDcRecorder(memory.GetSafeHdc(), recorder);
  const int width = std::max<int>(1, std::max(m_rcClient.right, clipBox.right));
  const int height = std::max<int>(1, std::max(m_rcClient.bottom, clipBox.bottom));
  if (m_rowBitmap.GetSafeHandle() == nullptr || m_rowBitmapSize != CSize(width, height)) {
    m_rowBitmap.DeleteObject();
    m_rowBitmap.CreateCompatibleBitmap(dc, width, height);
    m_rowBitmapSize = CSize(width, height);
  }
  HGDIOBJ oldBitmap = ::SelectObject(memory.GetSafeHdc(), m_rowBitmap.GetSafeHandle());
  memory.IntersectClipRect(clipBox.left, clipBox.top, clipBox.right, clipBox.bottom);
  const int first = std::max(0, YToRow(std::max(0, static_cast<int>(clipBox.top))));
  const int last = YToRow(clipBox.bottom);
  PaintContext paint;
  paint.clipLimit = GetRightEdgeTime() + RulerTime(8);
  paint.rows = Rows();
  if (CSeq* seq = Seq()) paint.meters = seq->GetMeterMap();
  if ((paint.selection = Selection()) != nullptr) {
    CXTime a, b;
    paint.selFrom = paint.selection->GetStartTime(a).GetUTicks();
    paint.selThru = paint.selection->GetEndTime(b).GetUTicks();
    if (paint.selThru < paint.selFrom) std::swap(paint.selFrom, paint.selThru);
  }
  const int count = static_cast<int>(paint.rows.size());
  const int saved = dc->SaveDC();
  HGDIOBJ oldFont = ::SelectObject(memory.GetSafeHdc(), g_fontNormal.GetSafeHandle());
  int lastBottom = -1;
  for (int row = first; row <= last && row < count; ++row) {
    CRect rowRect;
    GetRowRect(row, &rowRect);
    if (rowRect.Height() == 0 || !memory.RectVisible(&rowRect)) continue;
    // A row makes many small drawing calls: one hold of the drawing layer's lock serves them all.
    kv::ui::DrawingRun run;
    // Each row's background just before it is drawn and copied: the row stays in the cache for all
    // three, where one fill of the whole pane would have left it to memory first.
    memory.FillSolidRect(&rowRect, back);
    DrawRow(&memory, row, rowRect, clipBox, paint);
    lastBottom = rowRect.bottom;
    dc->BitBlt(rowRect.left, rowRect.top, rowRect.Width(), rowRect.Height(), &memory, rowRect.left, rowRect.top,
               SRCCOPY);
    dc->ExcludeClipRect(&rowRect);
  }
  if (lastBottom >= 0 && last >= count - 1) {
    CRect band(clipBox.left, lastBottom + 1, clipBox.right, lastBottom + 3);
    DrawEtchedSeparator(dc, band);
    dc->ExcludeClipRect(&band);
  }
  ::SelectObject(memory.GetSafeHdc(), oldFont);
  dc->FillSolidRect(&clipBox, back);
  dc->RestoreDC(saved);
  CTrackViewFrame* frame = GetFrame();
  if (frame != nullptr && frame->GetShowMeasureLines()) {
    CSeq* seq = Seq();
    DrawMeasureLines(dc, seq != nullptr ? seq->GetMeterMap() : nullptr, m_rcClient, m_tOrigin,
                     m_tOrigin + RulerTime(m_rcClient.Width()));
  }
  if (m_tOrigin <= m_tNow) DrawNowLine(dc, m_tNow);
  ::SelectObject(memory.GetSafeHdc(), oldBitmap);
  m_preview.Restore();
  DrawPulseMarks(dc);
}

void CClipsView::DrawRow(CDC* dc, int row, const RECT& rowRect, const RECT& clipBox, const PaintContext& paint) {
  DrawEtchedSeparator(dc, rowRect);
  const int key = KeyOfRow(paint.rows, row);
  CTrack* track = TrackOfRow(paint.rows, row);
  if (track == nullptr) return;
  CTrkEvtSelection* selection = paint.selection;
  const LONGLONG selFrom = paint.selFrom, selThru = paint.selThru;
  const BOOL trackSelected = selection != nullptr && selection->IsTrackSelected(key);
  const int selLeft = PaneX(selFrom), selRight = PaneX(selThru);
  const LONGLONG visibleEnd = m_tOrigin + RulerTime(m_rcClient.Width());
  KVArray<CStream*>* streams = track->GetStreams();
  LONGLONG prevEnd = 0;
  // Clips in list order (start order), the focus clip last so that it lies on top.
  std::vector<CStream*> order;
  CStream* beforeFocus = nullptr;
  CStream* afterFocus = nullptr;
  bool focusSeen = false;
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* s = streams->GetItem(i);
    if (s->GetEventCount() == 0 || s->GetContentType() == CStream::kContentEnvelope) continue;
    LONGLONG start = m_preview.GetVisibleStart(s);
    DrawGapDots(dc, paint.meters, std::max(prevEnd, m_tOrigin), std::min(start, visibleEnd), prevEnd, start, rowRect,
                trackSelected, selLeft, selRight);
    prevEnd = std::max(prevEnd, m_preview.GetEnd(s));
    if (start > visibleEnd) break;
    if (s == m_pFocusClip) {
      beforeFocus = order.empty() ? nullptr : order.back();
      focusSeen = true;
    } else {
      if (focusSeen && afterFocus == nullptr) afterFocus = s;
      order.push_back(s);
    }
  }
  DrawGapDots(dc, paint.meters, std::max(prevEnd, m_tOrigin), visibleEnd, prevEnd, LLONG_MAX / 2, rowRect, trackSelected,
              selLeft, selRight);
  if (focusSeen) {
    order.push_back(m_pFocusClip);
    // The clip after the focus clip crossfading with the one before it comes on top again.
    if (beforeFocus != nullptr && afterFocus != nullptr) {
      LONG beforeIn = 0, beforeOut = 0, afterIn = 0, afterOut = 0;
      m_preview.GetFades(beforeFocus, &beforeIn, &beforeOut);
      m_preview.GetFades(afterFocus, &afterIn, &afterOut);
      const LONGLONG afterStart = m_preview.GetVisibleStart(afterFocus);
      if (beforeOut > 0 && afterIn > 0 && m_preview.GetEnd(beforeFocus) > afterStart &&
          afterStart > m_preview.GetVisibleStart(beforeFocus))
        order.push_back(afterFocus);
    }
  }
  // The part of the selected range that no clip covers is shaded on a selected track.
  std::vector<std::pair<int, int>> uncovered;
  if (trackSelected && selThru > selFrom) uncovered.emplace_back(selLeft, selRight + 1);
  PreviousClip previous;
  for (CStream* s : order) {
    DrawOneClip(dc, row, s, key, trackSelected, rowRect, clipBox, paint, &previous);
    if (uncovered.empty()) continue;
    const int a = PaneX(m_preview.GetVisibleStart(s)), b = PaneX(m_preview.GetEnd(s)) + 1;
    std::vector<std::pair<int, int>> rest;
    for (auto [l, r] : uncovered) {
      if (b <= l || a >= r) {
        rest.emplace_back(l, r);
        continue;
      }
      if (l < a) rest.emplace_back(l, a);
      if (b < r) rest.emplace_back(b, r);
    }
    uncovered = std::move(rest);
  }
  if (!uncovered.empty()) {
    CPatternBitmap dense(dc, 30, 8, PaneX(0), 0, 0, 255, RGB(0, 0, 0));
    const COLORREF oldBk = dc->SetBkColor(GetScreenColor(kWindowBackground));
    for (auto [l, r] : uncovered) {
      CRect shade(std::max(l, 0), rowRect.top, std::min<int>(r, m_rcClient.right), rowRect.bottom);
      if (shade.right > shade.left) dense.Fill(dc, shade);
    }
    dc->SetBkColor(oldBk);
  }
  std::vector<CStream*> envelopes;
  for (int i = 0; i < streams->GetCount(); ++i) {
    if (streams->GetItem(i)->GetContentType() == CStream::kContentEnvelope) envelopes.push_back(streams->GetItem(i));
  }
  if (!envelopes.empty()) DrawTrackEnvelopes(dc, row, envelopes);
}

void CClipsView::DrawGapDots(CDC* dc, CMeterMap* meters, LONGLONG from, LONGLONG thru, LONGLONG prevEnd,
                             LONGLONG nextStart, const RECT& rowRect, BOOL trackSelected, int selLeft, int selRight) {
  if (meters == nullptr || thru <= from || m_pRuler == nullptr) return;
  const LONGLONG guard = 192 * kUTicks;
  const int middle = (rowRect.top + rowRect.bottom) / 2;
  const int originX = static_cast<int>(m_pRuler->TimeToPixel(m_tOrigin));
  int measure = meters->TicksToMeasure(UTicksToTicks(from));
  TIME tick = 0;
  meters->MBTToTicks(&tick, measure, 1, 0);
  LONGLONG t = static_cast<LONGLONG>(tick) * kUTicks +
               static_cast<LONGLONG>(meters->GetTicksPerMeasureAt(tick)) * kUTicks / 2;
  for (int guardCount = 0; t < thru && guardCount < 100000; ++guardCount) {
    if (t > prevEnd + guard && t < nextStart - guard) {
      int x = PaneX(t);
      if (x >= 0) {
        x += (x + originX) % 2;
        if (trackSelected && x > selLeft && x < selRight) {
          CRect dot(x, middle - 1, x + 1, middle + 1);
          dc->FillSolidRect(&dot, RGB(0, 0, 0));
        } else {
          CRect dot(x, middle - 1, x + 2, middle + 1);
          dc->FillSolidRect(&dot, GetScreenColor(kMarks));
        }
      }
    }
    TIME next = 0;
    meters->GetNextMeasureTick(UTicksToTicks(t), &next);
    if (static_cast<LONGLONG>(next) * kUTicks <= t - static_cast<LONGLONG>(meters->GetTicksPerMeasureAt(next)) * kUTicks / 2)
      break;
    t = static_cast<LONGLONG>(next) * kUTicks + static_cast<LONGLONG>(meters->GetTicksPerMeasureAt(next)) * kUTicks / 2;
  }
}

void CClipsView::DrawOneClip(CDC* dc, int row, CStream* stream, int key, BOOL trackSelected, const RECT& rowRect,
                             const RECT& clipBox, const PaintContext& paint, PreviousClip* previous) {
  int x0 = 0, x1 = 0;
  GetClipXRange(stream, paint.clipLimit, &x0, &x1);
  if (x1 < clipBox.left || x0 >= clipBox.right) return;
  const CRect box(x0, rowRect.top + 1, x1, rowRect.bottom - 1);
  CTrkEvtSelection* selection = paint.selection;
  const LONGLONG selFrom = paint.selFrom, selThru = paint.selThru;
  const BOOL inSelection = trackSelected && selection != nullptr && selection->IsStreamInSelection(stream);
  CEvtSel* events = selection != nullptr ? selection->FindEvtSel(stream) : nullptr;
  const BOOL someSelected = events != nullptr && !events->IsEmpty();
  const BOOL selected = inSelection && selection->IsClipSelected(stream, TRUE);
  COLORREF clipColour = stream->GetColor() == -1 ? GetCycleColor(key) : static_cast<COLORREF>(stream->GetColor());
  CTrack* track = stream->GetTrack();
  COLORREF background = clipColour, text = GetScreenColor(kWindowText);
  if (selected) {
    background = GetScreenColor(kWindowText);
    text = clipColour;
  } else if (track != nullptr && track->GetPort() < 0 && m_bDrawClipContents) {
    background = GetScreenColor(kAudioClipBackground);
    text = clipColour;
  }
  dc->FillSolidRect(&box, background);
  LONG fadeIn = 0, fadeOut = 0;
  m_preview.GetFades(stream, &fadeIn, &fadeOut);
  bool contentsDrawn = false;
  // A crossfade: the earlier clip's fade-out shows again over the overlap.
  if (m_bDrawClipContents && previous->stream != nullptr) {
    CStream* before = previous->stream;
    LONG beforeIn = 0, beforeOut = 0;
    m_preview.GetFades(before, &beforeIn, &beforeOut);
    const LONGLONG start = m_preview.GetVisibleStart(stream);
    if (m_preview.GetEnd(before) > start && start > m_preview.GetVisibleStart(before) && fadeIn > 0 && beforeOut > 0) {
      CRect overlap = previous->box;
      overlap.left = box.left;
      const int clip = dc->SaveDC();
      dc->IntersectClipRect(overlap.left, overlap.top, overlap.right, overlap.bottom);
      DrawClipContents(dc, row, before, previous->box, previous->text, previous->background);
      dc->RestoreDC(clip);
      if (m_bDrawClipNames)
        DrawClipName(dc, ClipLabel(before), previous->box, 4, previous->text, previous->background);
      DrawClipContents(dc, row, stream, box, text, background);
      contentsDrawn = true;
      const int saved = dc->SaveDC();
      dc->IntersectClipRect(overlap.left, overlap.top, overlap.right, overlap.bottom);
      DrawFades(dc, before, previous->box, previous->selected, !selected);
      dc->RestoreDC(saved);
      HGDIOBJ oldPen = ::SelectObject(dc->GetSafeHdc(), selected ? Gdi().white : Gdi().black);
      dc->MoveTo(overlap.right - 2, overlap.top);
      dc->LineTo(overlap.right - 2, overlap.bottom);
      ::SelectObject(dc->GetSafeHdc(), oldPen);
    }
  }
  if (m_bDrawClipContents && !contentsDrawn) DrawClipContents(dc, row, stream, box, text, background);
  if (fadeOut > 0) {
    previous->stream = stream;
    previous->box = box;
    previous->background = background;
    previous->text = text;
    previous->selected = selected;
  } else {
    previous->stream = nullptr;
  }
  if (fadeIn > 0 || fadeOut > 0) DrawFades(dc, stream, box, selected, FALSE);
  if (stream->IsLinked()) {
    const COLORREF inverse = background ^ 0xFFFFFF;
    HPEN pen = ::CreatePen(PS_DOT, 0, inverse);
    HGDIOBJ oldPen = ::SelectObject(dc->GetSafeHdc(), pen);
    HGDIOBJ oldBrush = ::SelectObject(dc->GetSafeHdc(), ::GetStockObject(NULL_BRUSH));
    dc->Rectangle(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
    ::SelectObject(dc->GetSafeHdc(), oldBrush);
    ::SelectObject(dc->GetSafeHdc(), oldPen);
    ::DeleteObject(pen);
    for (int row = 0; row < 4; ++row) {
      for (int x = 0; x < 4 - row; ++x) dc->SetPixel(box.left + 1 + x, box.top + 1 + row, inverse);
    }
  }
  if (m_bDrawClipNames) DrawClipName(dc, ClipLabel(stream), box, 4, text, background);
  if (inSelection && (!selected || !someSelected)) {
    const LONGLONG visibleEnd = m_tOrigin + RulerTime(m_rcClient.Width());
    CRect part(std::max<int>(box.left + 1, PaneX(selFrom)), box.top + 1,
               std::min<int>(box.right - 1, PaneX(std::min(selThru, visibleEnd))), box.bottom - 1);
    if (part.right > part.left) {
      CPatternBitmap pattern(dc, 30, 8, PaneX(0), 0, someSelected ? 0 : 1, 255, RGB(0, 0, 0));
      pattern.Fill(dc, part);
    }
  }
  DrawClipFrame(dc, stream, box, selected);
  DrawLoopMarks(dc, stream, box, selected);
  DrawTrimMarks(dc, stream, box, selected);
  DrawClipEnvelopes(dc, stream, row);
}

void CClipsView::DrawClipContents(CDC* dc, int row, CStream* stream, const RECT& box, COLORREF text,
                                  COLORREF background) {
  const int count = stream->GetEventCount();
  if (count == 0) return;
  (void)background;
  // The miniature's bars are opaque fills in the text colour.
  const COLORREF oldBk = dc->SetBkColor(text);
  const CRect inner(box.left + 2, box.top + 2, box.right - 2, box.bottom - 2);
  const int h = inner.bottom - inner.top + 1;
  const bool audio = stream->GetContentType() == CStream::kContentAudio;
  int first = 0;
  if (!audio) {
    if (stream->GetEventAtUTicks(0, nullptr)->GetKind() == CEvent::kShape) {
      dc->SetBkColor(oldBk);
      return;
    }
    // Notes that begin left of the pane still show their tails.
    const LONGLONG from = std::max<LONGLONG>(0, UTicksToTicks(m_tOrigin) - static_cast<LONGLONG>(m_nScanBack) * 960);
    first = std::min(stream->FindEventAtTIME(static_cast<TIME>(std::min<LONGLONG>(from, INT_MAX)), 0), count);
  }
  // A previewed clip's events move with its pending start; trimmed events stay hidden.
  const LONGLONG shift = m_preview.GetClip() == stream
                             ? m_preview.GetStart(stream).GetUTicks() - stream->GetStart().GetUTicks()
                             : 0;
  const LONGLONG visibleStart = m_preview.GetVisibleStart(stream), visibleEnd = m_preview.GetEnd(stream);
  int lastBarX = INT_MIN;
  auto fill = [&](int l, int t, int r, int b) {
    CRect bar(std::max<int>(l, box.left), std::max<int>(t, box.top), std::min<int>(r, box.right),
              std::min<int>(b, box.bottom));
    if (bar.right > bar.left && bar.bottom > bar.top) dc->FillSolidRect(&bar, text);
  };
  auto column = [&](int x, int height) {
    if (x == lastBarX) return;
    lastBarX = x;
    fill(x, inner.bottom - height, x + 1, inner.bottom);
  };
  // The notes of the scan back that end by this time reach no pixel of the box: they are passed
  // over without working out where they lie.
  const LONGLONG hidden = audio ? LLONG_MIN : LatestTimeLeftOf(box.left);
  CWaveformPainter painter;
  for (int i = first; i < count; ++i) {
    LONGLONG at = 0;
    CEvent* event = stream->GetEventAtUTicks(i, &at);
    at += shift;
    const int kind = event->GetKind();
    if (kind == CEvent::kNote && std::max(at, at + static_cast<LONGLONG>(event->GetDuration()) * kUTicks) <= hidden) {
      if (at > visibleEnd) break;
      continue;
    }
    const int x = PaneX(at);
    if (x > m_rcClient.right) break;
    if (kind == CEvent::kShape) break;
    if (at > visibleEnd) break;
    if (at < visibleStart) continue;
    switch (kind) {
      case CEvent::kNote: {
        const int pitch = event->GetDataByte(0) & 127;
        const int y = inner.bottom - static_cast<int>(std::floor(pitch * h / 128.0 + 0.5));
        const int x1 = std::max(PaneX(at + static_cast<LONGLONG>(event->GetDuration()) * kUTicks), x + 1);
        fill(x, y, x1, y + 1);
        break;
      }
      case CEvent::kWheel: {
        const int y = (h / 2 + inner.top) - ::MulDiv(h / 2, event->GetWheel() - 8192, 8192);
        if (x != lastBarX) {
          lastBarX = x;
          fill(x, y, x + 1, inner.bottom);
        }
        break;
      }
      case CEvent::kController: {
        const int number = event->GetCtrlNum();
        const bool quarter = number == 0 || number == 32 || number == 64 || number == 65;
        column(x, quarter ? h / 4 : event->GetCtrlVal() * h / 128);
        break;
      }
      case CEvent::kKeyAftertouch:
      case CEvent::kChannelAftertouch:
        column(x, event->GetVelocity() * h / 128);
        break;
      case CEvent::kAudio:
        DrawAudioEvent(dc, row, stream, event, at, box, text, &painter);
        break;
      default:
        column(x, h / 4);
        break;
    }
  }
  dc->SetBkColor(oldBk);
}

void CClipsView::DrawClipName(CDC* dc, const std::string& text, const RECT& box, int indent, COLORREF textColour,
                              COLORREF background) {
  const CSize extent = dc->GetTextExtent(text);
  CRect r(box.left + indent, box.top, std::min<int>(box.left + indent + extent.cx + 1, box.right),
          box.top + extent.cy + 1);
  if (extent.cy + 1 > std::max(8, g_nLineHeight)) r.OffsetRect(0, 1);
  const COLORREF oldText = dc->SetTextColor(textColour);
  const COLORREF oldBack = dc->SetBkColor(background);
  dc->ExtTextOut(r.left + 1, r.top + 1, ETO_OPAQUE | ETO_CLIPPED, &r, text.c_str(), static_cast<UINT>(text.size()),
                 nullptr);
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBack);
}

void CClipsView::DrawFades(CDC* dc, CStream* stream, const RECT& box, BOOL selected, BOOL fadeOutInText) {
  if (stream->GetAudioEventCount() == 0 || m_pRuler == nullptr) return;
  LONG fadeIn = 0, fadeOut = 0;
  m_preview.GetFades(stream, &fadeIn, &fadeOut);
  CXTime startTime(stream->GetTimeConverter(), XTimeUTicks{m_preview.GetVisibleStart(stream)});
  CXTime endTime(stream->GetTimeConverter(), XTimeUTicks{m_preview.GetEnd(stream)});
  const LONGLONG startSample = startTime.GetSamples(nullptr, 0);
  const LONGLONG endSample = endTime.GetSamples(nullptr, 0);
  const CRect inner(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
  const int top = inner.top, bottom = inner.bottom, h = bottom - top;
  auto pixelOf = [&](LONGLONG sample) {
    CXTime t(stream->GetTimeConverter());
    t.SetSamples(sample, 0);
    return m_pRuler->TimeToPixel(t.GetUTicks() - m_tOrigin);
  };
  const COLORREF curve = GetScreenColor(selected ? kWindowBackground : kWindowText);
  HPEN curvePen = ::CreatePen(PS_SOLID, 0, curve);
  HPEN textPen = ::CreatePen(PS_SOLID, 0, GetScreenColor(kWindowText));
  HGDIOBJ oldPen = ::SelectObject(dc->GetSafeHdc(), curvePen);
  const int saved = dc->SaveDC();
  CPatternBitmap shade(dc, 30, 8, 0, 0, 2, 30, RGB(0, 0, 0));
  const int clientRight = m_rcClient.right;
  // One fade: rising (fade-in) from (xs, bottom) to (xe, top), or falling (fade-out).
  auto fade = [&](LONGLONG xs, LONGLONG xe, bool rising, LONG kind) {
    const double w = static_cast<double>(std::max<LONGLONG>(1, xe - xs));
    auto y = [&](double x) {
      double u = rising ? (static_cast<double>(xe) - x) / w : (x - static_cast<double>(xs)) / w;
      u = std::clamp(u, 0.0, 1.0);
      double v = u;
      if (kind == 2) v = rising ? u * u : 1.0 - (1.0 - u) * (1.0 - u);
      if (kind == -2) v = rising ? 1.0 - (1.0 - u) * (1.0 - u) : u * u;
      return static_cast<int>(top + h * v + 0.5);
    };
    const int curveSaved = dc->SaveDC();
    dc->IntersectClipRect(static_cast<int>(std::max<LONGLONG>(xs + (rising ? 1 : 0), -32768)), top,
                          static_cast<int>(std::min<LONGLONG>(xe - (rising ? 0 : 1), 32767)), bottom);
    if (xs >= -32768 && xe <= 32767) {
      // Within the coordinate range a polyline of one segment per pixel follows the curve.
      const LONGLONG from = std::max<LONGLONG>(xs, -1), to = std::min<LONGLONG>(xe, clientRight + 1);
      dc->MoveTo(static_cast<int>(from), y(static_cast<double>(from)));
      for (LONGLONG x = from + 1; x <= to; ++x) dc->LineTo(static_cast<int>(x), y(static_cast<double>(x)));
    } else {
      // Beyond it only the chord across the client is drawn.
      dc->MoveTo(0, y(0.0));
      dc->LineTo(clientRight, y(static_cast<double>(clientRight)));
      dc->SetPixel(clientRight, y(static_cast<double>(clientRight)), curve);
    }
    CRect region(static_cast<int>(std::max<LONGLONG>(xs + (rising ? 1 : 0), 0)), top,
                 static_cast<int>(std::min<LONGLONG>(xe, clientRight)), bottom);
    dc->RestoreDC(curveSaved);
    if (region.right > region.left) shade.Fill(dc, region);
  };
  if (fadeIn > 0) fade(pixelOf(startSample), pixelOf(startSample + fadeIn), true, FadeCurve(stream, true));
  if (fadeOut > 0) {
    if (fadeOutInText) ::SelectObject(dc->GetSafeHdc(), textPen);
    fade(pixelOf(endSample - fadeOut), pixelOf(endSample), false, FadeCurve(stream, false));
  }
  dc->RestoreDC(saved);
  ::SelectObject(dc->GetSafeHdc(), oldPen);
  ::DeleteObject(curvePen);
  ::DeleteObject(textPen);
}

void CClipsView::DrawNowLine(CDC* dc, LONGLONG now) {
  if (m_pRuler == nullptr) return;
  const LONGLONG x = std::clamp<LONGLONG>(m_pRuler->TimeToPixel(now) - m_pRuler->TimeToPixel(m_tOrigin), -32768, 32767);
  const int old = dc->SetROP2(R2_NOT);
  HGDIOBJ oldPen = ::SelectObject(dc->GetSafeHdc(), Gdi().black);
  dc->MoveTo(static_cast<int>(x), m_rcClient.top);
  dc->LineTo(static_cast<int>(x), m_rcClient.bottom);
  ::SelectObject(dc->GetSafeHdc(), oldPen);
  dc->SetROP2(old);
}

void CClipsView::DrawClipFrame(CDC* dc, CStream*, const RECT& r, BOOL selected) {
  SharedGdi& g = Gdi();
  // Every clip has a frame: its lines go in three runs rather than eleven calls.
  HDC hdc = dc->GetSafeHdc();
  HGDIOBJ old = ::SelectObject(hdc, selected ? g.white : g.black);
  const POINT frame[] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}, {r.left, r.top}};
  kv::ui::DrawLineRun(hdc, frame, 5);
  ::SelectObject(hdc, g.shadow);
  const POINT below[] = {{r.left + 2, r.bottom}, {r.right + 1, r.bottom}, {r.right + 1, r.top}};
  kv::ui::DrawLineRun(hdc, below, 3);
  const POINT inner[] = {{r.right, r.bottom}, {r.right, r.top}};
  kv::ui::DrawLineRun(hdc, inner, 2);
  ::SelectObject(hdc, old);
}

void CClipsView::DrawTrimMarks(CDC* dc, CStream* stream, const RECT& r, BOOL selected) {
  if (stream->IsLoopEnabled()) return;
  const bool head = stream->IsHeadTrimmed() != 0, tail = stream->IsTailTrimmed() != 0;
  // Most clips show all they hold: no pens to select for them.
  if (!head && !tail) return;
  SharedGdi& g = Gdi();
  HGDIOBJ oldBrush = ::SelectObject(dc->GetSafeHdc(), g.background);
  HGDIOBJ oldPen = ::SelectObject(dc->GetSafeHdc(), g.backgroundPen);
  const int l = r.left, b = r.bottom, right = r.right;
  if (head) {
    POINT front[3] = {{l, b + 1}, {l, b - 5}, {l + 6, b + 1}};
    dc->Polygon(front, 3);
    ::SelectObject(dc->GetSafeHdc(), selected ? g.white : g.black);
    dc->MoveTo(l, b - 5);
    dc->LineTo(l + 5, b);
    ::SelectObject(dc->GetSafeHdc(), g.backgroundPen);
    dc->MoveTo(l, b);
    dc->LineTo(l + 6, b);
  }
  if (tail) {
    ::SelectObject(dc->GetSafeHdc(), g.backgroundPen);
    POINT end[3] = {{right + 2, b + 1}, {right + 2, b - 7}, {right - 6, b + 1}};
    dc->Polygon(end, 3);
    ::SelectObject(dc->GetSafeHdc(), selected ? g.white : g.black);
    dc->MoveTo(right - 1, b - 5);
    dc->LineTo(right - 6, b);
    ::SelectObject(dc->GetSafeHdc(), g.shadow);
    for (int i = 0; i < 3; ++i) {
      dc->MoveTo(right + 1, b - 4 - i);
      dc->LineTo(right - 4 - i, b + 1);
    }
  }
  ::SelectObject(dc->GetSafeHdc(), oldPen);
  ::SelectObject(dc->GetSafeHdc(), oldBrush);
}

void CClipsView::DrawLoopMarks(CDC* dc, CStream* stream, const RECT& r, BOOL selected) {
  if (!stream->IsLoopEnabled() || stream->GetLoopRemix() == nullptr) return;
  const LONGLONG loop = stream->GetLoopRemix()->GetLengthUTicks();
  if (loop <= 0) return;
  const CXTime startTime = m_preview.GetStart(stream);
  const LONGLONG start = startTime.GetUTicks();
  const LONGLONG span = m_preview.GetEnd(stream) - start;
  if (span <= 0) return;
  const LONGLONG n = span / loop + (span % loop != 0 ? 1 : 0);
  const LONGLONG offset = m_preview.GetStartOffset(stream).GetUTicks(&startTime);
  const LONGLONG length = m_preview.GetLength(stream).GetUTicks(&startTime);
  const LONGLONG fivePixels = RulerTime(5);
  SharedGdi& g = Gdi();
  HDC hdc = dc->GetSafeHdc();
  const int saved = dc->SaveDC();
  dc->IntersectClipRect(r.left, r.top, r.right, r.bottom);
  ::SelectObject(hdc, g.background);
  ::SelectObject(hdc, g.backgroundPen);
  const HPEN frame = selected ? g.white : g.black;
  const COLORREF frameColour = selected ? RGB(255, 255, 255) : RGB(0, 0, 0);
  auto lim = [&](int v) { return std::clamp(v, -5, static_cast<int>(m_rcClient.right)); };
  // An edge of a notch facing into the clip, its end pixel included.
  auto edge = [&](int x0, int y0, int x1, int y1) {
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
    dc->SetPixel(x1, y1, frameColour);
  };
  for (LONGLONG k = 0; k <= n && k < 100000; ++k) {
    const int x = PaneX(start + k * loop);
    const int xa = lim(x - 4), xb = lim(x), xc = lim(x + 4);
    POINT topNotch[3] = {{xa, r.top}, {xb, r.top + 4}, {xc, r.top}};
    POINT bottomNotch[3] = {{xa, r.bottom - 1}, {xb, r.bottom - 5}, {xc, r.bottom - 1}};
    ::SelectObject(hdc, g.backgroundPen);
    dc->Polygon(topNotch, 3);
    dc->Polygon(bottomNotch, 3);
    // The first boundary shows its right half only where the clip starts at it, the last its
    // left half only where the clip ends at it.
    const bool leftHalf = k > 0 && (k < n || n * loop <= offset + length + fivePixels);
    const bool rightHalf = k < n && (k > 0 || offset <= fivePixels);
    ::SelectObject(hdc, frame);
    if (leftHalf) {
      edge(xa, r.top, xb, r.top + 4);
      edge(xa, r.bottom - 1, xb, r.bottom - 5);
    }
    if (rightHalf) {
      edge(xb, r.top + 4, xc, r.top);
      edge(xb, r.bottom - 5, xc, r.bottom - 1);
    }
  }
  // Below the clip the shadow follows the bottom notches.
  dc->RestoreDC(saved);
  const int shadowSaved = dc->SaveDC();
  dc->IntersectClipRect(r.left + 2, r.bottom, r.right + 2, r.bottom + 2);
  ::SelectObject(hdc, g.shadow);
  for (LONGLONG k = 0; k <= n && k < 100000; ++k) {
    const int x = PaneX(start + k * loop);
    const int xa = lim(x - 4), xb = lim(x), xc = lim(x + 4);
    dc->MoveTo(xa + 2, r.bottom);
    dc->LineTo(xb + 2, r.bottom - 4);
    dc->LineTo(xc + 2, r.bottom);
  }
  dc->RestoreDC(shadowSaved);
}

// ---- the dump ----

std::string CClipsView::GetClipsDumpText() {
  std::string text = "Clips View Dump:\r\n";
  CSeq* seq = Seq();
  char line[64];
  for (int number = 0; number < kDumpTracks; ++number) {
    std::snprintf(line, sizeof line, "Track %d: ", number + 1);
    text += line;
    CTrack* track = seq != nullptr ? seq->GetTrack(number) : nullptr;
    if (track != nullptr) {
      KVArray<CStream*>* streams = track->GetStreams();
      for (int i = 0; i < streams->GetCount(); ++i) {
        CStream* s = streams->GetItem(i);
        if (s->GetEventCount() == 0) continue;
        text += s->GetName() != nullptr ? s->GetName() : "";
        std::snprintf(line, sizeof line, ", %ld, %ld; ", static_cast<long>(UTicksToTicks(GetClipStart(s))),
                      static_cast<long>(UTicksToTicks(GetClipEnd(s))));
        text += line;
      }
    }
    text += "\r\n";
  }
  return text;
}

int CClipsView::DumpClips(CFile* file) {
  const std::string text = GetClipsDumpText();
  if (file == nullptr) return kv::docauto::WriteDumpFile("ClipsViewDump.txt", text) == 0 ? 0 : -1;
  try {
    file->Write(text.data(), static_cast<UINT>(text.size()));
  } catch (...) {
    return -1;
  }
  return 0;
}

void CClipsView::AutomationRefreshClips() {
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

// ---- the wave scale and the options ----

// The rows the wave scale stands beside: every shown row from the pane's top to its bottom. A MIDI
// row has no channels; an audio row has those of its first clip still to come on screen, or,
// without one, those its engine track plays. The engine makes a track only when audio first
// reaches it, so an audio track without one counts as mono.
void CClipsView::GetRowRecords(std::vector<ClipsRowRecord>* rows) {
  rows->clear();
  CTVStateManager* manager = Manager();
  if (manager == nullptr) return;
  const RowList list = Rows();
  const int count = static_cast<int>(list.size());
  const int last = YToRow(m_rcClient.Height());
  for (int row = std::max(0, YToRow(0)); row <= last && row < count; ++row) {
    StripState state;
    if (manager->GetState(0, row, &state) != S_OK) break;
    if (!state.shown || state.height == 0) continue;
    CTrack* track = TrackOfRow(list, row);
    if (track == nullptr) return;
    ClipsRowRecord record;
    record.zoom = static_cast<float>(state.laneZoom);
    record.top = RowToY(row);
    record.height = state.height;
    if (track->IsAudio()) {
      CAudTrack* engine = track->GetAudTrack();
      record.channels = engine != nullptr && engine->GetPlaybackInterleave() != 1 ? 2 : 1;
      KVArray<CStream*>* streams = track->GetStreams();
      for (int i = 0; i < streams->GetCount(); ++i) {
        CStream* s = streams->GetItem(i);
        if (s->GetContentType() != CStream::kContentAudio || GetClipEnd(s) <= m_tOrigin) continue;
        const CAudEvent* audio = FirstAudioEvent(s);
        if (audio == nullptr) return;
        record.channels = audio->GetInterleave() == 1 ? 1 : 2;
        break;
      }
    }
    rows->push_back(record);
  }
}

void CClipsView::AdjustWaveZoom(CPoint start, CPoint previous, CPoint point) {
  CTVStateManager* manager = Manager();
  const int row = YToRow(start.y);
  StripState state;
  if (manager == nullptr || manager->GetState(0, row, &state) != S_OK) return;
  const float moved = static_cast<float>(previous.y - point.y) * kWaveZoomPerPixel;
  const double zoom = std::clamp(static_cast<float>(state.laneZoom) + moved, kMinWaveZoom, kMaxWaveZoom);
  if (zoom == state.laneZoom) return;
  state.laneZoom = zoom;
  manager->SetState(0, row, &state);
  InvalidateRow(row, nullptr);
}

void CClipsView::FillOptions(CTrackViewOptionsDlg* dialog) {
  dialog->m_nAudioView = m_nAudioViewer;
  dialog->m_nMidiView = m_nMidiViewer;
  dialog->m_bClipNames.m_value = m_bDrawClipNames;
  dialog->m_bClipContents.m_value = m_bDrawClipContents;
  dialog->m_bAudioAsDb.m_value = m_bAudioAsDb;
  if (CTrackViewFrame* frame = GetFrame()) {
    dialog->m_bVerticalRules.m_value = frame->m_bVerticalRules;
    dialog->m_bLeftClickSetsNow.m_value = frame->m_bSetNowOnLeftClick;
    dialog->m_bRightClickSetsNow.m_value = frame->m_bSetNowOnRightClick;
    dialog->m_bWaveScale.m_value = frame->GetSplitter().IsScaleShown();
  }
}

void CClipsView::StoreOptions(const CTrackViewOptionsDlg& dialog) {
  CTrackViewFrame* frame = GetFrame();
  if (frame != nullptr) {
    frame->SetSetNowOnLeftClick(dialog.m_bLeftClickSetsNow.m_value != 0);
    frame->SetSetNowOnRightClick(dialog.m_bRightClickSetsNow.m_value != 0);
    frame->SetVerticalRules(dialog.m_bVerticalRules.m_value != 0);
  }
  const BOOL audioAsDbChanged = (dialog.m_bAudioAsDb.m_value != 0) != (m_bAudioAsDb != 0);
  m_bDrawClipNames = dialog.m_bClipNames.m_value != 0;
  m_bDrawClipContents = dialog.m_bClipContents.m_value != 0;
  m_bAudioAsDb = dialog.m_bAudioAsDb.m_value != 0;
  m_nAudioViewer = dialog.m_nAudioView;
  m_nMidiViewer = dialog.m_nMidiView;
  CAppRegKey key("Track View", TRUE);
  key.SetDword("DrawClipNames", m_bDrawClipNames ? 1 : 0);
  key.SetDword("DrawClipContents", m_bDrawClipContents ? 1 : 0);
  key.SetDword("AudioAsDb", m_bAudioAsDb ? 1 : 0);
  key.SetDword("AudioViewer", static_cast<DWORD>(m_nAudioViewer));
  key.SetDword("MidiViewer", static_cast<DWORD>(m_nMidiViewer));
  if (frame == nullptr) return;
  if (audioAsDbChanged)
    if (CTrackView* tracks = frame->GetTrackView()) tracks->Invalidate(TRUE);
  frame->GetSplitter().HideWaveScale(dialog.m_bWaveScale.m_value != 0);
  frame->GetSplitter().RecalcLayoutKeepingBusRow(TRUE);
  Invalidate(TRUE);
  if (CView* data = frame->GetMainsDataView()) data->Invalidate(TRUE);
}

void CClipsView::OnViewOptions() {
  CTrackViewOptionsDlg dialog(this);
  FillOptions(&dialog);
  if (dialog.DoModal() == IDOK) StoreOptions(dialog);
}
