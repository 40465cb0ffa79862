#include "settings/chords/chordpropsdlg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/document/docfile.h"
#include "app/framework/baseapp.h"
#include "app/properties/property.h"
#include "app/views/shellwnds.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "app/dialogs/singlepropdlg.h"
#include "midi/midiports.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "settings/chords/chorddiagram.h"
#include "settings/chords/chordlibrary.h"

namespace {

using kv::doc::Text;

void Warn(UINT id, const char* fallback) { kv::doc::ShowWarning(Text(id, fallback).GetString()); }
void WarnNoMemory() { Warn(17146, "Kein Arbeitsspeicher verfügbar."); }
void WarnNotSaved() { Warn(16795, "Die Datei kann nicht gespeichert werden."); }

struct WaitCursor {
  WaitCursor() : previous(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { ::SetCursor(previous); }
  HCURSOR previous;
};

// Saves the library after a change; a file that cannot be written keeps the change in memory.
void SaveLibrary() {
  if (!GetChordLibraryState().Save()) WarnNotSaved();
}

UINT RegisterChordTemplate() {
  using D = CChordPropsDlg;
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(D::kTemplateId)) != nullptr) return D::kTemplateId;
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "Akkordeigenschaften";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.cx = 234, t.cy = 221;
  t.items = {
      MakeDialogItem(0xFFFF, "STATIC", "&Zeit:", SS_LEFT, 7, 8, 30, 8),
      MakeDialogItem(D::kIdTime, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 6, 80, 12),
      MakeDialogItem(0xFFFF, "STATIC", "N&ame:", SS_LEFT, 7, 24, 30, 8),
      MakeDialogItem(D::kIdName, "COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 40, 22, 115, 100),
      MakeDialogItem(0xFFFF, "STATIC", "&Gruppe:", SS_LEFT, 7, 40, 30, 8),
      MakeDialogItem(D::kIdGroup, "COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 40,
                     38, 115, 100),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 170, 5, 57, 12),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 170, 19, 57, 12),
      MakeDialogItem(D::kIdSave, "BUTTON", "&Speichern", BS_PUSHBUTTON | WS_TABSTOP, 170, 33, 57, 12),
      MakeDialogItem(D::kIdDelete, "BUTTON", "&Löschen", BS_PUSHBUTTON | WS_TABSTOP, 170, 47, 57, 12),
      MakeDialogItem(D::kIdHelp, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 170, 61, 57, 12),
      MakeDialogItem(0xFFFF, "STATIC", "", SS_ETCHEDHORZ, 7, 77, 220, 1),
      MakeDialogItem(0xFFFF, "STATIC",
                     "Klicken Sie Neues Gitter für einen leeren Gitarrengriff. Wählen Sie den Finger, und klicken Sie "
                     "an den gewünschten Punkt im Gitter.",
                     SS_LEFT, 7, 80, 220, 16),
      // The grid is about as high as it is wide: its drawing reaches 3/5 of its width below its middle.
      MakeDialogItem(D::kIdFrame, "BUTTON", "", BS_GROUPBOX, 7, 97, 118, 117),
      MakeDialogItem(D::kIdFingerLabel, "STATIC", "Finger", SS_LEFT, 135, 99, 40, 8),
      MakeDialogItem(D::kIdFirstFinger, "BUTTON", "&1", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 135, 110, 28, 10),
      MakeDialogItem(D::kIdFirstFinger + 1, "BUTTON", "&2", BS_AUTORADIOBUTTON, 135, 121, 28, 10),
      MakeDialogItem(D::kIdFirstFinger + 2, "BUTTON", "&3", BS_AUTORADIOBUTTON, 135, 132, 28, 10),
      MakeDialogItem(D::kIdFirstFinger + 3, "BUTTON", "&4", BS_AUTORADIOBUTTON, 135, 143, 28, 10),
      MakeDialogItem(D::kIdFirstFinger + 4, "BUTTON", "&T", BS_AUTORADIOBUTTON, 175, 110, 28, 10),
      MakeDialogItem(D::kIdFirstFinger + 5, "BUTTON", "&O", BS_AUTORADIOBUTTON, 175, 121, 28, 10),
      MakeDialogItem(D::kIdFirstFinger + 6, "BUTTON", "&X", BS_AUTORADIOBUTTON, 175, 132, 28, 10),
      MakeDialogItem(D::kIdImport, "BUTTON", "&Importieren...", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 135, 157, 92, 12),
      MakeDialogItem(D::kIdNewGrid, "BUTTON", "&Neues Gitter", BS_PUSHBUTTON | WS_TABSTOP, 135, 171, 92, 12),
      MakeDialogItem(D::kIdRemoveGrid, "BUTTON", "Gitter &entfernen", BS_PUSHBUTTON | WS_TABSTOP, 135, 185, 92, 12),
      MakeDialogItem(D::kIdPlay, "BUTTON", "&Wiedergeben", BS_PUSHBUTTON | WS_TABSTOP, 135, 199, 92, 12),
  };
  kv::ui::RegisterDialogTemplate(nullptr, D::kTemplateId, std::move(t));
  return D::kTemplateId;
}

CString ComboText(HWND combo, int index) {
  CString text;
  const LRESULT length = ::SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return text;
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  text = buffer.c_str();
  return text;
}

int ComboSel(HWND combo) { return static_cast<int>(::SendMessageA(combo, CB_GETCURSEL, 0, 0)); }

// The edit shows the selected item: the text changed with a selection, not by typing.
bool ShowsSelection(HWND combo) {
  const int sel = ComboSel(combo);
  if (sel < 0) return false;
  char text[128] = {};
  ::GetWindowTextA(combo, text, sizeof text);
  return ComboText(combo, sel) == text;
}

// Text and selections the dialog sets itself are no edits of the user: the edit handlers stay out.
struct OwnChange {
  OwnChange() : state(GetChordLibraryState()), name(state.inNameEdit), group(state.inGroupEdit) {
    state.inNameEdit = state.inGroupEdit = true;
  }
  ~OwnChange() { state.inNameEdit = name, state.inGroupEdit = group; }
  ChordLibraryState& state;
  bool name, group;
};

LRESULT SendOwn(HWND combo, UINT message, WPARAM w, LPARAM l) {
  OwnChange own;
  return ::SendMessageA(combo, message, w, l);
}
void SetOwnText(HWND combo, const char* text) {
  OwnChange own;
  ::SetWindowTextA(combo, text);
}

}  // namespace

std::function<void(CTrack*, const CEvent&)> CChordPropsDlg::s_preview = [](CTrack* track, const CEvent& event) {
  if (track != nullptr) PreviewMidiEvent(track, &event, 0, 0);
};

// ---- the grid ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CChordGridControl, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
END_MESSAGE_MAP()

BOOL CChordGridControl::Create(const RECT& rect, CWnd* parent) {
  const char* cls = AfxRegisterWndClass(0, ::LoadCursorA(nullptr, IDC_ARROW), nullptr, nullptr);
  if (!CWnd::Create(cls, "", WS_CHILD | WS_VISIBLE, rect, parent, kId)) return FALSE;
  Measure();
  return TRUE;
}

void CChordGridControl::Measure() {
  RECT r{};
  GetClientRect(&r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  dx = width / 10;
  dy = dx * 7 / 5;
  x0 = width / 2 - dy;
  y0 = 3 * dy + height / 2;
}

void CChordGridControl::OnSize(UINT, int, int) { Measure(); }

void CChordGridControl::HitTest(int x, int y, int n, int* string, int* row) const {
  const int sx = std::max(1, dx), sy = std::max(1, dy);
  *string = (sx * (n + 20) / 2 + x - x0) / sx - 10;
  *row = (15 * sy - y0 + y) / sy - 10;
}

void CChordGridControl::OnPaint() {
  CPaintDC paint(this);
  HDC dc = paint.GetSafeHdc();
  RECT r{};
  GetClientRect(&r);
  HGDIOBJ oldFont = m_pDlg->m_gridFont != nullptr ? ::SelectObject(dc, m_pDlg->m_gridFont) : nullptr;
  ::SetBkMode(dc, TRANSPARENT);
  ::FillRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(BLACK_BRUSH));
  const UINT oldAlign = ::SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
  DrawChordDiagram(dc, *m_pDlg->m_pChord, x0, y0, dx, dy, true, GetChordLibraryState().previewHighlight);
  ::SetTextAlign(dc, oldAlign);
  ::SelectObject(dc, oldBrush);
  if (oldFont != nullptr) ::SelectObject(dc, oldFont);
}

void CChordGridControl::OnLButtonDown(UINT flags, CPoint point) {
  CEvent& chord = *m_pDlg->m_pChord;
  const int n = chord.GetChordStringCount();
  int string = 0, row = 0;
  HitTest(point.x, point.y, n, &string, &row);
  if (n <= 0 || row < 0) return;
  if (string >= 0 && string < n) {
    const int t = m_pDlg->ToolFinger();
    if (t == -1) {
      chord.SetChordFret(string, 0);
      chord.SetChordFinger(string, -1);
    } else if (t == 0 || row == 0) {
      chord.SetChordFret(string, 0);
      chord.SetChordFinger(string, 0);
    } else if (row <= 4) {
      chord.SetChordFret(string, GetChordBaseFret(chord) + row);
      chord.SetChordFinger(string, t);
      m_pDlg->SelectTool(t < 4 ? t : 0);
      m_pDlg->ShowValues();
    } else {
      return;
    }
    Invalidate();
    OnMouseMove(flags | MK_LBUTTON, point);
    return;
  }
  if (string < n || row < 1 || row > 4) return;
  const int proposed = std::min(GetChordBaseFret(chord) + row, row + 11);
  CPropInt fret(proposed, 1, row + 11);
  CSinglePropDlg dialog(&fret, Text(16982, "Akkord-Bundnummer"), Text(16974, "Bundnummer eingeben"), 523, m_pDlg);
  if (dialog.DoModal() != IDOK) return;
  const int shift = fret.m_value - proposed;
  for (int i = 0; i < n; ++i) {
    if (chord.GetChordFret(i) <= 0) continue;
    const int moved = chord.GetChordFret(i) + shift;
    if (moved >= 1) {
      chord.SetChordFret(i, moved);
    } else {
      chord.SetChordFret(i, 0);
      chord.SetChordFinger(i, moved == 0 ? 0 : -1);
    }
  }
  Invalidate();
}

void CChordGridControl::OnMouseMove(UINT flags, CPoint point) {
  ChordLibraryState& state = GetChordLibraryState();
  CEvent& chord = *m_pDlg->m_pChord;
  if ((flags & MK_LBUTTON) == 0 || chord.GetChordStringCount() != 6) return;
  if (::GetCapture() != m_hWnd) {
    SetCapture();
    state.lastPreviewString = -1;
    state.previewHighlight = state.highlight;
  }
  int string = 0, row = 0;
  HitTest(point.x, point.y, 6, &string, &row);
  if (string < 0 || string >= 6) {
    state.lastPreviewString = -1;
    return;
  }
  if (string == state.lastPreviewString) return;
  state.lastPreviewString = string;
  if (chord.GetChordFinger(string) == -1) return;
  if (state.highlight[string] != 0) m_pDlg->SoundString(string, 0);
  m_pDlg->SoundString(string, 100);
  state.highlight[string] = 1;
  Invalidate();
}

void CChordGridControl::EndPreview() {
  ChordLibraryState& state = GetChordLibraryState();
  if (::GetCapture() != m_hWnd) return;
  ::ReleaseCapture();
  state.previewHighlight = nullptr;
  if (m_pDlg->m_pChord->GetChordStringCount() == 6)
    for (int i = 0; i < 6; ++i)
      if (state.highlight[i] != 0) {
        m_pDlg->SoundString(i, 0);
        state.highlight[i] = 0;
      }
  Invalidate();
}

void CChordGridControl::OnLButtonUp(UINT, CPoint) { EndPreview(); }
void CChordGridControl::OnCancelMode() { EndPreview(); }

// ---- the dialog ----------------------------------------------------------------------------------

CChordPropsDlg::CChordPropsDlg(CEvent* chord, CWnd* parent)
    : CGenDialog(RegisterChordTemplate(), parent), m_pChord(chord) {
  AddProperty(kIdTime, &m_time);
}

CChordPropsDlg::~CChordPropsDlg() {
  if (m_gridFont != nullptr) ::DeleteObject(m_gridFont);
}

BOOL CChordPropsDlg::OnInitDialog() {
  WaitCursor wait;
  CGenDialog::OnInitDialog();
  HWND frame = ::GetDlgItem(m_hWnd, kIdFrame);
  RECT r{};
  if (frame != nullptr) {
    ::GetWindowRect(frame, &r);
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&r.left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&r.right));
  }
  r.left += 2, r.right -= 2, r.top += 8, r.bottom -= 2;
  if (m_grid.Create(r, this)) {
    // Above the frame it fills, so that the pointer reaches it.
    ::SetWindowPos(m_grid.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    LOGFONTA lf{};
    lf.lfHeight = -((((r.right - r.left) / 10) * 7) / 5);
    lf.lfWeight = FW_NORMAL;
    CBaseApp* app = GetBaseApp();
    lf.lfCharSet = app != nullptr ? app->GetCharset() : 0;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", Text(16674, "Times New Roman").GetString());
    m_gridFont = ::CreateFontIndirectA(&lf);
  }
  ::SendDlgItemMessageA(m_hWnd, kIdName, CB_LIMITTEXT, 127, 0);
  ::SendDlgItemMessageA(m_hWnd, kIdGroup, CB_LIMITTEXT, 62, 0);
  SelectTool(0);
  FillGroupList();
  FillNameList();
  ::SetFocus(::GetDlgItem(m_hWnd, kIdName));
  // Again once the dialog is shown: a window that is not on the screen yet cannot keep the focus.
  ::PostMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, kIdName)), TRUE);
  UpdateButtons(kIdName, false);
  return FALSE;
}

void CChordPropsDlg::SelectTool(int index) {
  m_nFinger = std::clamp(index, 0, 6);
  if (m_hWnd != nullptr) CheckRadioButton(kIdFirstFinger, kIdFirstFinger + 6, kIdFirstFinger + m_nFinger);
}

void CChordPropsDlg::TakeValues() {
  char text[128] = {};
  ::GetDlgItemTextA(m_hWnd, kIdName, text, sizeof text);
  m_strName = text;
  char group[64] = {};
  ::GetDlgItemTextA(m_hWnd, kIdGroup, group, sizeof group);
  m_strGroup = group;
  const int checked = GetCheckedRadioButton(kIdFirstFinger, kIdFirstFinger + 6);
  if (checked >= kIdFirstFinger) m_nFinger = checked - kIdFirstFinger;
}

void CChordPropsDlg::ShowValues() {
  SetOwnText(::GetDlgItem(m_hWnd, kIdName), m_strName.GetString());
  SetOwnText(::GetDlgItem(m_hWnd, kIdGroup), m_strGroup.GetString());
  SelectTool(m_nFinger);
}

void CChordPropsDlg::FillGroupList() {
  ChordLibraryState& state = GetChordLibraryState();
  if (m_strGroup.IsEmpty()) m_strGroup = state.defaultGroup;
  HWND combo = ::GetDlgItem(m_hWnd, kIdGroup);
  SendOwn(combo, CB_RESETCONTENT, 0, 0);
  state.group = nullptr;
  bool selected = false;
  CSeq* library = state.library;
  for (int p = 0; library != nullptr && p < library->GetChildCount(); ++p) {
    CTrack* track = library->GetChildAt(p);
    if (track == nullptr) continue;
    const int item = static_cast<int>(::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(track->GetName())));
    ::SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), p);
    if (strcasecmp(track->GetName(), m_strGroup.GetString()) == 0) {
      state.group = GetChordGroupClip(track);
      SendOwn(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
      selected = true;
    }
  }
  if (!selected) m_strGroup = "";
  SetOwnText(combo, m_strGroup.GetString());
}

void CChordPropsDlg::FillNameList() {
  ChordLibraryState& state = GetChordLibraryState();
  HWND combo = ::GetDlgItem(m_hWnd, kIdName);
  SendOwn(combo, CB_RESETCONTENT, 0, 0);
  if (CStream* clip = state.group) {
    for (int i = 0; i < clip->GetEventCount(); ++i) {
      const CEvent* chord = clip->GetChildAt(i);
      if (chord == nullptr) continue;
      const int item = static_cast<int>(::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(chord->GetText())));
      ::SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
    }
  }
  if (!m_strName.IsEmpty()) {
    const UINT find = m_strName.GetLength() == 1 ? CB_FINDSTRINGEXACT : CB_FINDSTRING;
    const LRESULT found = ::SendMessageA(combo, find, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(m_strName.GetString()));
    if (found >= 0) {
      SendOwn(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
      SendOwn(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    }
  }
  SetOwnText(combo, m_strName.GetString());
}

void CChordPropsDlg::UpdateButtons(int focusId, bool editing) {
  ChordLibraryState& state = GetChordLibraryState();
  const int n = m_pChord->GetChordStringCount();
  HWND groups = ::GetDlgItem(m_hWnd, kIdGroup);
  const bool groupListed =
      !m_strGroup.IsEmpty() &&
      ::SendMessageA(groups, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(m_strGroup.GetString())) >= 0;
  bool save = false, remove = false;
  if (focusId != kIdTime) {
    save = !(groupListed && (state.group == nullptr || n == 0));
    remove = state.group != nullptr && ComboSel(::GetDlgItem(m_hWnd, kIdName)) >= 0 && !editing;
  }
  // A library whose file did not load is not changed while the program runs.
  if (state.readOnly) save = remove = false;
  ::EnableWindow(::GetDlgItem(m_hWnd, kIdSave), save);
  ::EnableWindow(::GetDlgItem(m_hWnd, kIdDelete), remove);
  ::EnableWindow(::GetDlgItem(m_hWnd, kIdImport), !state.readOnly);
  for (int id : {kIdRemoveGrid, kIdPlay, kIdFingerLabel}) ::EnableWindow(::GetDlgItem(m_hWnd, id), n != 0);
  for (int i = 0; i < 7; ++i) ::EnableWindow(::GetDlgItem(m_hWnd, kIdFirstFinger + i), n != 0);
}

void CChordPropsDlg::OnSelChangeName() {
  ChordLibraryState& state = GetChordLibraryState();
  TakeValues();
  HWND combo = ::GetDlgItem(m_hWnd, kIdName);
  const int sel = ComboSel(combo);
  if (sel >= 0) {
    m_strName = ComboText(combo, sel);
    m_pChord->SetText(m_strName.GetString());
    m_pChord->SetChordStringCount(0);
    const int index = static_cast<int>(::SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
    const CEvent* stored = state.group != nullptr ? state.group->GetChildAt(index) : nullptr;
    if (stored != nullptr && std::strcmp(stored->GetText(), m_strName.GetString()) == 0) {
      const TIME time = m_pChord->GetTime();
      *m_pChord = *stored;
      m_pChord->SetXTime(time);
    }
    m_grid.Invalidate();
  }
  UpdateButtons(kIdName, false);
}

void CChordPropsDlg::OnEditChangeName() {
  ChordLibraryState& state = GetChordLibraryState();
  if (state.inNameEdit || ShowsSelection(::GetDlgItem(m_hWnd, kIdName))) return;
  state.inNameEdit = true;
  TakeValues();
  m_pChord->SetText(m_strName.GetString());
  m_grid.Invalidate();
  OnChordFixListPos(false);
  UpdateButtons(kIdName, true);
  state.inNameEdit = false;
}

void CChordPropsDlg::OnDropDownName() {
  HWND combo = ::GetDlgItem(m_hWnd, kIdName);
  char text[128] = {};
  ::GetWindowTextA(combo, text, sizeof text);
  if (ComboSel(combo) < 0 && (GetChordLibraryState().group == nullptr || m_strName == text)) return;
  OnChordFixListPos(true);
  m_bListPosPending = true;
}

void CChordPropsDlg::OnCloseUpName() {
  HWND combo = ::GetDlgItem(m_hWnd, kIdName);
  const int sel = ComboSel(combo);
  if (sel < 0 || GetChordLibraryState().group == nullptr) return;
  const CString item = ComboText(combo, sel);
  if (item == m_strName) return;
  m_strName = item;
  OnChordFixListPos(true);
  m_bListPosPending = true;
  ShowValues();
}

void CChordPropsDlg::OnChordFixListPos(bool select) {
  if (m_strName.GetLength() != 1) return;
  HWND combo = ::GetDlgItem(m_hWnd, kIdName);
  const int sel = ComboSel(combo);
  const LRESULT exact =
      ::SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(m_strName.GetString()));
  if (exact > sel) SendOwn(combo, CB_SETCURSEL, static_cast<WPARAM>(exact), 0);
  if (select) {
    const int now = ComboSel(combo);
    if (now >= 0) m_strName = ComboText(combo, now);
    SetOwnText(combo, m_strName.GetString());
  } else {
    const LRESULT editSel = ::SendMessageA(combo, CB_GETEDITSEL, 0, 0);
    SendOwn(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetOwnText(combo, m_strName.GetString());
    SendOwn(combo, CB_SETEDITSEL, 0, MAKELPARAM(LOWORD(editSel), HIWORD(editSel)));
  }
}

void CChordPropsDlg::OnSelChangeGroup() {
  ChordLibraryState& state = GetChordLibraryState();
  TakeValues();
  HWND combo = ::GetDlgItem(m_hWnd, kIdGroup);
  const int sel = ComboSel(combo);
  CStream* group = nullptr;
  if (sel >= 0) {
    m_strGroup = ComboText(combo, sel);
    const int p = static_cast<int>(::SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
    group = state.library != nullptr ? GetChordGroupClip(state.library->GetChildAt(p)) : nullptr;
    if (group != nullptr && group == state.group) return;
  }
  state.group = group;
  FillNameList();
  UpdateButtons(kIdGroup, false);
}

void CChordPropsDlg::OnEditChangeGroup() {
  ChordLibraryState& state = GetChordLibraryState();
  if (state.inGroupEdit || ShowsSelection(::GetDlgItem(m_hWnd, kIdGroup))) return;
  state.inGroupEdit = true;
  TakeValues();
  state.group = nullptr;
  FillNameList();
  UpdateButtons(kIdGroup, true);
  state.inGroupEdit = false;
}

void CChordPropsDlg::SoundString(int string, int velocity) {
  if (string < 0 || string >= 6) return;
  CEvent note(CEvent::kNote);
  note.SetDataByte(0, static_cast<BYTE>(std::clamp(m_pChord->GetChordFret(string) + kOpenPitch[string], 0, 127)));
  note.SetNoteVel(velocity);
  if (s_preview) s_preview(GetChordLibraryState().previewTrack, note);
}

void CChordPropsDlg::CancelPreview() {
  if (m_grid.m_hWnd != nullptr && ::GetCapture() == m_grid.m_hWnd) m_grid.OnCancelMode();
}

void CChordPropsDlg::OnNewGrid() {
  CancelPreview();
  m_pChord->SetChordStringCount(6);
  for (int i = 0; i < m_pChord->GetChordStringCount(); ++i) {
    m_pChord->SetChordFret(i, -1);
    m_pChord->SetChordFinger(i, -1);
  }
  m_grid.Invalidate();
  ::SetFocus(::GetDlgItem(m_hWnd, kIdName));
  UpdateButtons(kIdName, false);
  SelectTool(0);
}

void CChordPropsDlg::OnRemoveGrid() {
  CancelPreview();
  if (m_pChord->GetChordStringCount() > 0) m_pChord->SetChordStringCount(0);
  m_grid.Invalidate();
  ::SetFocus(::GetDlgItem(m_hWnd, kIdName));
  UpdateButtons(kIdName, false);
}

void CChordPropsDlg::OnPlay() {
  using Clock = std::chrono::steady_clock;
  CancelPreview();
  if (m_pChord->GetChordStringCount() != 6) {
    ::MessageBeep(0);
    return;
  }
  ChordLibraryState& state = GetChordLibraryState();
  state.previewHighlight = state.highlight;
  Clock::time_point last = Clock::now();
  bool any = false;
  for (int i = 0; i < 6; ++i) {
    if (m_pChord->GetChordFinger(i) == -1) continue;
    SoundString(i, 100);
    last = Clock::now();
    any = true;
    state.highlight[i] = 1;
    m_grid.Invalidate();
    m_grid.UpdateWindow();
    std::this_thread::sleep_until(last + std::chrono::milliseconds(166));
  }
  if (any) std::this_thread::sleep_until(last + std::chrono::milliseconds(1000));
  for (int i = 0; i < 6; ++i) {
    if (m_pChord->GetChordFinger(i) == -1) continue;
    SoundString(i, 0);
    state.highlight[i] = 0;
  }
  state.previewHighlight = nullptr;
  m_grid.Invalidate();
}

void CChordPropsDlg::OnSave() {
  ChordLibraryState& state = GetChordLibraryState();
  if (state.readOnly) {
    ::MessageBeep(0);
    return;
  }
  TakeValues();
  // A group needs a name: without one the chord goes into the default group.
  if (m_strGroup.IsEmpty()) m_strGroup = state.defaultGroup.IsEmpty() ? CString("Gitarre") : state.defaultGroup;
  HWND groups = ::GetDlgItem(m_hWnd, kIdGroup);
  if (::SendMessageA(groups, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(m_strGroup.GetString())) <
      0) {
    WaitCursor wait;
    if (MakeChordGroup(state.library, m_strGroup.GetString()) == nullptr) {
      WarnNoMemory();
      return;
    }
    SaveLibrary();
    FillGroupList();
    UpdateButtons(kIdGroup, false);
    FillNameList();
  }
  if (state.group != nullptr && m_pChord->GetChordStringCount() > 0) {
    WaitCursor wait;
    m_pChord->SetText(m_strName.GetString());
    CEvent chord(*m_pChord);
    chord.SetXTime(0);
    if (StoreChordInGroup(state.group, chord) == 0) WarnNoMemory();
    SaveLibrary();
    FillNameList();
  }
}

void CChordPropsDlg::OnDelete() {
  ChordLibraryState& state = GetChordLibraryState();
  if (state.readOnly) {
    ::MessageBeep(0);
    return;
  }
  if (!m_bGroupHasFocus) {
    HWND names = ::GetDlgItem(m_hWnd, kIdName);
    const int sel = ComboSel(names);
    if (sel < 0 || state.group == nullptr) {
      ::MessageBeep(0);
      return;
    }
    CString question;
    question.Format("Den Akkord \"%s\" aus der Akkordliste \"%s\" löschen?", ComboText(names, sel).GetString(),
                    m_strGroup.GetString());
    if (AfxMessageBox(question.GetString(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
    WaitCursor wait;
    const int index = static_cast<int>(::SendMessageA(names, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
    if (index >= 0 && index < state.group->GetEventCount()) state.group->RemoveEvents(index, 1, 0);
    SaveLibrary();
    m_strName = "";
    m_pChord->SetText("");
    FillNameList();
    const int count = static_cast<int>(::SendMessageA(names, CB_GETCOUNT, 0, 0));
    if (count > 0) {
      SendOwn(names, CB_SETCURSEL, static_cast<WPARAM>(std::min(sel, count - 1)), 0);
      OnSelChangeName();
    }
    return;
  }
  HWND groups = ::GetDlgItem(m_hWnd, kIdGroup);
  const int sel = ComboSel(groups);
  if (sel < 0 || state.group == nullptr) {
    ::MessageBeep(0);
    return;
  }
  CString question;
  question.Format("Akkordliste \"%s\" löschen?", m_strGroup.GetString());
  if (AfxMessageBox(question.GetString(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
  CTrack* track = state.group->GetTrack();
  state.group = nullptr;
  CTrack::Destroy(track);
  SaveLibrary();
  m_strGroup = "";
  FillGroupList();
  UpdateButtons(kIdGroup, false);
  const int count = static_cast<int>(::SendMessageA(groups, CB_GETCOUNT, 0, 0));
  if (count > 0) {
    SendOwn(groups, CB_SETCURSEL, static_cast<WPARAM>(std::min(sel, count - 1)), 0);
    OnSelChangeGroup();
  }
  FillNameList();
}

void CChordPropsDlg::OnImport() {
  ChordLibraryState& state = GetChordLibraryState();
  if (state.readOnly) {
    ::MessageBeep(0);
    return;
  }
  std::string filter = Text(16977, "Akkordbibliothekdateien (*.liw)^*.liw").GetString();
  std::replace(filter.begin(), filter.end(), '^', '|');
  filter += "||";
  CFileDialog dialog(TRUE, "liw", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter.c_str(), this);
  const CString title = Text(17330, "Akkord-Bibliothek importieren");
  dialog.m_ofn.lpstrTitle = title.GetString();
  dialog.m_ofn.lpstrInitialDir = state.importFolder[0] != '\0' ? state.importFolder : nullptr;
  if (dialog.DoModal() != IDOK) return;
  WaitCursor wait;
  const std::string chosen = dialog.GetPathName().GetString();
  const size_t slash = chosen.find_last_of("/\\");
  std::snprintf(state.importFolder, sizeof state.importFolder, "%s", chosen.substr(0, slash == std::string::npos ? 0 : slash).c_str());
  bool damaged = false;
  CSeq* imported = LoadChordLibrary(chosen.c_str(), &damaged);
  const int merged =
      imported != nullptr && !damaged &&
      MergeChordLibrary(state.library, imported, [this, &title](int done, int total) {
        return ShowPercentDone(this, done, total, title.GetString(), kPercentDoneCancel) != FALSE;
      });
  ShowPercentDone(this, 0, 0, nullptr, 0);
  if (imported != nullptr) CSeq::Destroy(imported);
  if (merged == 0) {
    // What was merged so far is dropped: the library comes again from its file on the next use.
    WarnNoMemory();
    state.Reset();
    EndDialog(IDCANCEL);
    return;
  }
  SaveLibrary();
  FillGroupList();
  UpdateButtons(kIdGroup, false);
  FillNameList();
}

BOOL CChordPropsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  switch (id) {
    case kIdName:
      if (code == CBN_SELCHANGE) OnSelChangeName();
      else if (code == CBN_EDITCHANGE) OnEditChangeName();
      else if (code == CBN_DROPDOWN) OnDropDownName();
      else if (code == CBN_CLOSEUP) OnCloseUpName();
      else if (code == CBN_SETFOCUS) m_bGroupHasFocus = false, UpdateButtons(0, false);
      return TRUE;
    case kIdGroup:
      if (code == CBN_SELCHANGE) OnSelChangeGroup();
      else if (code == CBN_EDITCHANGE) OnEditChangeGroup();
      else if (code == CBN_SETFOCUS) m_bGroupHasFocus = true, UpdateButtons(kIdGroup, false);
      return TRUE;
    case kIdTime:
      if (code == EN_SETFOCUS) m_bGroupHasFocus = false, UpdateButtons(kIdTime, false);
      break;
    case kIdSave: if (code == BN_CLICKED) OnSave(); return TRUE;
    case kIdDelete: if (code == BN_CLICKED) OnDelete(); return TRUE;
    case kIdImport: if (code == BN_CLICKED) OnImport(); return TRUE;
    case kIdNewGrid: if (code == BN_CLICKED) OnNewGrid(); return TRUE;
    case kIdRemoveGrid: if (code == BN_CLICKED) OnRemoveGrid(); return TRUE;
    case kIdPlay: if (code == BN_CLICKED) OnPlay(); return TRUE;
    default:
      if (id >= kIdFirstFinger && id < kIdFirstFinger + 7) {
        m_bGroupHasFocus = false;
        if (code == BN_CLICKED) TakeValues();
        else if (code == BN_SETFOCUS) UpdateButtons(0, false);
        return TRUE;
      }
      break;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

LRESULT CChordPropsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kFixListPosMessage) {
    OnChordFixListPos(wParam != 0);
    return 0;
  }
  if ((message == WM_CTLCOLORLISTBOX || message == WM_CTLCOLOREDIT) && m_bListPosPending &&
      (::GetKeyState(VK_LBUTTON) & 0x8000) == 0 && ::GetParent(reinterpret_cast<HWND>(lParam)) == ::GetDlgItem(m_hWnd, kIdName)) {
    m_bListPosPending = false;
    OnChordFixListPos(true);
  }
  if (message == WM_DESTROY) CancelPreview();
  return CGenDialog::WindowProc(message, wParam, lParam);
}

BOOL EditChordEvent(CEvent* chord, CTrack* previewTrack, CWnd* parent) {
  if (chord == nullptr) return FALSE;
  ChordLibraryState& state = GetChordLibraryState();
  if (state.defaultGroup.IsEmpty()) state.defaultGroup = Text(16973, "Gitarre");
  if (!state.Ensure()) return FALSE;
  CEvent edited(*chord);
  state.previewTrack = previewTrack;
  CChordPropsDlg dialog(&edited, parent);
  dialog.m_time.m_value = chord->GetTime();
  dialog.m_strName = chord->GetText();
  const INT_PTR result = dialog.DoModal();
  state.group = nullptr;
  state.previewTrack = nullptr;
  if (result != IDOK) return FALSE;
  edited.SetText(dialog.m_strName.GetString());
  *chord = edited;
  chord->SetXTime(dialog.m_time.m_value);
  return TRUE;
}
