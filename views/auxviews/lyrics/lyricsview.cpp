#include "views/auxviews/lyrics/lyricsview.h"

#include <algorithm>
#include <cstring>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/views/appviews.h"
#include "core/seq.h"
#include "edit/dialogs/trackdlgs.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/transport_services.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/mdi.h"
#include "platform/mfc/file.h"
#include "settings/appregkey.h"
#include "views/auxviews/lyrics/hyphenator.h"

namespace {

constexpr const char* kSettingsKey = "Lyrics view";
constexpr int kLastTrackId = 2046;  // the hidden track above is not shown

LONG HintLong(CObject* object) {
  if (auto* hint = dynamic_cast<CHintObject*>(object)) {
    if (const LONG* value = std::get_if<LONG>(&hint->GetPayload())) return *value;
  }
  return -1;
}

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
  if (kv::lyrics::IsHyphenatorAvailable() &&
      !m_hyphenButton.Create("Trennen", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, none, this, kHyphenateId)) {
    return -1;
  }
  if (!m_edit.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_NOHIDESEL, none, this, kEditId)) return -1;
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
  if (m_hyphenButton.m_hWnd != nullptr) m_hyphenButton.MoveWindow(15 * w, h / 4, 14 * w, h * 3 / 2, TRUE);
  m_edit.MoveWindow(w, 2 * h + h / 4, std::max(0, cx - 2 * w), std::max(0, cy - 3 * h), TRUE);
}

void CLyricsView::MakeDisplayFont() {
  const LyricsFont& record = m_settings.fonts[m_nCurrentFont - 1];
  LOGFONTA font{};
  font.lfHeight = -(record.size * 96 / 72);
  font.lfWeight = record.weight;
  font.lfItalic = static_cast<BYTE>(record.italic != 0);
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
