#include "views/auxviews/loopconstr/loopconstrframe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "app/bars/barcommon.h"
#include "app/bars/barglyphs.h"
#include "app/framework/basedoc.h"
#include "app/framework/baseapp.h"
#include "base/strres.h"
#include "core/loopremix.h"
#include "core/stream.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/ui/resource.h"
#include "views/auxviews/auxviewframes.h"

namespace kv::loopconstr {

namespace {
// Tool bar 683 and 801; 0 is a separator. The label, field, list and slider items become the
// places of their controls.
const std::vector<UINT> kBar1 = {kCmdLoopEnable, kLabelBeats,   kFieldBeats,  0,           kCmdStretchEnable, kLabelTempo,
                                 kFieldTempo,    0,             kCmdFollowPitch, kLabelRefNote, kListRefNote,  kLabelPitch,
                                 kFieldCoarse,   kFieldFine,    0,            kCmdStopPreview, kCmdPreviewLoop, kCmdPreviewOption,
                                 kCmdPreviewBus};
const std::vector<UINT> kBar2 = {kCmdSelectTool, kCmdEraseTool, kCmdDefaultMarkers, 0, kLabelResolution, kSliderResolution,
                                 kLabelThreshold, kSliderThreshold};

const StringTableEntry kStrings[] = {
    {kCmdLoopEnable, "Schleife aktivieren\nSchleife aktivieren"},
    {kFieldBeats, "Schläge im Clip\nSchläge im Clip"},
    {kCmdStretchEnable, "Dehnung aktivieren\nDehnung aktivieren"},
    {kFieldTempo, "Originaltempo\nOriginaltempo"},
    {kCmdFollowPitch, "Der Projekttonhöhe folgen\nDer Projekttonhöhe folgen"},
    {kFieldCoarse, "Grobe Tonhöhe\nGrobe Tonhöhe"},
    {kFieldFine, "Feinstimmung (Cent)\nFeinstimmung (Cent)"},
    {kCmdStopPreview, "Vorhören beenden\nVorhören beenden"},
    {kCmdPreviewLoop, "Schleife vorhören\nSchleife vorhören"},
    {kCmdPreviewBus, "Vorhören-Bus\nVorhören-Bus"},
    {kCmdSelectTool, "&Auswählen\n&Auswählen"},
    {kCmdEraseTool, "Markierung löschen\nMarkierung löschen"},
    {kCmdDefaultMarkers, "Alle Standard-Markierungen\nAlle Standard-Markierungen"},
    {kSliderResolution, "Automatische Vorgabe-Markierung\nAutomatische Vorgabe-Markierung"},
    {kSliderThreshold, "Übergangserkennung\nÜbergangserkennung"},
};

kv::bars::Glyph GlyphOf(UINT id) {
  using kv::bars::Shape;
  switch (id) {
    case kCmdLoopEnable: return {Shape::kLoop, RGB(0, 0, 128)};
    case kCmdStretchEnable: return {Shape::kResize, RGB(0, 0, 128)};
    case kCmdFollowPitch: return {Shape::kNote, RGB(0, 0, 128)};
    case kCmdStopPreview: return {Shape::kStop, RGB(0, 0, 0)};
    case kCmdPreviewLoop: return {Shape::kPlay, RGB(0, 128, 0)};
    case kCmdPreviewBus: return {Shape::kOutput, RGB(0, 0, 0)};
    case kCmdSelectTool: return kv::bars::CommandGlyph(32810);
    case kCmdEraseTool: return kv::bars::CommandGlyph(32813);
    case kCmdPreviewOption: return {Shape::kOptions, RGB(0, 0, 0)};
    case kCmdDefaultMarkers: return {Shape::kGrid, RGB(192, 0, 0)};
    default: return {Shape::kDots, RGB(0, 0, 0)};
  }
}

void RegisterBar(UINT bar, UINT bitmap, const std::vector<UINT>& items) {
  std::vector<kv::bars::Glyph> glyphs;
  for (UINT id : items) {
    if (id != 0) glyphs.push_back(GlyphOf(id));
  }
  kv::bars::RegisterToolBar(bar, items, glyphs);
  kv::bars::RegisterBitmap(bitmap, glyphs);
}

const char* const kResolutionTexts[] = {"Keine\u00A0Marken", "Ganze\u00A0Noten", "Halbe\u00A0Noten", "Viertelnoten",
                                        "Achtelnoten",       "16tel-Noten",      "32tel-Noten",      "64tel-Noten"};
const char* const kNoteNames[] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};

// Edges of a sizing drag.
constexpr UINT kEdgeLeft = 1, kEdgeTop = 3, kEdgeTopLeft = 4, kEdgeTopRight = 5, kEdgeBottomLeft = 7;

int CharWidth() { return std::max(1, g_nAvgCharWidth); }
}  // namespace

std::string ResolutionText(int code) { return code >= 0 && code < 8 ? kResolutionTexts[code] : std::string(); }

std::string ThresholdText(int percent) {
  CString text;
  text.Format("Übergangserkennung %d%%:", percent);
  return text.GetString();
}

void EnforceMinimumSize(RECT* rect, UINT edge, int minWidth, int minHeight) {
  if (rect == nullptr) return;
  if (rect->right - rect->left < minWidth) {
    if (edge == kEdgeLeft || edge == kEdgeTopLeft || edge == kEdgeBottomLeft) rect->left = rect->right - minWidth;
    else rect->right = rect->left + minWidth;
  }
  if (rect->bottom - rect->top < minHeight) {
    if (edge == kEdgeTop || edge == kEdgeTopLeft || edge == kEdgeTopRight) rect->top = rect->bottom - minHeight;
    else rect->bottom = rect->top + minHeight;
  }
}

void RegisterLoopConstrResources() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const StringTableEntry& e : kStrings) {
    if (!kv::FindStringResource(nullptr, e.id)) kv::RegisterStringTable(nullptr, &e, 1);
  }
  RegisterBar(kToolBar1, kBitmap1, kBar1);
  RegisterBar(kToolBar2, kBitmap2, kBar2);
  const BYTE v = FVIRTKEY | FCONTROL;
  kv::ui::RegisterAcceleratorTable(nullptr, kAccelerators, {{v, VK_LEFT, kCmdZoomOut}, {v, VK_RIGHT, kCmdZoomIn}});
}

}  // namespace kv::loopconstr

using namespace kv::loopconstr;

// ---- CToolbarEdit ----

namespace {
bool CtrlDown() { return ::GetKeyState(VK_CONTROL) < 0; }
}  // namespace

void CToolbarEdit::FocusFrame() {
  m_bMovedFocus = true;
  if (m_pFrameWnd != nullptr && m_pFrameWnd->GetSafeHwnd() != nullptr) m_pFrameWnd->SetFocus();
}

BOOL CToolbarEdit::EndKey(UINT vk) {
  if (CtrlDown()) {
    UINT edit = 0;
    switch (vk) {
      case 'C': case 3: edit = WM_COPY; break;
      case 'V': case 22: edit = WM_PASTE; break;
      case 'X': case 24: edit = WM_CUT; break;
      case 'Z': case 26: edit = WM_UNDO; break;
      default: break;
    }
    if (edit != 0) {
      PostMessage(edit);
      return TRUE;
    }
  }
  int start = 0;
  int end = 0;
  GetSel(start, end);
  bool ends = false;
  switch (vk) {
    case VK_TAB: case VK_RETURN: case VK_ESCAPE: case VK_UP: case VK_DOWN: ends = true; break;
    case VK_LEFT: ends = start == 0 && end == 0; break;
    case VK_RIGHT: ends = start == GetWindowTextLength(); break;
    default: break;
  }
  if (!ends) return FALSE;
  FocusFrame();
  return TRUE;
}

BOOL CToolbarEdit::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->hwnd == m_hWnd && EndKey(static_cast<UINT>(msg->wParam))) return TRUE;
  return CPropEditCtrl::PreTranslateMessage(msg);
}

LRESULT CToolbarEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (EndKey(static_cast<UINT>(wParam))) return 0;
      break;
    case WM_CHAR:
      if (wParam == '\t' || wParam == '\n' || wParam == '\r' || wParam == ' ') {
        FocusFrame();
        return 0;
      }
      break;
    case WM_CANCELMODE:
      if (!m_bMovedFocus) FocusFrame();
      break;
    default:
      break;
  }
  return CPropEditCtrl::WindowProc(message, wParam, lParam);
}

// ---- the sliders and their bar ----

LRESULT CToolBarSlider::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CSliderCtrl::WindowProc(message, wParam, lParam);
  if (message == WM_LBUTTONUP && m_pPart != nullptr) m_pPart->OnSliderRelease(this);
  return result;
}

LRESULT CLCVToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HSCROLL && m_pPart != nullptr && lParam != 0) {
    if (auto* slider = dynamic_cast<CSliderCtrl*>(CWnd::FromHandlePermanent(reinterpret_cast<HWND>(lParam)))) {
      m_pPart->OnSliderMove(slider);
      return 0;
    }
  }
  return CToolBar::WindowProc(message, wParam, lParam);
}

// ---- CLoopConstrViewFrame ----

CLoopConstrViewFrame::CLoopConstrViewFrame(CFrameWnd* host) : CAppView(ID_VIEW_LOOPCONSTR), m_pHost(host), m_bar1(this), m_bar2(this) {}
CLoopConstrViewFrame::~CLoopConstrViewFrame() = default;

CBaseAppViewFactory* CLoopConstrViewFrame::GetFactory() { return &GetLoopConstrViewFactory(); }

void CLoopConstrViewFrame::GetTitle(CString& title) {
  CDocument* doc = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title.Format("%s - Schleifen-Manager", doc != nullptr ? doc->GetTitle().GetString() : "");
}

CLoopConstrView* CLoopConstrViewFrame::GetLoopView() const {
  if (m_pHost == nullptr || m_pHost->GetSafeHwnd() == nullptr) return nullptr;
  return dynamic_cast<CLoopConstrView*>(m_pHost->GetDlgItem(AFX_IDW_PANE_FIRST));
}

CToolbarEdit* CLoopConstrViewFrame::GetField(UINT id) {
  switch (id) {
    case kFieldBeats: return &m_beats;
    case kFieldTempo: return &m_tempo;
    case kFieldCoarse: return &m_coarse;
    case kFieldFine: return &m_fine;
    default: return nullptr;
  }
}

CToolBarSlider* CLoopConstrViewFrame::GetSlider(UINT id) {
  return id == kSliderResolution ? &m_resolution : id == kSliderThreshold ? &m_threshold : nullptr;
}

BOOL CLoopConstrViewFrame::CreateClient(CCreateContext* context) {
  if (context == nullptr) return FALSE;
  CWnd* pane = m_pHost->CreateView(context, AFX_IDW_PANE_FIRST);
  if (pane == nullptr) return FALSE;
  if (auto* view = dynamic_cast<CView*>(pane)) m_pHost->SetActiveView(view, FALSE);
  m_pDocument = dynamic_cast<CBaseDocument*>(context->m_pCurrentDoc);
  if (m_pDocument != nullptr) AttachToDocument(m_pDocument);
  return TRUE;
}

BOOL CLoopConstrViewFrame::CreateBar(CLCVToolBar& bar, UINT resource, UINT bitmap, UINT id) {
  if (!bar.CreateEx(m_pHost, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), id) || !bar.LoadToolBar(resource) ||
      !bar.LoadBitmap(bitmap)) {
    return FALSE;
  }
  bar.SetBarStyle(bar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);
  bar.SetBorders(bar.m_cxLeftBorder, 0, bar.m_cxRightBorder, 0);
  return TRUE;
}

BOOL CLoopConstrViewFrame::MakeLabel(CLCVToolBar& bar, int index, UINT id, const char* text, const char* measure, CStatic& label) {
  CClientDC dc(m_pHost);
  CFont* old = dc.SelectObject(&m_font);
  const CSize size = dc.GetTextExtent(measure, static_cast<int>(std::strlen(measure)));
  dc.SelectObject(old);
  const CRect item = kv::bars::SetToolBarSeparator(bar, index, id, size.cx + 4);
  const int top = (item.top + item.bottom) / 2 - size.cy / 2 - 1;
  if (!label.Create(text, WS_CHILD | WS_VISIBLE | SS_RIGHT, CRect(item.left + 4, top, item.left + 4 + size.cx, top + size.cy), &bar)) {
    return FALSE;
  }
  label.SetFont(&m_font);
  return TRUE;
}

BOOL CLoopConstrViewFrame::MakeField(int index, UINT id, int chars, CToolbarEdit& field) {
  const CRect item = kv::bars::SetToolBarSeparator(m_bar1, index, id, chars * CharWidth());
  if (!field.CreateEx(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_CENTER, item, &m_bar1, id)) return FALSE;
  field.SetFont(&m_font);
  field.SetFrameWnd(m_pHost);
  field.CreateSpin(TRUE);
  return TRUE;
}

BOOL CLoopConstrViewFrame::MakeSlider(int index, UINT id, int maximum, int page, CToolBarSlider& slider) {
  const CRect item = kv::bars::SetToolBarSeparator(m_bar2, index, id, 25 * CharWidth());
  if (!slider.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_BOTH | TBS_NOTICKS, item, &m_bar2, id)) return FALSE;
  slider.SetRange(0, maximum);
  slider.SetLineSize(1);
  slider.SetPageSize(page);
  return TRUE;
}

BOOL CLoopConstrViewFrame::BuildBar1() {
  if (!MakeLabel(m_bar1, 1, kLabelBeats, "Schläge in Clip:", "Schläge in Clip:", m_labels[0]) ||
      !MakeField(2, kFieldBeats, 7, m_beats) || !MakeLabel(m_bar1, 5, kLabelTempo, "Orig. BPM:", "Orig. BPM:", m_labels[1]) ||
      !MakeField(6, kFieldTempo, 11, m_tempo) ||
      !MakeLabel(m_bar1, 9, kLabelRefNote, "Referenznote:", "Referenznote:", m_labels[2])) {
    return FALSE;
  }
  CRect item = kv::bars::SetToolBarSeparator(m_bar1, 10, kListRefNote, 10 * CharWidth());
  item.bottom += 18 * std::max(8, g_nLineHeight);
  if (!m_refNotes.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, item, &m_bar1, kListRefNote)) return FALSE;
  m_refNotes.SetFont(&m_font);
  for (int i = 0; i < 12; ++i) m_refNotes.SetItemData(m_refNotes.AddString(kNoteNames[i]), static_cast<DWORD_PTR>(i));
  m_refNotes.SetCurSel(0);
  if (!MakeLabel(m_bar1, 11, kLabelPitch, "Tonhöhe:", "Tonhöhe:", m_labels[3]) || !MakeField(12, kFieldCoarse, 7, m_coarse) ||
      !MakeField(13, kFieldFine, 11, m_fine)) {
    return FALSE;
  }
  return TRUE;
}

BOOL CLoopConstrViewFrame::BuildBar2() {
  return MakeLabel(m_bar2, 4, kLabelResolution, ResolutionText(0).c_str(), "Viertelnoten", m_labels[4]) &&
         MakeSlider(5, kSliderResolution, 7, 1, m_resolution) &&
         MakeLabel(m_bar2, 6, kLabelThreshold, ThresholdText(0).c_str(), ThresholdText(100).c_str(), m_labels[5]) &&
         MakeSlider(7, kSliderThreshold, 100, 10, m_threshold);
}

int CLoopConstrViewFrame::OnHostCreate() {
  if (m_pHost == nullptr || m_pHost->m_hWnd == nullptr) return -1;
  RegisterLoopConstrResources();
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kAccelerators));
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (!::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) || !m_font.CreateFontIndirect(&metrics.lfMessageFont)) {
    LOGFONTA plain{};
    plain.lfHeight = -12;
    m_font.CreateFontIndirect(&plain);
  }
  for (auto* bar : {&m_bar1, &m_bar2}) {
    const bool first = bar == &m_bar1;
    if (!CreateBar(*bar, first ? kToolBar1 : kToolBar2, first ? kBitmap1 : kBitmap2, AFX_IDW_TOOLBAR + (first ? 0 : 1))) return -1;
    if (!(first ? BuildBar1() : BuildBar2())) return -1;
    CRect button;
    bar->GetItemRect(0, &button);
    bar->SetHeight(button.Height() + 4);
  }
  if (!AddControlTips()) return -1;
  m_pHost->RecalcLayout();
  if (CLoopConstrView* view = GetLoopView()) {
    view->SetBars(this);
    view->SetPreviewBus(m_nPreviewBus);
  }
  return 0;
}

BOOL CLoopConstrViewFrame::AddControlTips() {
  if (!m_tips.Create(m_pHost)) return FALSE;
  // The controls stand on the bars' separators, which the bars' own tips pass over; the list's
  // command has no tip text.
  for (CWnd* control : std::initializer_list<CWnd*>{&m_beats, &m_tempo, &m_coarse, &m_fine, &m_resolution, &m_threshold}) {
    if (!m_tips.AddToolText(control, static_cast<UINT>(control->GetDlgCtrlID()))) return FALSE;
  }
  return TRUE;
}

void CLoopConstrViewFrame::OnHostDestroy() {
  if (m_tips.GetSafeHwnd() != nullptr) m_tips.DestroyWindow();
  if (GetLoopView() != nullptr && !m_bClosing) SaveViewDataToRegistry();
  m_bClosing = TRUE;
  if (CLoopConstrView* view = GetLoopView()) view->SetBars(nullptr);
  if (m_pDocument != nullptr) DetachFromDocument(m_pDocument);
  m_pDocument = nullptr;
}

int CLoopConstrViewFrame::BarHeights() {
  int total = 0;
  for (auto* bar : {&m_bar1, &m_bar2}) {
    if (bar->GetSafeHwnd() == nullptr) continue;
    CRect rect;
    bar->GetWindowRect(&rect);
    total += rect.Height();
  }
  return total;
}

BOOL CLoopConstrViewFrame::FrameMessage(UINT message, WPARAM wParam, LPARAM lParam, const std::function<LRESULT()>& base,
                                        LRESULT* result) {
  switch (message) {
    case WM_CREATE:
      *result = base();
      if (*result != -1) *result = OnHostCreate();
      return TRUE;
    case WM_DESTROY:
      OnHostDestroy();
      return FALSE;
    case WM_SIZING: {
      *result = base();
      const int b = CLoopConstrView::RulerUnit();
      const int paneTop = CLoopConstrView::MarkerBand() + b;
      EnforceMinimumSize(reinterpret_cast<RECT*>(lParam), static_cast<UINT>(wParam), 5 * b, 7 * b + paneTop + BarHeights());
      *result = TRUE;
      return TRUE;
    }
    case WM_COMMAND: {
      const UINT id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      if (code == EN_KILLFOCUS && GetField(id) != nullptr) {
        ApplyField(id);
      } else if (code == CBN_SELCHANGE && id == kListRefNote) {
        OnReferenceNoteChange();
      } else {
        return FALSE;
      }
      *result = 0;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL CLoopConstrViewFrame::RouteCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  const bool toView = (id >= 32810 && id <= 32812) || (id >= 32815 && id <= 32818) || (id >= 32831 && id <= 32833) ||
                      (id >= 32940 && id <= 32943) || (id >= 33210 && id <= 33211);
  if (!toView) return FALSE;
  CLoopConstrView* view = GetLoopView();
  return view != nullptr && view->OnCmdMsg(id, code, extra, info);
}

BOOL CLoopConstrViewFrame::TranslateKeys(MSG* msg) {
  return m_hAccel != nullptr && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
         ::TranslateAcceleratorA(m_pHost->m_hWnd, m_hAccel, msg) != 0;
}

void CLoopConstrViewFrame::ShowValue(CToolbarEdit& field, double value) {
  if (auto* whole = dynamic_cast<CPropInt*>(field.m_pProperty)) whole->m_value = static_cast<std::int32_t>(value);
  else if (auto* real = dynamic_cast<CPropDouble*>(field.m_pProperty)) real->m_value = value;
  if (field.GetSafeHwnd() == nullptr) return;
  CString text;
  field.m_pProperty->Format(text, m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr);
  field.SetWindowText(text);
  field.Invalidate();
}

void CLoopConstrViewFrame::ShowOriginalTempo(double tempo) { ShowValue(m_tempo, tempo); }

void CLoopConstrViewFrame::EnableField(UINT id, BOOL on) {
  CWnd* control = id == kListRefNote ? static_cast<CWnd*>(&m_refNotes) : GetField(id);
  if (control != nullptr && control->GetSafeHwnd() != nullptr && (control->IsWindowEnabled() != FALSE) != (on != FALSE))
    control->EnableWindow(on);
}

void CLoopConstrViewFrame::ApplyField(UINT id) {
  CLoopConstrView* view = GetLoopView();
  CToolbarEdit* field = GetField(id);
  if (view == nullptr || field == nullptr || field->GetSafeHwnd() == nullptr || m_bClosing) return;
  CString typed;
  field->GetWindowText(typed);
  const char* text = typed.GetString();
  switch (id) {
    case kFieldBeats: {
      const int beats = std::atoi(text);
      ShowValue(m_beats, view->SetBeatsInClip(beats) == 1 ? beats : m_beatsValue.m_value);
      break;
    }
    case kFieldTempo: {
      const double tempo = std::atof(text);
      ShowValue(m_tempo, view->SetOriginalTempo(tempo) == 1 ? tempo : m_tempoValue.m_value);
      break;
    }
    case kFieldCoarse: {
      const int semitones = std::atoi(text);
      ShowValue(m_coarse, view->SetPitch(semitones, m_fineValue.m_value) == 1 ? semitones : m_coarseValue.m_value);
      ReloadToolBar();
      break;
    }
    case kFieldFine: {
      const double cents = std::atof(text);
      ShowValue(m_fine, view->SetPitch(m_coarseValue.m_value, cents) == 1 ? cents : m_fineValue.m_value);
      ReloadToolBar();
      break;
    }
    default:
      break;
  }
}

void CLoopConstrViewFrame::ShowReferenceNote(int note) {
  m_nRefNote = note;
  if (m_refNotes.GetSafeHwnd() != nullptr) m_refNotes.SetCurSel(note);
}

void CLoopConstrViewFrame::OnReferenceNoteChange() {
  const int selected = m_refNotes.GetCurSel();
  if (selected >= 0) m_nRefNote = selected;
  if (CLoopConstrView* view = GetLoopView()) view->SetReferenceNote(m_nRefNote);
}

void CLoopConstrViewFrame::ShowResolution(int code) {
  if (m_resolution.GetSafeHwnd() != nullptr) m_resolution.SetPos(code);
  if (m_labels[4].GetSafeHwnd() != nullptr) m_labels[4].SetWindowText(ResolutionText(code).c_str());
  m_nResolution = code;
  if (CLoopConstrView* view = GetLoopView()) view->PreviewMarkerResolution(code);
}

void CLoopConstrViewFrame::ShowThreshold(int percent) {
  if (m_threshold.GetSafeHwnd() != nullptr) m_threshold.SetPos(percent);
  if (m_labels[5].GetSafeHwnd() != nullptr) m_labels[5].SetWindowText(ThresholdText(percent).c_str());
  m_nThreshold = percent;
  if (CLoopConstrView* view = GetLoopView()) view->PreviewTransientThreshold(percent);
}

void CLoopConstrViewFrame::OnSliderMove(CSliderCtrl* slider) {
  if (slider == &m_resolution) ShowResolution(slider->GetPos());
  else if (slider == &m_threshold) ShowThreshold(slider->GetPos());
}

void CLoopConstrViewFrame::OnSliderRelease(CSliderCtrl* slider) {
  if (slider == &m_resolution) ShowResolution(m_nResolution);
  else if (slider == &m_threshold) ShowThreshold(m_nThreshold);
  else return;
  if (CLoopConstrView* view = GetLoopView()) view->SetMarkerOptions(m_nResolution, m_nThreshold);
}

void CLoopConstrViewFrame::ReloadToolBar() {
  CLoopConstrView* view = GetLoopView();
  CStream* clip = view != nullptr ? view->GetCurrentClip() : nullptr;
  const bool groove = clip != nullptr && view->IsGroove();
  int beats = 0;
  double tempo = 0.0;
  if (groove) {
    beats = static_cast<int>(clip->GetLoopRemix()->GetBeats());
    tempo = clip->GetLoopRemix()->GetOrigBPM();
  } else if (clip != nullptr) {
    clip->GetLoopBeatsAndTempo(&beats, &tempo, 0);
  }
  ShowValue(m_beats, beats);
  ShowValue(m_tempo, tempo);
  if (groove) {
    CStreamLoopRemix* loop = clip->GetLoopRemix();
    ShowReferenceNote(static_cast<int>(loop->GetRefPitch()));
    ShowValue(m_fine, loop->GetFineTuneCents());
    ShowValue(m_coarse, loop->GetTransposeSemitones());
    ShowResolution(loop->GetSliceDivision());
    ShowThreshold(loop->GetTransientSensitivity());
  } else {
    ShowReferenceNote(0);
    ShowValue(m_fine, 0.0);
    ShowValue(m_coarse, 0);
    ShowResolution(0);
    ShowThreshold(0);
  }
  m_nPreviewBus = 0;
}

BOOL CLoopConstrViewFrame::SaveViewData(CFile* file, BOOL) {
  CLoopConstrView* view = GetLoopView();
  if (file == nullptr || view == nullptr) return FALSE;
  LoopViewData data = view->GetViewData();
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  m_pHost->GetWindowPlacement(&placement);
  placement.length = sizeof placement;
  static_assert(sizeof placement == LoopViewData::kPlacementSize);
  std::memcpy(data.placement.data(), &placement, sizeof placement);
  const std::vector<BYTE> bytes = data.Write();
  try {
    file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
  } catch (CFileException*) {
    return FALSE;
  }
  return TRUE;
}

BOOL CLoopConstrViewFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL) {
  CLoopConstrView* view = GetLoopView();
  if (file == nullptr || classId == nullptr || view == nullptr) return FALSE;
  const std::size_t want = LoopViewData::RecordSize(*classId, CLSID_LoopConstrView, size);
  if (want == 0) return FALSE;
  std::vector<BYTE> bytes(want, 0);
  UINT read = 0;
  try {
    read = file->Read(bytes.data(), static_cast<UINT>(want));
  } catch (CFileException*) {
    return FALSE;
  }
  LoopViewData data = view->GetViewData();
  if (!data.Read(bytes.data(), read, want)) return FALSE;
  m_nPreviewBus = 0;
  view->ApplyViewData(data);
  WINDOWPLACEMENT placement{};
  std::memcpy(&placement, data.placement.data(), sizeof placement);
  placement.length = sizeof placement;
  CalcInitialFrameRect(&placement);
  view->RecalcExtent();
  return TRUE;
}

void CLoopConstrViewFrame::SwitchHost(const CRuntimeClass* frameClass, const RECT& rect) {
  if (GetLoopView() != nullptr) SwitchFrameKeepingData(m_pHost, this, frameClass, rect, CLSID_LoopConstrView);
}

// ---- the two frames ----

IMPLEMENT_DYNCREATE(CLoopConstrViewMDIFrame, CLockingChildFrame)

CLoopConstrViewMDIFrame::CLoopConstrViewMDIFrame() : CLockingChildFrame(TRUE, 158), CLoopConstrViewFrame(this) { SetFrame(this); }

BOOL CLoopConstrViewMDIFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreateClient(context); }

BOOL CLoopConstrViewMDIFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  return RouteCommand(id, code, extra, info) || CLockingChildFrame::OnCmdMsg(id, code, extra, info);
}

BOOL CLoopConstrViewMDIFrame::PreTranslateMessage(MSG* msg) {
  return TranslateKeys(msg) || CLockingChildFrame::PreTranslateMessage(msg);
}

void CLoopConstrViewMDIFrame::OnFloatRequest(const RECT& rect) { SwitchHost(RUNTIME_CLASS(CLoopConstrViewFloatingFrame), rect); }

LRESULT CLoopConstrViewMDIFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (FrameMessage(message, wParam, lParam, [&] { return CLockingChildFrame::WindowProc(message, wParam, lParam); }, &result))
    return result;
  return CLockingChildFrame::WindowProc(message, wParam, lParam);
}

IMPLEMENT_DYNCREATE(CLoopConstrViewFloatingFrame, CFloatingFrame)

CLoopConstrViewFloatingFrame::CLoopConstrViewFloatingFrame()
    : CFloatingFrame(&GetLoopConstrViewFactory()), CLoopConstrViewFrame(this) {
  SetFrame(this);
}

BOOL CLoopConstrViewFloatingFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) { return CreateClient(context); }

BOOL CLoopConstrViewFloatingFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  return RouteCommand(id, code, extra, info) || CFloatingFrame::OnCmdMsg(id, code, extra, info);
}

BOOL CLoopConstrViewFloatingFrame::PreTranslateMessage(MSG* msg) {
  return TranslateKeys(msg) || CFloatingFrame::PreTranslateMessage(msg);
}

void CLoopConstrViewFloatingFrame::OnDockRequest() {
  RECT rect{};
  GetWindowRect(&rect);
  SwitchHost(GetFactory()->GetFrameClass(&GUID_MDIChildFrame), MapFrameRectToMDIClient(rect));
}

LRESULT CLoopConstrViewFloatingFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (FrameMessage(message, wParam, lParam, [&] { return CFloatingFrame::WindowProc(message, wParam, lParam); }, &result))
    return result;
  return CFloatingFrame::WindowProc(message, wParam, lParam);
}
