#include "app/ruler/snapdlg.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "app/ruler/snapgrid.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kNoteNameIds[CSnapDlg::kNoteRows] = {16532, 16521, 16522, 16530, 16523, 16531,
                                                    16524, 16525, 16526, 16527, 16528, 16529};
constexpr int kNoteDivisors[CSnapDlg::kNoteRows] = {1, 1000, 2000, 3000, 4000, 6000, 8000, 12000, 16000, 24000, 32000, 48000};
constexpr UINT kIdsSamples = 18298, kIdsFrames = 18299, kIdsSeconds = 18300;
constexpr UINT kIdsNone = 16649, kIdsEvents = 16879;
constexpr int kMaxResolution = 32767;

void RegisterSnapStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {16532, "Takt"},         {16521, "Ganze"},        {16522, "Halbe"},
        {16530, "Triolenhalbe"}, {16523, "Viertel"},      {16531, "Triolenviertel"},
        {16524, "Achtel"},       {16525, "Triolenachtel"}, {16526, "Sechzehntel"},
        {16527, "Triolensechzehntel"}, {16528, "32stel"}, {16529, "Triolen-32stel"},
        {kIdsSamples, "Samples"}, {kIdsFrames, "Frames"}, {kIdsSeconds, "Sekunden"},
        {kIdsNone, "<keine>"},   {kIdsEvents, "Events"},
        {kIdsValueBetween, "Bitte geben Sie einen Wert zwischen %s und %s ein"},
    };
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

void RegisterSnapTemplate() {
  RegisterSnapStrings();
  using D = CSnapDlg;
  RegisterDialogTemplateOnce(
      D::kTemplateId, "Am Raster anordnen", 240, 150,
      {MakeDialogItem(D::kIdMusical, "BUTTON", "&Musikalische Zeit:", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 7, 80, 10),
       MakeDialogItem(D::kIdResolutionLabel, "STATIC", "Rasterauflösung:", SS_LEFT, 7, 8, 80, 8),
       MakeDialogItem(D::kIdNoteValue, "COMBOBOX", "", CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP | WS_GROUP, 90, 5, 90, 120),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "Wählen Sie einen Standard-Notenwert, oder geben Sie die Anzahl von Ticks ein.", SS_LEFT, 7, 22, 226, 16),
       MakeDialogItem(D::kIdAbsolute, "BUTTON", "A&bsolute Zeit:", BS_AUTORADIOBUTTON | WS_TABSTOP, 7, 42, 80, 10),
       MakeDialogItem(D::kIdUnit, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 90, 40, 60, 60),
       MakeDialogItem(D::kIdSamples, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 155, 40, 50, 13),
       MakeDialogItem(D::kIdFrames, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 155, 40, 50, 13),
       MakeDialogItem(D::kIdSeconds, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 155, 40, 50, 13),
       MakeDialogItem(D::kIdEvents, "BUTTON", "&Events", BS_AUTORADIOBUTTON | WS_TABSTOP, 7, 58, 80, 10),
       MakeDialogItem(D::kIdMarkers, "BUTTON", "Mar&kierungen", BS_AUTORADIOBUTTON | WS_TABSTOP, 7, 70, 80, 10),
       MakeDialogItem(D::kIdClips, "BUTTON", "&Clip-Grenzen", BS_AUTORADIOBUTTON | WS_TABSTOP, 7, 82, 80, 10),
       MakeDialogItem(D::kIdZeroCross, "BUTTON", "Audio am &Nulldurchgang einrasten", BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP,
                      7, 98, 160, 10),
       MakeDialogItem(D::kIdModeLabel, "STATIC", "Modus:", SS_LEFT, 7, 115, 30, 8),
       MakeDialogItem(D::kIdMoveTo, "BUTTON", "Verschieben &an", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 40, 114, 70, 10),
       MakeDialogItem(D::kIdMoveBy, "BUTTON", "Verschieben &um", BS_AUTORADIOBUTTON, 115, 114, 70, 10),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 70, 130, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 125, 130, 50, 14),
       MakeDialogItem(D::kIdHelp, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 180, 130, 50, 14)});
}

constexpr int kModeRadios[] = {CSnapDlg::kIdMusical, CSnapDlg::kIdEvents, CSnapDlg::kIdClips, CSnapDlg::kIdMarkers,
                               CSnapDlg::kIdAbsolute};

int ModeOfUnit(int unit) {
  switch (unit) {
    case CSnapDlg::kUnitSamples:
      return CSnapGrid::kSamples;
    case CSnapDlg::kUnitSeconds:
      return CSnapGrid::kSeconds;
    default:
      return CSnapGrid::kFrames;
  }
}

}  // namespace

CSnapDlg::CSnapDlg(const CSnapGrid& grid, int firstRow, int lastRow, int* moveMode, const POINT* point, CWnd* parent)
    : CGenDialog((RegisterSnapTemplate(), kTemplateId), parent),
      m_nResolution(grid.m_nResolution),
      m_rtInterval(grid.m_rtInterval),
      m_nMode(grid.GetMode()),
      m_zeroCross(grid.GetZeroCrossing()),
      m_pSeq(grid.GetDocument() != nullptr ? grid.GetDocument()->GetSeq() : nullptr),
      m_bOfferNone(grid.m_bOfferNone),
      m_bOfferEvents(grid.m_bOfferEvents),
      m_nFirstRow(firstRow < 0 ? 0 : firstRow),
      m_nLastRow(lastRow < 0 || lastRow >= kNoteRows ? kNoteRows - 1 : lastRow),
      m_pMoveMode(moveMode) {
  if (point != nullptr) {
    m_bHasPoint = true;
    m_point = *point;
  }
  if (moveMode != nullptr) m_nMoveMode = *moveMode;
  AddProperty(kIdSeconds, &m_seconds);
  AddProperty(kIdSamples, &m_samples);
  AddProperty(kIdFrames, &m_frames);
  AddProperty(kIdZeroCross, &m_zeroCross);
}

CString CSnapDlg::NoteValueName(int row) {
  RegisterSnapStrings();
  return row >= 0 && row < kNoteRows ? kv::ui::LoadResString(kNoteNameIds[row]) : CString();
}

int CSnapDlg::ParseNoteValueName(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  for (int row = 0; row < kNoteRows; ++row) {
    if (::strcasecmp(NoteValueName(row).GetString(), text) == 0) return kNoteDivisors[row];
  }
  return 0;
}

int CSnapDlg::Timebase() const {
  ITimeServer* server = m_pSeq != nullptr ? m_pSeq->GetTimeServer() : nullptr;
  const int timebase = server != nullptr ? server->GetTimebase() : 960;
  return timebase > 0 ? timebase : 960;
}

void CSnapDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  DDX_Control(dx, kIdNoteValue, m_noteBox);
  DDX_Control(dx, kIdUnit, m_unitBox);
}

BOOL CSnapDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  for (UINT id : {kIdsSamples, kIdsFrames, kIdsSeconds}) m_unitBox.AddString(kv::ui::LoadResString(id).GetString());
  m_nUnit = kUnitFrames;

  ITimeServer* server = m_pSeq != nullptr ? m_pSeq->GetTimeServer() : nullptr;
  CTempoMap* tempo = m_pSeq != nullptr ? m_pSeq->GetTempoMap() : nullptr;
  const double seconds = static_cast<double>(m_rtInterval) * 1e-7;
  m_nRadio = 0;
  switch (m_nMode) {
    case CSnapGrid::kMusical:
      m_nRadio = kIdMusical;
      break;
    case CSnapGrid::kSamples:
      if (server != nullptr) m_samples.m_value = static_cast<std::int32_t>(std::lround(seconds * server->GetSampleRate()));
      m_nUnit = kUnitSamples;
      m_nRadio = kIdAbsolute;
      break;
    case CSnapGrid::kSeconds:
      m_seconds.m_value = seconds;
      m_nUnit = kUnitSeconds;
      m_nRadio = kIdAbsolute;
      break;
    case CSnapGrid::kFrames:
      if (tempo != nullptr) m_frames.m_value = tempo->RefTimeToFrames(m_rtInterval);
      m_nUnit = kUnitFrames;
      m_nRadio = kIdAbsolute;
      break;
    case CSnapGrid::kMarkers:
      m_nRadio = kIdMarkers;
      break;
    case CSnapGrid::kEvents:
      m_nRadio = kIdEvents;
      break;
    case CSnapGrid::kClips:
      m_nRadio = kIdClips;
      break;
    default:
      break;
  }
  m_unitBox.SetCurSel(m_nUnit);
  if (m_nRadio != 0) {
    CheckModeRadio(m_nRadio);
    GotoDlgCtrl(GetDlgItem(m_nRadio));
  }
  UpdateData(FALSE);
  UpdateControls();

  // The note values, after an optional first entry.
  int selected = -1;
  if (m_bOfferNone) {
    m_noteBox.AddString(kv::ui::LoadResString(kIdsNone).GetString());
    if (m_nResolution == 0) selected = 0;
  } else if (m_bOfferEvents) {
    m_noteBox.AddString(kv::ui::LoadResString(kIdsEvents).GetString());
    if (m_nResolution == -1) selected = 0;
  }
  for (int row = m_nFirstRow; row <= m_nLastRow; ++row) {
    const int index = m_noteBox.AddString(NoteValueName(row).GetString());
    if (selected < 0 && m_nResolution == CSnapGrid::kOneMeasure / kNoteDivisors[row]) selected = index;
  }
  if (selected >= 0) {
    m_noteBox.SetCurSel(selected);
  } else {
    CString text;
    text.Format("%d", static_cast<int>(static_cast<LONGLONG>(m_nResolution) * Timebase() / 960));
    m_noteBox.SetWindowText(text.GetString());
  }

  if (m_pMoveMode != nullptr) {
    GetDlgItem(kIdMoveTo)->EnableWindow(TRUE);
    GetDlgItem(kIdMoveBy)->EnableWindow(TRUE);
    CheckDlgButton(kIdMoveTo, m_nMoveMode != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kIdMoveBy, m_nMoveMode == 0 ? BST_CHECKED : BST_UNCHECKED);
    GetDlgItem(kIdResolutionLabel)->ShowWindow(SW_HIDE);
  } else {
    LayOutReduced();
  }
  if (m_bHasPoint) PlaceAtPoint();
  return m_nRadio == 0;
}

void CSnapDlg::LayOutReduced() {
  for (int id : {static_cast<int>(kIdModeLabel), static_cast<int>(kIdMoveTo), static_cast<int>(kIdMoveBy)}) {
    GetDlgItem(id)->EnableWindow(FALSE);
    GetDlgItem(id)->ShowWindow(SW_HIDE);
  }
  CheckDlgButton(kIdMoveTo, BST_UNCHECKED);
  CheckDlgButton(kIdMoveBy, BST_UNCHECKED);
  m_nMode = CSnapGrid::kMusical;
  CheckModeRadio(kIdMusical);
  for (int id : {kIdMusical, kIdEvents, kIdMarkers, kIdClips, kIdAbsolute, kIdUnit, kIdSamples, kIdFrames, kIdSeconds}) {
    GetDlgItem(id)->EnableWindow(FALSE);
    GetDlgItem(id)->ShowWindow(SW_HIDE);
  }
  // The zero-crossing box moves up to the absolute row; the buttons follow, and the dialog
  // shrinks by what the hidden rows took.
  auto top = [this](int id) {
    RECT r;
    GetDlgItem(id)->GetWindowRect(&r);
    ScreenToClient(&r);
    return r;
  };
  const RECT zero = top(kIdZeroCross);
  const int checkShift = zero.top - top(kIdAbsolute).top;
  const int buttonShift = checkShift + (top(IDOK).top - top(kIdModeLabel).top);
  auto shift = [this, &top](int id, int dy) {
    RECT r = top(id);
    GetDlgItem(id)->MoveWindow(r.left, r.top - dy, r.right - r.left, r.bottom - r.top);
  };
  shift(kIdZeroCross, checkShift);
  for (int id : {static_cast<int>(IDOK), static_cast<int>(IDCANCEL), static_cast<int>(kIdHelp)}) shift(id, buttonShift);
  RECT window;
  GetWindowRect(&window);
  MoveWindow(window.left, window.top, window.right - window.left, window.bottom - window.top - buttonShift);
}

void CSnapDlg::PlaceAtPoint() {
  RECT window;
  GetWindowRect(&window);
  const int w = window.right - window.left;
  const int h = window.bottom - window.top;
  RECT work{0, 0, 0, 0};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  int x = m_point.x;
  int y = m_point.y;
  if (work.right > work.left) {
    if (x + w > work.right) x = work.right - w;
    if (y + h > work.bottom) y = work.bottom - h;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
  }
  MoveWindow(x, y, w, h);
}

void CSnapDlg::CheckModeRadio(int id) {
  for (int radio : kModeRadios) CheckDlgButton(radio, radio == id ? BST_CHECKED : BST_UNCHECKED);
}

int CSnapDlg::CheckedRadio() const {
  for (int radio : kModeRadios) {
    if (IsDlgButtonChecked(radio) == BST_CHECKED) return radio;
  }
  return 0;
}

void CSnapDlg::UpdateControls() {
  if (m_pMoveMode == nullptr) return;
  const bool absolute = m_nRadio == kIdAbsolute;
  GetDlgItem(kIdUnit)->EnableWindow(absolute);
  const int unitBoxes[3] = {kIdSamples, kIdFrames, kIdSeconds};
  for (int unit = 0; unit < 3; ++unit) {
    CWnd* box = GetDlgItem(unitBoxes[unit]);
    box->ShowWindow(unit == m_nUnit ? SW_SHOW : SW_HIDE);
    box->EnableWindow(unit == m_nUnit && absolute);
  }
  GetDlgItem(kIdNoteValue)->EnableWindow(m_nRadio == kIdMusical);
  const bool moves = m_nRadio == kIdMusical || absolute;
  GetDlgItem(kIdMoveTo)->EnableWindow(moves);
  GetDlgItem(kIdMoveBy)->EnableWindow(moves);
  if (!moves) {
    // Landmarks are snapped to, never by.
    CheckDlgButton(kIdMoveTo, BST_CHECKED);
    CheckDlgButton(kIdMoveBy, BST_UNCHECKED);
  }
}

void CSnapDlg::SetModeFromUnit(int unit) { m_nMode = ModeOfUnit(unit); }

bool CSnapDlg::ReadResolution(int* resolution) {
  CString text;
  m_noteBox.GetWindowText(text);
  if (text.GetLength() > 80) text = text.Left(80);
  const int selected = m_noteBox.GetCurSel();
  if (m_bOfferEvents && !m_bOfferNone && selected == 0) {
    *resolution = -1;
    return true;
  }
  if (m_bOfferNone && selected == 0) {
    *resolution = 0;
    return true;
  }
  if (const int divisor = ParseNoteValueName(text.GetString())) {
    *resolution = CSnapGrid::kOneMeasure / divisor;
    return true;
  }
  const int timebase = Timebase();
  const LONGLONG value = static_cast<LONGLONG>(std::atoi(text.GetString())) * 960 / timebase;
  const int lowest = m_bOfferNone ? 0 : 1;
  if (value >= lowest && value <= kMaxResolution) {
    *resolution = static_cast<int>(value);
    return true;
  }
  // Out of range: say so in the project's ticks and leave the text selected for retyping.
  CString low;
  CString high;
  low.Format("%d", static_cast<int>((static_cast<LONGLONG>(lowest) * timebase + 959) / 960));
  high.Format("%d", static_cast<int>(static_cast<LONGLONG>(kMaxResolution) * timebase / 960));
  CString message;
  message.Format(kv::ui::LoadResString(kIdsValueBetween).GetString(), low.GetString(), high.GetString());
  AfxMessageBox(message.GetString(), MB_OK | MB_ICONEXCLAMATION);
  GotoDlgCtrl(&m_noteBox);
  m_noteBox.SetEditSel(0, 32767);
  return false;
}

BOOL CSnapDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == IDOK) {
    if (!UpdateData(TRUE)) return TRUE;
    int resolution = m_nResolution;
    if (!ReadResolution(&resolution)) return TRUE;
    m_nResolution = resolution;
    ITimeServer* server = m_pSeq != nullptr ? m_pSeq->GetTimeServer() : nullptr;
    CTempoMap* tempo = m_pSeq != nullptr ? m_pSeq->GetTempoMap() : nullptr;
    switch (m_nUnit) {
      case kUnitSamples:
        if (server != nullptr && server->GetSampleRate() > 0.0) {
          m_rtInterval = std::llround(m_samples.m_value / server->GetSampleRate() * 1e7);
        }
        break;
      case kUnitFrames:
        if (tempo != nullptr) m_rtInterval = tempo->FramesToRefTime(m_frames.m_value);
        break;
      default:
        m_rtInterval = std::llround(m_seconds.m_value * 1e7);
        break;
    }
    if (m_pMoveMode != nullptr) m_nMoveMode = IsDlgButtonChecked(kIdMoveTo) == BST_CHECKED ? 1 : 0;
  } else if (code == BN_CLICKED &&
             (id == kIdEvents || id == kIdMarkers || id == kIdMusical || id == kIdAbsolute || id == kIdClips)) {
    CheckModeRadio(id);
    m_nRadio = CheckedRadio();
    UpdateControls();
    switch (m_nRadio) {
      case kIdEvents:
        m_nMode = CSnapGrid::kEvents;
        break;
      case kIdMarkers:
        m_nMode = CSnapGrid::kMarkers;
        break;
      case kIdMusical:
        m_nMode = CSnapGrid::kMusical;
        break;
      case kIdClips:
        m_nMode = CSnapGrid::kClips;
        break;
      case kIdAbsolute:
        SetModeFromUnit(m_nUnit);
        break;
      default:
        break;
    }
  } else if (id == kIdUnit && code == CBN_SELCHANGE) {
    const int unit = m_unitBox.GetCurSel();
    if (unit >= 0) m_nUnit = unit;
    UpdateControls();
    SetModeFromUnit(m_nUnit);
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

// ---- the grid's side --------------------------------------------------------------------------

BOOL CSnapGrid::DoDialog(int firstRow, int lastRow, int* moveMode, const POINT* point, CWnd* parent) {
  CSnapDlg dlg(*this, firstRow, lastRow, moveMode, point, parent);
  if (dlg.DoModal() != IDOK) return FALSE;
  m_nResolution = dlg.m_nResolution;
  SetMode(dlg.m_nMode);
  m_rtInterval = dlg.m_rtInterval;
  SetZeroCrossing(dlg.m_zeroCross.m_value);
  if (moveMode != nullptr) *moveMode = dlg.m_nMoveMode;
  return TRUE;
}
