#include "edit/clipboard/dragdrop.h"

#include <algorithm>
#include <mutex>

#include "app/dialogs/smalldlgs.h"
#include "app/document/docfile.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "edit/tools/waveopen.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/composite.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/ui/resource.h"
#include "app/framework/appregkey.h"

namespace {

constexpr int kBlendId = 1015;
constexpr int kReplaceId = 1016;
constexpr int kSlideId = 1017;
constexpr int kWholeBarsId = 1019;
constexpr int kAlignId = 1014;
constexpr int kAskId = 1018;
constexpr int kLinkedId = 1011;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
bool g_loaded = false;

void RegisterDropStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {16534, "Drag-und-Drop-Optionen"}, {16547, "Ziehen und verschieben"}, {16548, "Ziehen und kopieren"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

UINT PageTemplate() {
  RegisterDialogTemplateOnce(CDragDropPropPage::kTemplateId, "Drag-und-Drop-Optionen", 200, 112,
                             CDragDropPropPage::TemplateItems());
  return CDragDropPropPage::kTemplateId;
}

int CountTracks(CSeq* seq) {
  int n = 0;
  auto* tracks = seq->GetChildren();
  for (int i = 0; i < tracks->GetCount(); ++i) {
    if (tracks->GetItem(i)->GetId() != CTrack::kHiddenIndex) ++n;
  }
  return n;
}

// The tracks of the clips linked to the track's clips, in the same sequence.
void LinkedTracks(CSeq* seq, CTrack* track, std::set<int>* out) {
  if (track == nullptr) return;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CSet<CStream*>& sharers = streams->GetItem(i)->GetSharers();
    for (int s = 0; s < sharers.GetCount(); ++s) {
      CStream* other = sharers.GetAt(s);
      if (other != nullptr && other->GetSeq() == seq && other->GetTrack() != nullptr) out->insert(other->GetTrack()->GetId());
    }
  }
}

}  // namespace

DragDropOptions& DragDropOptions::Global() {
  static DragDropOptions options;
  return options;
}

void LoadDragDropOptions() {
  DragDropOptions& o = DragDropOptions::Global();
  CAppRegKey key("DragDrop", FALSE);
  auto read = [&](const char* name, DWORD def, DWORD maximum) {
    if (!key.IsOpen()) return def;
    const DWORD value = key.GetDword(name, def);
    return value <= maximum ? value : def;
  };
  o.behavior.Set(static_cast<CCmdPaste::Existing>(read("DropBehavior", 0, 2)));
  o.measureAlign.m_value = static_cast<int>(read("MeasureAlign", 1, 1));
  o.askEveryTime.m_value = static_cast<int>(read("AskEveryTime", 1, 1));
  o.linkedClips.m_value = static_cast<int>(read("LinkedClipsWhenPossible", 0, 1));
  o.savedLinkedClips = o.linkedClips.m_value;
  g_loaded = true;
}

void SaveDragDropOptions(int mode, bool transposing) {
  DragDropOptions& o = DragDropOptions::Global();
  if (mode == CDragDropPropPage::kMove || transposing) o.linkedClips.m_value = o.savedLinkedClips;
  if (o.behavior.Get() == CCmdPaste::kBlend) o.measureAlign.m_value = 0;
  CAppRegKey key("DragDrop", TRUE);
  if (!key.IsOpen()) return;
  key.SetDword("DropBehavior", static_cast<DWORD>(o.behavior.Get()));
  key.SetDword("MeasureAlign", static_cast<DWORD>(o.measureAlign.m_value));
  key.SetDword("AskEveryTime", static_cast<DWORD>(o.askEveryTime.m_value));
  key.SetDword("LinkedClipsWhenPossible", static_cast<DWORD>(o.linkedClips.m_value));
  o.savedLinkedClips = o.linkedClips.m_value;
}

namespace {
BOOL ShowPage(CDragDropPropPage::Mode mode, bool transposing) {
  RegisterDropStrings();
  CDragDropPropPage page(&DragDropOptions::Global(), mode, transposing);
  CGenPropertySheet sheet(kv::doc::Text(16534, "Drag-und-Drop-Optionen").GetString(), nullptr, 0);
  sheet.AddPage(&page);
  if (sheet.DoModal() != IDOK) return FALSE;
  SaveDragDropOptions(mode, transposing);
  return TRUE;
}
}  // namespace

BOOL AskDropOptions(BOOL copy, BOOL transposing) {
  return ShowPage(copy ? CDragDropPropPage::kCopy : CDragDropPropPage::kMove, transposing != FALSE);
}

BOOL RunDragDropOptionsSheet() {
  LoadDragDropOptions();
  return ShowPage(CDragDropPropPage::kSettings, false);
}

// ---- the page ----

std::vector<kv::ui::DialogItemTemplate> CDragDropPropPage::TemplateItems() {
  auto radio = [](int id, const char* text, int y, bool first) {
    return MakeDialogItem(id, "BUTTON", text, BS_AUTORADIOBUTTON | (first ? WS_GROUP | WS_TABSTOP : 0), 7, y, 160, 10);
  };
  return {radio(kBlendId, "Altes und neues &mischen", 7, true),
          radio(kReplaceId, "Altes durch neues &ersetzen", 20, false),
          MakeDialogItem(kWholeBarsId, "BUTTON", "Ganze Takte &löschen", kCheck, 19, 33, 150, 10),
          radio(kSlideId, "Altes nach hinten &verschieben", 46, false),
          MakeDialogItem(kAlignId, "BUTTON", "An &Takten ausrichten", kCheck, 19, 59, 150, 10),
          MakeDialogItem(kAskId, "BUTTON", "&Diese Frage jedes Mal stellen", kCheck, 7, 76, 180, 10),
          MakeDialogItem(kLinkedId, "BUTTON", "&Ganze Clips als verknüpfte Clips kopieren", kCheck, 7, 90, 180, 10)};
}

CDragDropPropPage::CDragDropPropPage(DragDropOptions* options, Mode mode, bool transposing)
    : CDragDropPropPage(PageTemplate(), options, mode, transposing) {}

CDragDropPropPage::CDragDropPropPage(UINT templateId, DragDropOptions* options, Mode mode, bool transposing)
    : CGenPropertyPage(templateId), m_pOptions(options), m_mode(mode), m_bTransposing(transposing) {
  AddProperty(kBlendId, &options->behavior);
  AddProperty(kAskId, &options->askEveryTime);
  AddProperty(kLinkedId, &options->linkedClips);
}

BOOL CDragDropPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  const int align = m_pOptions->measureAlign.m_value != 0 ? 1 : 0;
  CheckDlgButton(kWholeBarsId, align);
  CheckDlgButton(kAlignId, align);
  if (m_mode == kMove || m_bTransposing) {
    CheckDlgButton(kLinkedId, 0);
    if (CWnd* box = GetDlgItem(kLinkedId)) box->EnableWindow(FALSE);
  }
  ApplyEnabling();
  if (m_mode != kSettings) PlaceAtPointer();
  return TRUE;
}

void CDragDropPropPage::PlaceAtPointer() {
  CWnd* sheet = GetParent();
  if (sheet == nullptr) return;
  POINT pointer{};
  if (!::GetCursorPos(&pointer)) return;
  RECT r;
  sheet->GetWindowRect(&r);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int x = std::max(0, static_cast<int>(pointer.x) - 10 - w);
  const int y = std::max(0, static_cast<int>(pointer.y) - 10 - h);
  sheet->MoveWindow(x, y, w, h);
}

void CDragDropPropPage::ApplyEnabling() {
  const bool replace = IsDlgButtonChecked(kReplaceId) != 0;
  const bool slide = IsDlgButtonChecked(kSlideId) != 0;
  if (CWnd* box = GetDlgItem(kWholeBarsId)) box->EnableWindow(replace ? TRUE : FALSE);
  if (CWnd* box = GetDlgItem(kAlignId)) box->EnableWindow(slide ? TRUE : FALSE);
}

BOOL CDragDropPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && (id == kBlendId || id == kReplaceId || id == kSlideId)) ApplyEnabling();
  return result;
}

BOOL CDragDropPropPage::OnApply() {
  if (m_hWnd != nullptr) {
    const bool replace = IsDlgButtonChecked(kReplaceId) != 0;
    const bool slide = IsDlgButtonChecked(kSlideId) != 0;
    m_pOptions->measureAlign.m_value =
        replace ? (IsDlgButtonChecked(kWholeBarsId) != 0 ? 1 : 0) : slide ? (IsDlgButtonChecked(kAlignId) != 0 ? 1 : 0) : 0;
  }
  return CGenPropertyPage::OnApply();
}

// ---- the drop ----

CCmdDragDrop::CCmdDragDrop(BOOL copy) : m_pComposite(std::make_unique<CUndoComposite>(copy ? 16548u : 16547u)) {
  RegisterDropStrings();
}
CCmdDragDrop::~CCmdDragDrop() = default;

std::string CCmdDragDrop::GetName() { return m_pComposite->GetName(); }
BOOL CCmdDragDrop::CanUndo() { return m_pComposite->CanUndo(); }
BOOL CCmdDragDrop::CanRedo() { return m_pComposite->CanRedo(); }

BOOL CCmdDragDrop::Undo() {
  CTransportEditGuard guard(m_pSeq);
  const BOOL done = m_pComposite->Undo();
  Announce(true);
  return done;
}

BOOL CCmdDragDrop::Redo() {
  CTransportEditGuard guard(m_pSeq);
  const BOOL done = m_pComposite->Redo();
  Announce(false);
  return done;
}

void CCmdDragDrop::Announce(bool undo) {
  if (m_pDoc == nullptr) return;
  if (undo) {
    for (int index : m_newTracks) m_pDoc->NotifyViews(nullptr, kv::hint::kTrackRemoved, LONG{index});
  }
  for (int index : m_touched) {
    if (undo && m_newTracks.contains(index)) continue;
    m_pDoc->NotifyViews(nullptr, kv::hint::kTrackContentChanged, LONG{index});
  }
  if (CDocSelection* holder = m_pDoc->GetDocSelection()) holder->NotifyChanged(nullptr);
}

BOOL CCmdDragDrop::Perform(CTrkEvtSelection* selection, const TrackList* tracks, LONGLONG timeOffset, int trackOffset,
                           int transpose, int flags, int /*reserved*/, BOOL mayAppend) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  CKorvantaDoc* doc = selection != nullptr ? selection->GetDocument() : nullptr;
  if (seq == nullptr) return FALSE;
  if (!g_loaded) LoadDragDropOptions();
  DragDropOptions& options = DragDropOptions::Global();
  const bool copy = (flags & kCopy) != 0;
  const bool eventLevel = (flags & kEventLevel) != 0;
  if ((flags & kDontAsk) == 0 && options.askEveryTime.m_value != 0 && !AskDropOptions(copy, transpose != 0)) return FALSE;

  auto action = std::make_unique<CCmdDragDrop>(copy ? TRUE : FALSE);
  action->m_pSeq = seq;
  action->m_pDoc = doc;
  CTransportEditGuard guard(seq);
  auto fail = [&] {
    action->m_pComposite->UndoAndClear();
    return FALSE;
  };

  // Source tracks to destinations.
  TrackList all;
  if (tracks == nullptr) {
    auto* list = seq->GetChildren();
    for (int i = 0; i < list->GetCount(); ++i) {
      CTrack* t = list->GetItem(i);
      if (t->GetId() != CTrack::kHiddenIndex) all.emplace_back(t->GetId(), t);
    }
  }
  const TrackList& walk = tracks != nullptr ? *tracks : all;
  int count = CountTracks(seq);
  int first = -1;
  std::set<int> sources;
  for (std::size_t position = 0; position < walk.size(); ++position) {
    const int source = walk[position].first;
    if (!selection->IsTrackSelected(source)) continue;
    int dest = 0;
    if (tracks != nullptr) {
      const long long j = static_cast<long long>(trackOffset) + static_cast<long long>(position);
      if (j < 0) return fail();
      if (j < static_cast<long long>(walk.size())) {
        dest = walk[static_cast<std::size_t>(j)].first;
      } else if (mayAppend) {
        dest = count++;
      } else {
        return fail();
      }
    } else {
      dest = source + trackOffset;
      if (dest >= count) dest = count++;
      if (dest < 0) dest = 0;
    }
    if (first < 0) first = dest;
    if (!copy) action->m_touched.insert(source);
    action->m_touched.insert(dest);
    if (seq->GetTrack(dest) == nullptr) action->m_newTracks.insert(dest);
    if (!copy) LinkedTracks(seq, walk[position].second, &action->m_touched);
    if ((flags & kNewClips) == 0) LinkedTracks(seq, seq->GetTrack(dest), &action->m_touched);
    action->m_trackMap[source] = dest;
    sources.insert(source);
  }
  if (first < 0 || first > 2047) return fail();

  CXTime start;
  CXTime end;
  selection->GetStartTime(start);
  selection->GetEndTime(end);
  CXTime dropTime(seq->GetTimeServer());
  dropTime.SetUTicks(start.GetUTicks() + timeOffset);
  CXTime length(seq->GetTimeServer());
  length.SetUTicks(end.GetUTicks() - start.GetUTicks());
  bool align = false;
  if (options.behavior.Get() != CCmdPaste::kBlend && options.measureAlign.m_value != 0) {
    align = true;
    length = AlignedInterval(seq, dropTime, length);
  }
  if (dropTime.GetUTicks() < 0 && !eventLevel) return fail();

  const std::set<int>* filter = tracks != nullptr ? &sources : nullptr;
  if (copy) {
    CCmdCopy copier(seq);
    copier.Set(CCmdCopyProps::kEvents, true);
    copier.Set(CCmdCopyProps::kClipAutomation, true);
    copier.Set(CCmdCopyProps::kTrackAutomation, true);
    copier.Set(CCmdCopyProps::kTempo, false);
    copier.Set(CCmdCopyProps::kMeter, false);
    copier.Set(CCmdCopyProps::kMarkers, false);
    copier.Set(CCmdCopyProps::kLinkClips, options.linkedClips.m_value != 0 && transpose == 0);
    if (!copier.ExecuteForDrag(selection, filter, eventLevel ? TRUE : FALSE)) return fail();
  } else {
    auto cut = std::make_unique<CCmdCut>(seq);
    cut->Set(CCmdCutOrDeleteProps::kEvents, true);
    cut->Set(CCmdCutOrDeleteProps::kClipAutomation, true);
    cut->Set(CCmdCutOrDeleteProps::kTrackAutomation, true);
    cut->Set(CCmdCutOrDeleteProps::kTempo, false);
    cut->Set(CCmdCutOrDeleteProps::kMeter, false);
    cut->Set(CCmdCutOrDeleteProps::kMarkers, false);
    cut->Set(CCmdCutOrDeleteProps::kWholeMeasures, false);
    if (!cut->ExecuteForDrag(selection, filter, eventLevel ? TRUE : FALSE)) return fail();
    if (!action->m_pComposite->Add(cut.release())) return fail();
  }

  if (CSeqClipboard::Get().HasData()) {
    PasteOptions paste;
    paste.ask = false;
    paste.time = dropTime;
    paste.track = first;
    paste.existing = static_cast<int>(options.behavior.Get());
    paste.repetitions = 1;
    paste.align = align;
    paste.interval = length;
    paste.method = (flags & kNewClips) != 0 ? CCmdPaste::kNewClips : CCmdPaste::kExistingClips;
    paste.tempos = paste.meters = paste.markers = false;
    paste.chromatic = (flags & kChromatic) != 0;
    paste.transpose = transpose;
    paste.trackMap = &action->m_trackMap;
    paste.linkRepetitions = true;
    paste.autoCrossfade = g_bAutoCrossfade != FALSE;
    paste.linkToSource = false;
    paste.eventLevel = eventLevel;
    auto command = std::make_unique<CCmdPaste>(seq, paste);
    if (!command->RunWithoutDialog(selection, TRUE)) return fail();
    if (!action->m_pComposite->Add(command.release())) return fail();
  }
  // Without a document there is no history to file the drop in.
  if (doc == nullptr) return fail();
  CCmdDragDrop* filed = action.get();
  if (!doc->GetUndoHistory().Add(action.release())) return FALSE;
  filed->Announce(false);
  return TRUE;
}
