#include "views/auxviews/tempo/tempoedit.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/properties/timeprops.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/cropclips.h"
#include "app/undo/dupeswapaction.h"
#include "app/undo/duperswapper.h"
#include "app/undo/markertempo.h"
#include "base/growbuf.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "edit/transforms/dlgtemplate.h"
#include "edit/transforms/seriestemposdlg.h"
#include "midi/transportedit.h"
#include "platform/ui/app.h"
#include "platform/win/clock.h"

namespace {

using D = CTempoDlg;
using kv::ui::MakeDialogItem;

constexpr std::int32_t kLowestTempo = 800;
constexpr std::int32_t kHighestTempo = 25000;
constexpr TIME kLatestTick = 0x7fffffff;

UINT RegisterTempoTemplate() {
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  return kv::edit::RegisterModalTemplate(D::kTemplateId, "Tempo", 206, 96, {
      MakeDialogItem(0xFFFF, "STATIC", "Te&mpo:", SS_LEFT, 8, 9, 40, 8),
      MakeDialogItem(D::kTempoId, "EDIT", "", kEdit, 52, 7, 50, 12),
      MakeDialogItem(D::kTapId, "BUTTON", "Manuelle Tempoeingabe", BS_PUSHBUTTON | WS_TABSTOP, 8, 24, 94, 14),
      MakeDialogItem(D::kChangeId, "BUTTON", "&Aktuelles Tempo ändern", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 8, 44, 110, 10),
      MakeDialogItem(D::kInsertId, "BUTTON", "&Neues Tempo einfügen", BS_AUTORADIOBUTTON, 8, 56, 110, 10),
      MakeDialogItem(0xFFFF, "STATIC", "&Startzeit:", SS_LEFT, 8, 76, 40, 8),
      MakeDialogItem(D::kTimeId, "EDIT", "", kEdit | WS_GROUP, 52, 74, 70, 12),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 150, 7, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 150, 24, 48, 14),
      MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 150, 41, 48, 14),
  });
}

// The step's name, for a string table that lacks it.
void RegisterSeriesName() {
  static const StringTableEntry kName{16543, "Tempi einzeichnen"};
  if (!kv::FindStringResource(nullptr, kName.id)) kv::RegisterStringTable(nullptr, &kName, 1);
}

bool Recording() { return kv::transport::Control().IsRecording() != FALSE; }

TIME NearestTick(const CXTime& time) {
  return static_cast<TIME>(std::llround(static_cast<double>(time.GetUTicks()) / kUTicksPerTick));
}

struct WaitCursor {
  WaitCursor() : previous(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { ::SetCursor(previous); }
  HCURSOR previous;
};

// The series dialog's values live for the run of the program; the times start at the selection
// of the first use.
struct SeriesValues {
  CPropTime from{0, 0, kLatestTick};
  CPropTime thru{0, 0, kLatestTick};
  CPropIntFix100 begin{10000, kLowestTempo, kHighestTempo, 1, 10};
  CPropIntFix100 end{10000, kLowestTempo, kHighestTempo, 1, 10};
  CPropIntFix100 step{100, 1, 100, 1, 10};
  CPropBool stretch{1};
};

}  // namespace

CTempoDlg::CTempoDlg(CProperty* tempo, CProperty* time, CPropEnum<ETempoType>* type, std::int32_t lowest,
                     std::int32_t highest, CWnd* parent)
    : CGenDialog(RegisterTempoTemplate(), parent), m_pTempo(tempo), m_pType(type), m_lowest(lowest), m_highest(highest) {
  AddProperty(kTempoId, tempo);
  AddProperty(kChangeId, type);
  AddProperty(kTimeId, time);
}

void CTempoDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  // The time is chosen only for a new change; the change in effect keeps its own.
  if (CWnd* time = GetDlgItem(kTimeId)) time->EnableWindow(m_pType->Get() == kInsertNew ? TRUE : FALSE);
}

BOOL CTempoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case kChangeId:
      case kInsertId: UpdateData(TRUE); return TRUE;
      case kTapId: OnTapTempo(); return TRUE;
      default: break;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CTempoDlg::OnTapTempo() {
  const DWORD now = timeGetTime();
  ::MessageBeep(static_cast<UINT>(-1));
  if (m_lastTap == static_cast<DWORD>(-1)) {
    m_lastTap = now;
    return;
  }
  DWORD interval = now - m_lastTap;
  if (interval == 0) interval = 1;
  std::int32_t tempo = static_cast<std::int32_t>(60000u / interval) * 100;
  if (tempo < m_lowest) tempo = m_lowest;
  if (tempo > m_highest) tempo = m_highest;
  UpdateData(TRUE);
  VARIANT value{};
  value.vt = VT_I4;
  value.lVal = tempo;
  m_pTempo->SetValue(value);
  UpdateData(FALSE);
  m_lastTap = now;
}

BOOL InsertOrChangeTempo(CKorvantaDoc* doc, CTempoDlg::ETempoType type) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (map == nullptr || map->GetCount() < 1 || Recording()) return FALSE;
  const TIME now = seq->GetNow();
  const int current = map->FindIndexAtTick(now);
  CPropIntFix100 tempo(map->GetEntry(current).tempo, kLowestTempo, kHighestTempo, 1, 10);
  CPropTime time(now, 0, kLatestTick);
  CPropEnum<CTempoDlg::ETempoType> kind(type, CTempoDlg::kChangeCurrent, CTempoDlg::kInsertNew);
  CTempoDlg dialog(&tempo, &time, &kind, kLowestTempo, kHighestTempo, AfxGetMainWnd());
  if (dialog.DoModal() != IDOK || Recording()) return FALSE;
  TempoEntry entry;
  entry.tempo = tempo.m_value;
  if (kind.Get() == CTempoDlg::kInsertNew) {
    entry.tick = time.m_value;
    const int at = map->FindIndexAtTick(entry.tick);
    if (map->GetEntry(at).tick == entry.tick) return CModifyTempo::ModifyUndoable(seq, at, entry, nullptr);
    return CAddTempo::AddUndoable(seq, entry, nullptr);
  }
  // The change in effect keeps its tick: moving it to the now time would re-time the span before
  // it (and could take the first change off tick 0).
  entry.tick = map->GetEntry(current).tick;
  return CModifyTempo::ModifyUndoable(seq, current, entry, nullptr);
}

BOOL InsertSeriesOfTempos(CKorvantaDoc* doc) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  static std::unique_ptr<SeriesValues> values;
  if (!values) {
    values = std::make_unique<SeriesValues>();
    if (CSelection* selection = doc->GetDocSelection() != nullptr ? doc->GetDocSelection()->GetSelection() : nullptr) {
      CXTime start(seq->GetTimeServer()), end(seq->GetTimeServer());
      values->from.m_value = NearestTick(selection->GetStartTime(start));
      values->thru.m_value = NearestTick(selection->GetEndTime(end));
    }
  }
  SeriesValues& v = *values;
  CSeriesOfTemposDlg dialog(&v.from, &v.thru, &v.begin, &v.end, &v.step, &v.stretch, AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return FALSE;
  return InsertTempoSeries(doc, v.from.m_value, v.thru.m_value, v.begin.m_value, v.end.m_value, v.step.m_value);
}

BOOL ReplaceTempoRange(CKorvantaDoc* doc, TIME from, TIME to, const std::vector<TempoEntry>& adds) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  if (seq == nullptr || holder == nullptr) return FALSE;
  RegisterSeriesName();
  CTempoMap* map = nullptr;
  CUndoDupeAndSwap* edit = CUndoDupeAndSwap::CreateForTempoMap(16543, holder->GetSelection(), seq, &map);
  if (edit == nullptr) return FALSE;
  WaitCursor wait;
  CSeq* working = edit->GetSnapshot()->GetWorkingSeq();
  // The range goes first (never the map's first change), then the new changes in one edit.
  const TIME stop = to < kLatestTick ? to + 1 : to;
  bool ok = map->CopyRange(working, nullptr, from, stop, 0, nullptr) != FALSE;
  if (ok && !adds.empty()) ok = map->AddTempos(working, adds.data(), static_cast<int>(adds.size())) != FALSE;
  if (!ok) {
    kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar.").GetString());
    delete edit;
    return FALSE;
  }
  CropClipsBeforeZero(working, edit->GetSnapshot());
  return edit->Commit();
}

BOOL InsertTempoSeries(CKorvantaDoc* doc, TIME from, TIME to, std::int32_t begin, std::int32_t end, std::int32_t step) {
  if (doc == nullptr || doc->GetSeq() == nullptr || doc->GetDocSelection() == nullptr || step < 1) return FALSE;
  std::vector<TempoEntry> series;
  auto add = [&](std::int32_t tempo, TIME tick) {
    TempoEntry e;
    e.tempo = tempo;
    e.tick = tick;
    series.push_back(e);
  };
  try {
    if (begin == end || from == to) {
      add(begin, from);
    } else {
      const std::int32_t count = std::abs(end - begin) / step;
      const std::int32_t increment = begin < end ? step : -step;
      TIME previous = from;
      for (std::int32_t k = 0; k <= count; ++k) {
        const std::int32_t cur = begin + k * increment;
        const TIME tick = from + MulDivTrunc(to - from, cur - begin, end - begin);
        // Of tempos that round to one tick only the first is kept, except at both ends.
        if (k == 0 || tick != previous || cur == end) add(cur, tick);
        previous = tick;
      }
    }
  } catch (const std::bad_alloc&) {
    kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar.").GetString());
    return FALSE;
  }
  return ReplaceTempoRange(doc, from, to, series);
}
