#include "views/staff/formatdlg.h"

#include <cstdio>

#include "core/layouts.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/plugins/presetaudition.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "settings/options/percbindingspage.h"
#include "views/staff/staffview.h"

namespace {

// Font dialog options beyond the window layer's list.
constexpr DWORD kFontScalableOnly = 0x00020000;
constexpr DWORD kFontTrueTypeOnly = 0x00040000;
constexpr DWORD kFontNoVertical = 0x01000000;
constexpr DWORD kFontNoSimulations = 0x00001000;

const char* const kClefNames[9] = {"Violinschlüssel", "Baßschlüssel",      "Violin/Baßschlüssel",
                                   "Altschlüssel",    "Tenorschlüssel",    "Oktav. Violinschl.",
                                   "8va Bass",        "Perkussion",        "Perkussion 1 Linie"};
const char* const kFontNames[CStaffDoc::kFontCount] = {"Spurnamen",       "Taktzahlen", "Gesangstext",
                                                       "Vortragszeichen", "Akkord",     "Triolenziffern"};

void RegisterFormatTemplate() {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(CStaffLayoutDlg::kTemplateId)) != nullptr) return;
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "Format der Partituransicht";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.cx = 262, t.cy = 170;
  t.items = {
      MakeDialogItem(0xFFFF, "STATIC", "&Spur:", SS_LEFT, 7, 7, 100, 8),
      MakeDialogItem(CStaffLayoutDlg::kIdTracks, "LISTBOX", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 17,
                     120, 92),
      MakeDialogItem(0xFFFF, "STATIC", "S&chlüssel:", SS_LEFT, 135, 7, 70, 8),
      MakeDialogItem(CStaffLayoutDlg::kIdClef, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 135, 17, 120,
                     120),
      MakeDialogItem(0xFFFF, "STATIC", "&Aufteilen:", SS_LEFT, 135, 37, 50, 8),
      MakeDialogItem(CStaffLayoutDlg::kIdSplit, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 190, 35, 40, 12),
      MakeDialogItem(CStaffLayoutDlg::kIdPercussion, "BUTTON", "&Perkussionseinstellungen...",
                     BS_PUSHBUTTON | WS_TABSTOP, 135, 53, 120, 14),
      MakeDialogItem(CStaffLayoutDlg::kIdBeamRests, "BUTTON", "Pausen durch &Balken verbinden",
                     BS_AUTOCHECKBOX | WS_TABSTOP, 7, 115, 130, 10),
      MakeDialogItem(CStaffLayoutDlg::kIdPedal, "BUTTON", "Pe&dal-Events zeigen", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 128,
                     130, 10),
      MakeDialogItem(CStaffLayoutDlg::kIdChordGrids, "BUTTON", "&Gitarrengriffe zeigen", BS_AUTOCHECKBOX | WS_TABSTOP, 7,
                     141, 130, 10),
      MakeDialogItem(CStaffLayoutDlg::kIdFontList, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 135, 75,
                     120, 100),
      MakeDialogItem(CStaffLayoutDlg::kIdFont, "BUTTON", "Sch&riftart...", BS_PUSHBUTTON | WS_TABSTOP, 135, 93, 120, 14),
      MakeDialogItem(IDOK, "BUTTON", "Schließen", BS_DEFPUSHBUTTON | WS_TABSTOP, 150, 149, 50, 14),
      MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 205, 149, 50, 14),
  };
  kv::ui::RegisterDialogTemplate(nullptr, CStaffLayoutDlg::kTemplateId, std::move(t));
}

// The view's notation font and note drawing as the percussion page's preview takes them.
class CStaffViewDrawContext : public CStaffDrawContext {
 public:
  CStaffViewDrawContext(CStaffView* view, bool oneLine) : m_view(view), m_oneLine(oneLine) {}
  int GetStaffFontSize() const override { return m_view->pointSize; }
  void SetStaffFontSize(int size) override {
    m_view->pointSize = static_cast<std::int16_t>(size);
    HDC screen = ::GetDC(nullptr);
    m_view->CreateStaffFonts(screen, false);
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  }
  int GetLineSpacing() const override { return m_view->lineGap; }
  int GetNoteWidth() const override { return m_view->noteUnit; }
  bool IsOneLineStaff() const override { return m_oneLine; }
  void DrawPercussionNote(HDC dc, int x, int middleY, int staffPitch, int notehead, int articulation,
                          int circle) override {
    m_view->DrawPreviewNote(dc, x, middleY, staffPitch, CStaffView::HeadByte(0, notehead, articulation, circle, 127),
                            m_oneLine);
  }

 private:
  CStaffView* m_view;
  bool m_oneLine;
};

}  // namespace

INT_PTR RunPercussionSheet(CStaffView* view, CWnd* parent, CTrack* track) {
  CString caption;
  caption.Format("%s -- %d", "Perkussionsnotenzuordnung", track->GetTrackIndex() + 1);
  bool oneLine = false;
  for (int e = 0; e < view->trackEntryCount; ++e)
    if (view->trackEntries[e].track == track->GetTrackIndex()) oneLine = view->ClefListIndex(e) == 8;
  CStaffViewDrawContext context(view, oneLine);
  // The page outlives the sheet, whose end still reaches its pages.
  CPercussionBindingsPropPage page(parent, &context);
  CPresetAuditionPropertySheet sheet(view->document, &CPercussionBindingsPropPage::kClassId, nullptr, caption, parent, 0);
  page.m_pLayout = track->GetPercLayout();
  page.m_pStrip = &track->GetStrip();
  sheet.AddPage(&page);
  return sheet.DoModal();
}

BOOL ChooseStaffFont(CWnd* parent, StaffFontDesc* font) {
  LOGFONTA lf{};
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  lf.lfHeight = -(font->size * dpi / 1152);
  lf.lfWeight = font->bold != 0 ? 700 : 400;
  lf.lfItalic = font->italic;
  lf.lfCharSet = static_cast<BYTE>(font->charset);
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", font->face.GetString());
  CFontDialog dialog(&lf,
                     CF_SCREENFONTS | kFontTrueTypeOnly | kFontScalableOnly | kFontNoVertical | CF_NOVECTORFONTS |
                         kFontNoSimulations | CF_FORCEFONTEXIST | CF_LIMITSIZE | CF_INITTOLOGFONTSTRUCT,
                     nullptr, parent);
  dialog.m_cf.nSizeMin = 1;
  dialog.m_cf.nSizeMax = 1024;
  if (dialog.DoModal() != IDOK) return FALSE;
  font->size = static_cast<std::int16_t>(dialog.GetSize() / 10 * 16);
  font->bold = dialog.IsBold() ? 1 : 0;
  font->italic = dialog.IsItalic() ? 1 : 0;
  font->charset = dialog.m_lf.lfCharSet;
  font->face = dialog.GetFaceName();
  return TRUE;
}

CStaffLayoutDlg::CStaffLayoutDlg(CStaffView* view, CWnd* parent)
    : CGenDialog((RegisterFormatTemplate(), kTemplateId), parent), m_pView(view) {}

BOOL CStaffLayoutDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  for (int e = 0; e < m_pView->trackEntryCount; ++e) {
    const int number = m_pView->trackEntries[e].track;
    CTrack* track = m_pView->seq != nullptr ? m_pView->seq->GetTrack(number) : nullptr;
    CString name;
    if (track != nullptr) name = track->GetName();
    if (name.IsEmpty()) name.Format("Unbenannt -- %d", number + 1);
    SendDlgItemMessage(kIdTracks, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
  }
  SendDlgItemMessage(kIdTracks, LB_SETCURSEL, 0);
  for (const char* clef : kClefNames) SendDlgItemMessage(kIdClef, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(clef));
  for (const char* font : kFontNames) SendDlgItemMessage(kIdFontList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(font));
  SendDlgItemMessage(kIdFontList, CB_SETCURSEL, 0);
  Refresh();
  UpdateData(FALSE);
  return TRUE;
}

void CStaffLayoutDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  DDX_Check(dx, kIdBeamRests, m_beamRests);
  DDX_Check(dx, kIdPedal, m_showPedalEvents);
  DDX_Check(dx, kIdChordGrids, m_showChordGrids);
}

int CStaffLayoutDlg::SelectedEntry() {
  const int entry = static_cast<int>(SendDlgItemMessage(kIdTracks, LB_GETCURSEL));
  return entry >= 0 && entry < m_pView->trackEntryCount ? entry : -1;
}

void CStaffLayoutDlg::Refresh() {
  const int entry = SelectedEntry();
  if (entry < 0) return;
  const StaffTrackEntry& e = m_pView->trackEntries[entry];
  m_split.m_keySig = m_pView->measures[0].keySig[e.firstStaff];
  CWnd* split = GetDlgItem(kIdSplit);
  m_split.m_value = e.splitKey != 0 ? e.splitKey : 60;
  CString text;
  m_split.Format(text, m_pView->seq);
  SetDlgItemText(kIdSplit, text);
  if (split != nullptr) split->EnableWindow(e.splitKey != 0);
  const int index = m_pView->ClefListIndex(entry);
  SendDlgItemMessage(kIdClef, CB_SETCURSEL, static_cast<WPARAM>(index));
  if (CWnd* percussion = GetDlgItem(kIdPercussion)) percussion->EnableWindow(index == 7 || index == 8);
}

void CStaffLayoutDlg::OnClefChange() {
  const int entry = SelectedEntry();
  const int index = static_cast<int>(SendDlgItemMessage(kIdClef, CB_GETCURSEL));
  if (entry >= 0) m_pView->ApplyClefChoice(entry, index);
  Refresh();
}

void CStaffLayoutDlg::OnSplitKillFocus() {
  const int entry = SelectedEntry();
  if (entry < 0 || m_pView->trackEntries[entry].splitKey == 0) return;
  CString text;
  GetDlgItemText(kIdSplit, text);
  if (!m_split.Parse(text, m_pView->seq)) return;
  m_pView->CommitSplitKey(entry, m_split.m_value);
}

void CStaffLayoutDlg::OnPercussion() {
  const int entry = SelectedEntry();
  CTrack* track = entry >= 0 && m_pView->seq != nullptr ? m_pView->seq->GetTrack(m_pView->trackEntries[entry].track) : nullptr;
  if (track == nullptr) return;
  CPercLayout* layout = track->GetPercLayout();
  CPercLayout* copy = layout != nullptr ? layout->Clone() : nullptr;
  if (layout != nullptr && copy == nullptr) return;
  if (m_pView->updateMidiEcho) m_pView->updateMidiEcho();
  const INT_PTR result = m_pView->runPercussionSheet ? m_pView->runPercussionSheet(this, track) : IDCANCEL;
  if (m_pView->updateMidiEcho) m_pView->updateMidiEcho();
  if (result == IDOK) {
    CPercLayout::Destroy(copy);
    if (m_pView->markModified) m_pView->markModified();
  } else {
    track->SetPercLayout(copy);
  }
}

void CStaffLayoutDlg::OnFont() {
  if (m_pView->staffDoc == nullptr || !m_pView->chooseFont) return;
  const int which = static_cast<int>(SendDlgItemMessage(kIdFontList, CB_GETCURSEL));
  if (which < 0 || which >= CStaffDoc::kFontCount) return;
  if (!m_pView->chooseFont(this, &m_pView->staffDoc->fonts[which])) return;
  if (m_pView->recreateFonts) m_pView->recreateFonts();
}

BOOL CStaffLayoutDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == kIdTracks && code == LBN_SELCHANGE) {
    Refresh();
    return TRUE;
  }
  if (id == kIdClef && code == CBN_SELCHANGE) {
    OnClefChange();
    return TRUE;
  }
  if (id == kIdSplit && code == EN_KILLFOCUS) OnSplitKillFocus();
  if (id == kIdPercussion && code == BN_CLICKED) {
    OnPercussion();
    return TRUE;
  }
  if (id == kIdFont && code == BN_CLICKED) {
    OnFont();
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

INT_PTR CStaffView::RunFormatDialog(CWnd* parent) {
  CStaffLayoutDlg dialog(this, parent);
  const BYTE oldPedal = staffDoc != nullptr ? staffDoc->showPedalEvents : 0;
  if (staffDoc != nullptr) {
    dialog.m_beamRests = staffDoc->beamRests;
    dialog.m_showPedalEvents = staffDoc->showPedalEvents;
    dialog.m_showChordGrids = staffDoc->showChordGrids;
  }
  drawingSuspended = true;
  const INT_PTR result = dialog.DoModal();
  if (result != IDOK) {
    drawingSuspended = false;
    return result;
  }
  if (staffDoc != nullptr) {
    staffDoc->beamRests = dialog.m_beamRests != 0 ? 1 : 0;
    staffDoc->showPedalEvents = dialog.m_showPedalEvents != 0 ? 1 : 0;
    staffDoc->showChordGrids = dialog.m_showChordGrids != 0 ? 1 : 0;
    staffDoc->SaveSettings();
    if (staffDoc->showPedalEvents != oldPedal && pedalDisplayChanged) pedalDisplayChanged();
  }
  drawingSuspended = false;
  paintPending = false;
  if (formatApplied) formatApplied();
  return 1;
}
