#include "views/auxviews/lyrics/lyricsview.h"

#include <algorithm>
#include <cstring>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/shell/screencolor.h"
#include "app/views/printpreview.h"
#include "app/views/appviews.h"
#include "core/seq.h"
#include "edit/dialogs/trackdlgs.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/transport_services.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/mdi.h"
#include "platform/mfc/file.h"
#include "app/framework/appregkey.h"
#include "views/auxviews/lyrics/hyphenator.h"

namespace {

constexpr const char* kSettingsKey = "Lyrics view";
constexpr int kLastTrackId = 2046;  // the hidden track above is not shown
constexpr UINT kPreviewBar = 30721;
constexpr int kShiftJisCharset = 128;

bool ShiftJisSystem() { return kv::app::Settings().IsShiftJisCharset(); }

CStream* HintStream(CObject* object) {
  if (auto* hint = dynamic_cast<CHintObject*>(object)) {
    if (const auto* ref = std::get_if<kv::hint::StreamRef>(&hint->GetPayload())) return ref->stream;
  }
  return nullptr;
}

}  // namespace

// ---- settings ----

LyricsSettings LyricsSettings::Read() {
  LyricsSettings s;
  s.fonts[0] = {"Arial", 12, 400, 0};
  s.fonts[1] = {"Arial", 24, 400, 0};
  CAppRegKey key(kSettingsKey, FALSE);
  const DWORD delay = key.GetDword("UpdateDelayMS", 1000);
  // A negative or zero pause would commit on every key.
  s.updateDelay = static_cast<int>(delay) > 0 ? static_cast<int>(delay) : 1000;
  for (int i = 0; i < 2; ++i) {
    const std::string prefix = "Font" + std::to_string(i + 1);
    LyricsFont& f = s.fonts[i];
    CString face;
    key.GetString((prefix + "Name").c_str(), f.face.c_str(), face);
    f.face = face.GetString();
    if (f.face.size() > kFaceChars) {
      std::size_t cut = kFaceChars;
      while (cut > 0 && (static_cast<unsigned char>(f.face[cut]) & 0xC0) == 0x80) --cut;
      f.face.resize(cut);
    }
    f.size = static_cast<int>(key.GetDword((prefix + "Size").c_str(), static_cast<DWORD>(f.size)));
    f.weight = static_cast<int>(key.GetDword((prefix + "Weight").c_str(), static_cast<DWORD>(f.weight)));
    f.italic = static_cast<int>(key.GetDword((prefix + "Italic").c_str(), static_cast<DWORD>(f.italic)));
  }
  return s;
}

void LyricsSettings::WriteFont(int which) const {
  CAppRegKey key(kSettingsKey, TRUE);
  const std::string prefix = "Font" + std::to_string(which + 1);
  const LyricsFont& f = fonts[which];
  key.SetString((prefix + "Name").c_str(), f.face.c_str());
  key.SetDword((prefix + "Size").c_str(), static_cast<DWORD>(f.size));
  key.SetDword((prefix + "Weight").c_str(), static_cast<DWORD>(f.weight));
  key.SetDword((prefix + "Italic").c_str(), static_cast<DWORD>(f.italic));
}

// ---- edit ----

BEGIN_MESSAGE_MAP(CLyricsViewEdit, CEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

bool CLyricsViewEdit::IsPlaying() const { return m_pView != nullptr && m_pView->Playing(); }

LRESULT CLyricsViewEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const int oldLine = m_nSelLine;
  const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
  if (m_hWnd == nullptr || message == WM_NCDESTROY || message == WM_DESTROY) return result;
  if (message == WM_PAINT && IsPlaying()) DrawPlayback();
  const bool playing = IsPlaying();
  if (message == EM_SETSEL) {
    int start = 0, end = 0;
    GetSel(start, end);
    if (LineFromChar(start) != oldLine) Recentre();
  } else if (playing != m_bWasPlaying) {
    m_bWasPlaying = playing;
    Recentre();
  }
  return result;
}

void CLyricsViewEdit::Recentre() {
  int start = 0, end = 0;
  GetSel(start, end);
  const int line = LineFromChar(start);
  m_nSelLine = line;
  const int first = GetFirstVisibleLine();
  const int rows = std::max(1, m_nVisibleRows);
  int target = first;
  if (line <= rows / 2) {
    target = 0;
  } else if (GetLineCount() >= first + rows) {
    target = line - rows / 2;
  }
  SetRedraw(FALSE);
  if (target != first) LineScroll(target - first);
  SetRedraw(TRUE);
  if (target != first || m_framed.IsRectEmpty()) {
    Invalidate();
  } else {
    InvalidateRect(&m_framed);
  }
}

void CLyricsViewEdit::DrawPlayback() {
  CClientDC dc(this);
  CFont* font = GetFont();
  CFont* oldFont = font != nullptr ? dc.SelectObject(font) : nullptr;
  m_nLineHeight = std::max(1, static_cast<int>(dc.GetTextExtent("Xy", 2).cy));
  CRect client;
  GetClientRect(&client);
  CRect inner = client;
  inner.DeflateRect(1, 1);
  CPen framePen(PS_INSIDEFRAME, 1, GetScreenColor(0));
  CPen* oldPen = dc.SelectObject(&framePen);
  CBrush* oldBrush = static_cast<CBrush*>(dc.SelectStockObject(NULL_BRUSH));
  dc.Rectangle(&inner);
  m_nVisibleRows = std::max(1, (inner.Height() + 1) / m_nLineHeight);
  const int first = GetFirstVisibleLine();
  m_framed.SetRectEmpty();
  if (m_nSelLine >= first && m_nSelLine < first + inner.Height() / m_nLineHeight) {
    CPen linePen(PS_SOLID, 1, GetScreenColor(3));
    dc.SelectObject(&linePen);
    const int top = (m_nSelLine - first) * m_nLineHeight;
    m_framed = CRect(client.left, top, client.right, std::min(top + m_nLineHeight + 2, static_cast<int>(inner.bottom)));
    dc.Rectangle(&m_framed);
    dc.SelectObject(&framePen);
  }
  dc.SelectObject(oldBrush);
  dc.SelectObject(oldPen);
  if (oldFont != nullptr) dc.SelectObject(oldFont);
}

void CLyricsViewEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
  if (ch == '\t') {
    ReplaceSel(" ", TRUE);
    return;
  }
  Default();
  (void)repeat;
  (void)flags;
}

// ---- view ----

IMPLEMENT_DYNCREATE(CLyricsView, CView)

BEGIN_MESSAGE_MAP(CLyricsView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_SETFOCUS()
ON_CONTROL(EN_CHANGE, CLyricsView::kEditId, OnEditChange)
ON_CONTROL(BN_CLICKED, CLyricsView::kHyphenateId, OnHyphenateButton)
ON_CONTROL(BN_CLICKED, CLyricsView::kFontId, OnFontButton)
ON_COMMAND(33333, OnFontA)
ON_COMMAND(33331, OnFontB)
ON_UPDATE_COMMAND_UI(33333, OnUpdateFontA)
ON_UPDATE_COMMAND_UI(33331, OnUpdateFontB)
ON_COMMAND(33330, OnPickTrack)
ON_COMMAND(33314, OnPrevTrack)
ON_COMMAND(33315, OnNextTrack)
ON_CONTROL(BN_CLICKED, CLyricsView::kShiftJisId, OnShiftJis)
ON_WM_ERASEBKGND()
ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_PREVIEW, OnFilePrintPreview)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, OnUpdateFilePrint)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_DIRECT, OnUpdateFilePrint)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_PREVIEW, OnUpdateFilePrint)
END_MESSAGE_MAP()

CLyricsView::CLyricsView() : m_settings(LyricsSettings::Read()) {}

CLyricsView::~CLyricsView() = default;

CLyricsView::TrackSource& CLyricsView::FirstTrackSource() {
  static TrackSource source = nullptr;
  return source;
}

void CLyricsView::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
  if (activate && activated == this) {
    if (CKorvantaDoc* doc = Doc()) doc->ActivateDocFrame();
    if (dynamic_cast<CMDIChildWnd*>(GetParentFrame()) == nullptr && m_edit.GetSafeHwnd() != nullptr) m_edit.SetFocus();
  }
  CView::OnActivateView(activate, activated, deactivated);
}

CKorvantaDoc* CLyricsView::Doc() const { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

CSeq* CLyricsView::Seq() const {
  CKorvantaDoc* doc = Doc();
  return doc != nullptr ? doc->GetSeq() : nullptr;
}

bool CLyricsView::Playing() const {
  CSeq* seq = Seq();
  const auto& transport = kv::midi::TransportServices();
  return seq != nullptr && transport.IsRunning() && transport.GetActiveSeq() == seq;
}

void CLyricsView::NoMemory() { kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar.")); }

int CLyricsView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  if (FirstTrackSource() != nullptr) {
    m_pTrack = FirstTrackSource()(this);
  } else {
    CSet<CTrack*> tracks(16, 0, FALSE);
    if (!CAppView::GetTrackViewTracks(dynamic_cast<CBaseDocument*>(GetDocument()), 0, tracks)) return -1;
    m_pTrack = tracks.GetCount() > 0 ? tracks.GetAt(0) : nullptr;
  }
  if (m_pTrack != nullptr) m_nTrackId = m_pTrack->GetId();
  const RECT none{0, 0, 0, 0};
  if (!m_fontButton.Create("Schriftart...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, none, this, kFontId)) return -1;
  if (ShiftJisSystem()) {
    if (!m_shiftJisBox.Create("Umschalt-JIS", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, none, this, kShiftJisId)) return -1;
    m_shiftJisBox.SetCheck(g_textCharset == kShiftJisCharset ? BST_CHECKED : BST_UNCHECKED);
  }
  if (kv::lyrics::IsHyphenatorAvailable() &&
      !m_hyphenButton.Create("Trennen", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, none, this, kHyphenateId)) {
    return -1;
  }
  if (!m_edit.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_NOHIDESEL, none, this, kEditId)) return -1;
  m_edit.m_pView = this;
  m_edit.LimitText(kv::lyrics::kMaxTextChars * 4);
  MakeDisplayFont();
  RefreshText();
  return 0;
}

void CLyricsView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (type == SIZE_MINIMIZED || m_edit.m_hWnd == nullptr) return;
  constexpr int w = 8, h = 16;
  m_fontButton.MoveWindow(w, h / 4, 12 * w, h * 3 / 2, TRUE);
  for (CButton* button : {&m_shiftJisBox, &m_hyphenButton}) {
    if (button->m_hWnd != nullptr) button->MoveWindow(15 * w, h / 4, 14 * w, h * 3 / 2, TRUE);
  }
  m_edit.MoveWindow(w, 2 * h + h / 4, std::max(0, cx - 2 * w), std::max(0, cy - 3 * h), TRUE);
}

BYTE CLyricsView::FontCharset() {
  return ShiftJisSystem() ? g_textCharset : static_cast<BYTE>(kv::app::Settings().charset);
}

void CLyricsView::OnShiftJis() {
  SetTextCharset(g_textCharset == kShiftJisCharset ? 0 : kShiftJisCharset);
  if (m_edit.m_hWnd != nullptr) m_edit.SetFocus();
}

BOOL CLyricsView::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

void CLyricsView::MakeDisplayFont() {
  const LyricsFont& record = m_settings.fonts[m_nCurrentFont - 1];
  LOGFONTA font{};
  font.lfHeight = -(record.size * 96 / 72);
  font.lfWeight = record.weight;
  font.lfItalic = static_cast<BYTE>(record.italic != 0);
  font.lfCharSet = FontCharset();
  std::strncpy(font.lfFaceName, record.face.c_str(), sizeof font.lfFaceName - 1);
  m_displayFont.DeleteObject();
  if (!m_displayFont.CreateFontIndirect(&font)) {
    LyricsFont& fallback = m_settings.fonts[m_nCurrentFont - 1];
    fallback = {"MS Sans Serif", 8, 0, 0};
    font = LOGFONTA{};
    font.lfHeight = -(8 * 96 / 72);
    std::strncpy(font.lfFaceName, "MS Sans Serif", sizeof font.lfFaceName - 1);
    m_displayFont.CreateFontIndirect(&font);
  }
  if (m_edit.m_hWnd != nullptr) m_edit.SetFont(&m_displayFont, TRUE);
}

BOOL CLyricsView::BuildLyricsText(std::string* out) {
  return kv::lyrics::BuildLyricsText(m_pTrack, out, &m_spans);
}

void CLyricsView::RefreshText() {
  if (m_pTrack == nullptr || m_edit.m_hWnd == nullptr) return;
  std::string text;
  if (!BuildLyricsText(&text)) {
    NoMemory();
    return;
  }
  int start = 0, end = 0;
  m_edit.GetSel(start, end);
  const int first = m_edit.GetFirstVisibleLine();
  m_bSettingText = true;
  m_edit.SetWindowText(text.c_str());
  m_bSettingText = false;
  m_edit.LineScroll(first, 0);
  auto back = [&](int at) { return at > 0 && at <= static_cast<int>(text.size()) && text[at - 1] == '\n' ? at - 1 : at; };
  m_edit.SetSel(back(start), back(end), FALSE);
  m_edit.SetModify(FALSE);
  m_edit.m_nLastSyllable = -1;
}

void CLyricsView::ApplyLyricsText(const std::string& text) {
  using kv::lyrics::ApplyResult;
  switch (kv::lyrics::ApplyLyricsText(Doc(), m_pTrack, text, this)) {
    case ApplyResult::kDone:
    case ApplyResult::kNoTrack:
      return;
    case ApplyResult::kTooLong:
      kv::doc::ShowWarning("Der Text ist zu lang (höchstens 8191 Zeichen).");
      return;
    case ApplyResult::kNoMemory:
      NoMemory();
      return;
  }
}

void CLyricsView::CommitText() {
  if (m_edit.m_hWnd == nullptr) return;
  if (!Playing()) {
    CString text;
    m_edit.GetWindowText(text);
    m_bPending = false;
    ApplyLyricsText(text.GetString());
    m_edit.SetModify(FALSE);
  }
  RefreshText();
}

void CLyricsView::OnEditChange() {
  if (m_bSettingText) return;
  // Typing during playback waits for the first timer tick after the stop.
  m_bPending = true;
  if (SetTimer(kUpdateTimer, static_cast<UINT>(m_settings.updateDelay)) == 0 && !Playing()) {
    m_bPending = false;
    CommitText();
  }
}

// The keys go to the text.
void CLyricsView::OnSetFocus(CWnd*) {
  if (m_edit.m_hWnd != nullptr) m_edit.SetFocus();
}

void CLyricsView::OnTimer(UINT_PTR id) {
  if (id != kUpdateTimer || Playing()) return;
  KillTimer(kUpdateTimer);
  if (m_bPending) CommitText();
}

void CLyricsView::SelectSyllableAt(TIME tick) {
  if (m_edit.m_hWnd == nullptr) return;
  const int index = kv::lyrics::FindSyllableAt(m_spans, tick);
  if (index < 0) {
    m_edit.SetSel(0, 0, FALSE);
    return;
  }
  if (index == m_edit.m_nLastSyllable) return;
  m_edit.SetSel(m_spans[static_cast<std::size_t>(index)].start, m_spans[static_cast<std::size_t>(index)].end, FALSE);
  m_edit.m_nLastSyllable = index;
}

void CLyricsView::Hyphenate() {
  if (Playing() || m_edit.m_hWnd == nullptr) return;
  if (m_bPending || m_edit.GetModify()) {
    KillTimer(kUpdateTimer);
    CommitText();
  }
  CString text;
  m_edit.GetWindowText(text);
  int from = 0, to = 0;
  m_edit.GetSel(from, to);
  std::string result;
  int end = 0;
  if (!kv::lyrics::HyphenateRange(text.GetString(), from, to, kv::lyrics::kMaxTextChars, &result, &end)) return;
  const int start = from == to ? 0 : from;
  m_bSettingText = true;
  m_edit.SetWindowText(result.c_str());
  m_bSettingText = false;
  m_edit.SetSel(start, end, FALSE);
  m_bPending = false;
  ApplyLyricsText(result);
  m_edit.SetModify(FALSE);
  RefreshText();
  m_edit.SetSel(start, end, FALSE);
}

void CLyricsView::OnHyphenateButton() {
  Hyphenate();
  if (m_edit.m_hWnd != nullptr) m_edit.SetFocus();
}

void CLyricsView::SetTrackId(int id) {
  CSeq* seq = Seq();
  CTrack* track = seq != nullptr ? seq->GetTrack(id) : nullptr;
  if (track == nullptr) return;
  m_pTrack = track;
  m_nTrackId = id;
  RefreshText();
  if (CFrameWnd* frame = GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
}

void CLyricsView::ShowPreviousTrack() {
  CSeq* seq = Seq();
  if (seq == nullptr) return;
  for (int id = m_nTrackId - 1; id >= 0; --id) {
    if (seq->GetTrack(id) != nullptr) return SetTrackId(id);
  }
}

void CLyricsView::ShowNextTrack() {
  CSeq* seq = Seq();
  if (seq == nullptr) return;
  for (int id = m_nTrackId + 1; id <= kLastTrackId; ++id) {
    if (seq->GetTrack(id) != nullptr) return SetTrackId(id);
  }
}

void CLyricsView::OnPrevTrack() { ShowPreviousTrack(); }
void CLyricsView::OnNextTrack() { ShowNextTrack(); }
void CLyricsView::OnFontA() { UseFont(1); }
void CLyricsView::OnFontB() { UseFont(2); }
void CLyricsView::OnUpdateFontA(CCmdUI* ui) { ui->SetCheck(m_nCurrentFont == 1 ? 1 : 0); }
void CLyricsView::OnUpdateFontB(CCmdUI* ui) { ui->SetCheck(m_nCurrentFont == 2 ? 1 : 0); }

void CLyricsView::OnPickTrack() { PickTrack(); }

void CLyricsView::PickTrack() {
  CSeq* seq = Seq();
  if (seq == nullptr) return;
  int rows = m_nTrackId + 1;
  for (int id = 0; id <= kLastTrackId; ++id) {
    if (seq->GetTrack(id) != nullptr) rows = std::max(rows, id + 1);
  }
  // One row more for a track not made yet.
  int chosen = m_nTrackId;
  CPickTrackDlg dialog(std::min(rows + 1, kLastTrackId + 1), &chosen, this);
  if (dialog.DoModal() == IDOK && chosen != m_nTrackId && chosen >= 0 && chosen <= kLastTrackId) {
    if (seq->GetTrack(chosen) == nullptr) CTrack::Create(seq, chosen, 0);
    if (seq->GetTrack(chosen) != nullptr) {
      SetTrackId(chosen);
    } else {
      m_nTrackId = chosen;
    }
  }
  SetFocus();
  if (CFrameWnd* frame = GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
}

void CLyricsView::OnFontButton() {
  ChooseDisplayFont();
  if (m_edit.m_hWnd != nullptr) m_edit.SetFocus();
}

void CLyricsView::ChooseDisplayFont() {
  LyricsFont& record = m_settings.fonts[m_nCurrentFont - 1];
  LOGFONTA font{};
  font.lfHeight = -(record.size * 96 / 72);
  font.lfWeight = record.weight;
  font.lfItalic = static_cast<BYTE>(record.italic != 0);
  std::strncpy(font.lfFaceName, record.face.c_str(), sizeof font.lfFaceName - 1);
  CFontDialog dialog(&font, CF_SCREENFONTS | CF_NOVECTORFONTS | CF_FORCEFONTEXIST, nullptr, this);
  if (dialog.DoModal() != IDOK) return;
  LOGFONTA chosen{};
  dialog.GetCurrentFont(&chosen);
  record.face = std::string(chosen.lfFaceName).substr(0, LyricsSettings::kFaceChars);
  record.size = std::max(1, dialog.GetSize() / 10);
  record.weight = chosen.lfWeight;
  record.italic = chosen.lfItalic != 0 ? 1 : 0;
  m_settings.WriteFont(m_nCurrentFont - 1);
  MakeDisplayFont();
}

void CLyricsView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  CFrameWnd* frame = GetParentFrame();
  if (frame == nullptr || frame->IsZoomed()) return;
  const int w = std::max(1, g_nAvgCharWidth);
  const int h = std::max(8, g_nLineHeight);
  frame->SetWindowPos(nullptr, 0, 0, 80 * w, 27 * h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CLyricsView::UseFont(int which) {
  m_nCurrentFont = which == 2 ? 2 : 1;
  MakeDisplayFont();
  if (m_edit.m_hWnd == nullptr) return;
  m_edit.LineScroll(-1000, 0);
  m_edit.m_nLastSyllable = -1;
  if (CSeq* seq = Seq()) SelectSyllableAt(seq->GetNow());
}

void CLyricsView::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  const LONG param = HintLong(hintObject);
  const bool thisTrack = param == -1 || param == m_nTrackId;
  switch (hint) {
    case 2: case 7: case 8: case 9: case 10: case 11: case 21: case 22: case 23: case 27: case 28: case 29:
      return;
    case 5:
    case 18:
    case 19:
      if ((hint != 5 || thisTrack)) {
        if (CFrameWnd* frame = GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
      }
      return;
    case 13:
      SelectSyllableAt(static_cast<TIME>(param));
      return;
    case 16: {
      CStream* stream = HintStream(hintObject);
      if (stream != nullptr && m_pTrack != nullptr && stream->GetTrack() == m_pTrack &&
          m_pTrack->GetStreams()->GetCount() == 1) {
        if (CFrameWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
      }
      return;
    }
    case 17:
      if (thisTrack) {
        m_pTrack = nullptr;
        if (CFrameWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
      }
      return;
    case 25:
      MakeDisplayFont();
      return;
    case 14:
      if (!thisTrack) return;
      break;
    default:
      break;
  }
  // Typed text that waits for its commit is not rebuilt away.
  if (!m_bPending) RefreshText();
}

BOOL CLyricsView::SaveViewData(CFile* file, const BYTE placement[44]) {
  BYTE data[kViewDataSize] = {};
  std::memcpy(data, placement, 44);
  const std::int32_t font = m_nCurrentFont == 2 ? 3 : 2;
  const std::int32_t track = m_nTrackId;
  std::memcpy(data + 44, &font, 4);
  std::memcpy(data + 48, &track, 4);
  file->Write(data, kViewDataSize);
  return TRUE;
}

BOOL CLyricsView::RestoreViewData(CFile* file, DWORD size, BOOL placementOnly, BYTE placement[44]) {
  if (size != kViewDataSize) return FALSE;
  BYTE data[kViewDataSize] = {};
  if (file->Read(data, kViewDataSize) != kViewDataSize) return FALSE;
  std::int32_t font = 0, track = 0;
  std::memcpy(&font, data + 44, 4);
  std::memcpy(&track, data + 48, 4);
  std::memcpy(placement, data, 44);
  if (!placementOnly) {
    CSeq* seq = Seq();
    if (CTrack* found = seq != nullptr && track >= 0 ? seq->GetTrack(track) : nullptr) m_pTrack = found;
    if (track >= 0 && track <= kLastTrackId) m_nTrackId = track;
  }
  UseFont(font == 2 ? 1 : 2);
  if (!placementOnly) RefreshText();
  return TRUE;
}

// ---- printing ----

std::string CLyricsView::WithoutHyphens(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-') {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return out;
}

BOOL CLyricsView::OnPreparePrinting(CPrintInfo* info) {
  m_nLastPage = -1;
  info->SetMaxPage(65535);
  return DoPreparePrinting(info);
}

void CLyricsView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
  LyricsFont& record = m_settings.fonts[m_nCurrentFont - 1];
  auto make = [&] {
    LOGFONTA font{};
    font.lfHeight = -::MulDiv(record.size, dc->GetDeviceCaps(LOGPIXELSY), 72);
    font.lfWeight = 400;
    font.lfItalic = static_cast<BYTE>(record.italic != 0);
    font.lfCharSet = FontCharset();
    std::strncpy(font.lfFaceName, record.face.c_str(), sizeof font.lfFaceName - 1);
    m_printFont.DeleteObject();
    return m_printFont.CreateFontIndirect(&font) != FALSE;
  };
  bool made = make();
  if (!made && kv::app::Settings().IsJapanese()) {
    record = {"MS Sans Serif", 8, 0, 0};
    made = make();
  }
  m_bPrintContinues = made;
  info->m_bContinuePrinting = made ? TRUE : FALSE;
}

void CLyricsView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  CView::OnPrepareDC(dc, info);
  if (info == nullptr) return;
  if (m_nLastPage > 0) {
    info->m_bContinuePrinting = info->m_nCurPage <= static_cast<UINT>(m_nLastPage) ? TRUE : FALSE;
  } else {
    info->m_bContinuePrinting = m_bPrintContinues ? TRUE : FALSE;
  }
}

void CLyricsView::OnPrint(CDC* dc, CPrintInfo* info) {
  m_bPrintContinues = true;
  CString edited;
  if (m_edit.m_hWnd != nullptr) m_edit.GetWindowText(edited);
  const std::string text = WithoutHyphens(edited.GetString());
  CFont* old = dc->SelectObject(&m_printFont);
  const int m = dc->GetDeviceCaps(LOGPIXELSY) / 2;
  const int horz = dc->GetDeviceCaps(HORZRES);
  const int bottom = dc->GetDeviceCaps(VERTRES) - m;
  const int page = static_cast<int>(info->m_nCurPage);
  CString header;
  const CString name = Doc() != nullptr ? Doc()->GetProjectName() : CString();
  if (!ShiftJisSystem()) {
    header.Format(kv::doc::Text(16755, "%s, Seite %d").GetString(), name.GetString(), page);
  } else if (g_textCharset != kShiftJisCharset) {
    header.Format("%s, Page %d", name.GetString(), page);
  }
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  auto width = [&](const std::string& s) { return static_cast<int>(dc->GetTextExtent(s.c_str(), static_cast<int>(s.size())).cx); };
  const int headerHeight = std::max(1, static_cast<int>(dc->GetTextExtent(header.IsEmpty() ? "Xy" : header.GetString(),
                                                                         header.IsEmpty() ? 2 : header.GetLength()).cy));
  const int lineHeight = std::max(1, static_cast<int>(dc->GetTextExtent("Xy", 2).cy));
  std::size_t at = 0;  // the next character to lay out
  int laidOut = 0;
  for (int k = 1; k <= page; ++k) {
    const bool draw = k == page;
    laidOut = k;
    if (draw && !header.IsEmpty()) dc->TextOut((horz - width(header.GetString())) / 2, m, header.GetString(), header.GetLength());
    int y = m + headerHeight * 3 / 2;
    while (at < text.size()) {
      if (text[at] == '\n') {
        // An empty line adds its height while it fits.
        ++at;
        if (y + lineHeight <= bottom) y += lineHeight;
        continue;
      }
      if (y + lineHeight > bottom) break;
      while (at < text.size() && text[at] == ' ') ++at;
      std::string line;
      std::size_t end = at;
      while (end < text.size() && text[end] != '\n') {
        std::size_t word = end;
        while (word < text.size() && text[word] == ' ') ++word;
        std::size_t stop = word;
        while (stop < text.size() && text[stop] != ' ' && text[stop] != '\n') ++stop;
        const std::string longer = text.substr(at, stop - at);
        // A single word wider than the page is printed whole.
        if (!line.empty() && width(longer) + 2 * m >= horz) break;
        line = longer;
        end = stop;
      }
      if (draw && !line.empty()) dc->TextOut(m, y, line.c_str(), static_cast<int>(line.size()));
      y += lineHeight;
      at = end;
      if (at < text.size() && text[at] == '\n') ++at;
    }
    if (at >= text.size()) break;
  }
  if (at >= text.size()) {
    m_bPrintContinues = false;
    m_nLastPage = laidOut;
    if (info->m_pPD != nullptr) info->SetMaxPage(static_cast<UINT>(laidOut));
  }
  dc->SelectObject(old);
}

void CLyricsView::OnEndPrinting(CDC*, CPrintInfo*) { m_printFont.DeleteObject(); }

void CLyricsView::OnUpdateFilePrint(CCmdUI* ui) {
  ui->Enable(!Playing() && m_edit.m_hWnd != nullptr && m_edit.GetWindowTextLength() > 0 ? TRUE : FALSE);
}

void CLyricsView::OnFilePrintPreview() {
  kv::views::RegisterPreviewBar(kPreviewBar);
  kv::views::PreviewInMainWindow(this, kPreviewBar);
}
