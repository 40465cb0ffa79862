// The console's context menus and its own commands: hiding strips and kinds, inserting tracks,
// the current track, ranges and snap values of a control, automation arming and snapshots, the
// one-letter keys, the focus walk from strip to strip and the tool bar's read-outs.
#include <cmath>
#include <list>
#include <mutex>
#include <vector>

#include "app/bars/consolebar.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/colormenu.h"
#include "app/selection/selection.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/prunemenu.h"
#include "app/transport/recordopts.h"
#include "app/undo/composite.h"
#include "app/undo/menutext.h"
#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "base/strres.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "edit/dialogs/trackdlgs.h"
#include "edit/doccmds/tracklist.h"
#include "platform/com/comobject.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "views/console/consolecmds.h"
#include "views/console/consoleview.h"
#include "views/console/controls/consolecontrol.h"

namespace {

constexpr UINT kMenu = 894;
constexpr UINT kHideStrip = 40070;
constexpr UINT kInsertAudio = 40071;
constexpr UINT kInsertMidi = 40072;
constexpr UINT kShowAudio = 32977;
constexpr UINT kShowMidi = 32978;
constexpr UINT kShowAux = 32979;
constexpr UINT kShowMain = 32980;
constexpr UINT kManageTracks = 32981;
constexpr UINT kRangeStart = 40073;
constexpr UINT kRangeEnd = 40074;
constexpr UINT kDefault = 40075;
constexpr UINT kResizable = 33277;
constexpr UINT kMakeCurrent = 33226;
constexpr UINT kRecordArm = 40081;
constexpr UINT kSnapshot = 40082;
constexpr UINT kExitGang = 40069;
constexpr UINT kGangProperties = 40068;
constexpr UINT kFirstGang = 40006;
constexpr UINT kLastGang = 40032;
constexpr UINT kIdsGang = 26763;
constexpr UINT kIdsExitGang = 26764;
constexpr UINT kIdsInsertTrack = 16549;

void RegisterResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {kMakeCurrent, "Zur aktuellen Spur machen"},
        {kIdsGang, "&Gruppe"},
        {kIdsExitGang, "Gruppe auflösen"},
        {kIdsInsertTrack, "Spur einfügen"},
    };
    kv::RegisterStringTable(nullptr, kStrings);
  });
  // Again at every use: the track view's strips register the same menu with only its control
  // pop-up in both places.
  using kv::ui::MenuTemplateItem;
  auto item = [](const char* text, UINT id) { return MenuTemplateItem{text, id, 0, {}}; };
  const MenuTemplateItem separator{};
  MenuTemplateItem strip{"Strip", 0, 0,
                         {item("Modul verstecken", kHideStrip), separator,
                          MenuTemplateItem{"Spur hinzufügen", 0, 0, {item("Audio", kInsertAudio), item("MIDI", kInsertMidi)}}}};
  MenuTemplateItem control{"Control", 0, 0,
                           {item("Gruppe auflösen", kExitGang), item("Gruppeneigenschaften...", kGangProperties),
                            separator, item("Von = Jetzt", kRangeStart), item("Bis = Jetzt", kRangeEnd),
                            item("Einrasten = Jetzt", kDefault), separator,
                            item("&Aufnahmebereit für Automation", kRecordArm),
                            item("Automations-&Schnappschuß", kSnapshot), item("Fernbedienung...", 40067),
                            item("Fernbedienung deaktivieren", 40080)}};
  kv::ui::RegisterMenuTemplate(nullptr, kMenu, {strip, control});
}

HMENU LoadConsoleMenu() {
  RegisterResources();
  return ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kMenu));
}

CKorvantaDoc* ProjectOf(CView* view) { return dynamic_cast<CKorvantaDoc*>(view->GetDocument()); }

CAudDocument* AudioOf(CKorvantaDoc* doc) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  return seq != nullptr ? seq->m_pAudDoc : nullptr;
}

CKorvConsoleControl* Bound(CBaseConsoleControl* control) { return dynamic_cast<CKorvConsoleControl*>(control); }

}  // namespace

BEGIN_MESSAGE_MAP(CKorvConsoleView, CBaseConsoleView)
ON_WM_CHAR()
ON_COMMAND(kHideStrip, OnHideStrip)
ON_COMMAND_RANGE(kInsertAudio, kInsertMidi, OnInsertTrack)
ON_COMMAND(kShowMidi, OnShowMidi)
ON_COMMAND(kShowAudio, OnShowAudio)
ON_COMMAND(kShowAux, OnShowAux)
ON_COMMAND(kShowMain, OnShowMain)
ON_UPDATE_COMMAND_UI(kShowMidi, OnUpdateShowMidi)
ON_UPDATE_COMMAND_UI(kShowAudio, OnUpdateShowAudio)
ON_UPDATE_COMMAND_UI(kShowAux, OnUpdateShowAux)
ON_UPDATE_COMMAND_UI(kShowMain, OnUpdateShowMain)
ON_COMMAND(kManageTracks, OnManageTracks)
ON_UPDATE_COMMAND_UI(kManageTracks, OnUpdateManageTracks)
ON_COMMAND(kResizable, OnResizable)
ON_UPDATE_COMMAND_UI(kResizable, OnUpdateResizable)
ON_COMMAND(kMakeCurrent, OnMakeCurrent)
ON_COMMAND(kRangeStart, OnRangeStart)
ON_COMMAND(kRangeEnd, OnRangeEnd)
ON_COMMAND(kDefault, OnDefault)
ON_COMMAND(kRecordArm, OnRecordArm)
ON_COMMAND(kSnapshot, OnSnapshot)
END_MESSAGE_MAP()

// ---- menus ----

HMENU CKorvConsoleView::PrepareStripMenu(CBaseConsoleStrip* strip, HMENU* menu) {
  *menu = nullptr;
  if (strip == nullptr) return nullptr;
  *menu = LoadConsoleMenu();
  if (*menu == nullptr) return nullptr;
  // An aux strip's menu is its container's.
  if (strip->GetContainer() != nullptr) strip = reinterpret_cast<CBaseConsoleStrip*>(strip->GetContainer());
  m_pContextStrip = strip;
  HMENU popup = ::GetSubMenu(*menu, 0);
  if (popup == nullptr) return nullptr;
  if (IsTrackStrip(strip)) {
    ::InsertMenuA(popup, 0, MF_BYPOSITION | MF_STRING, kMakeCurrent, kv::ui::LoadResString(kMakeCurrent));
    ::InsertMenuA(popup, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  }
  if (m_bQuadex) {
    // A hardware strip can only be hidden: the separator and the insert submenu go.
    ::DeleteMenu(popup, 1, MF_BYPOSITION);
    ::DeleteMenu(popup, 1, MF_BYPOSITION);
    return popup;
  }
  if (IsTransportPlaying()) {
    ::EnableMenuItem(popup, kInsertAudio, MF_BYCOMMAND | MF_GRAYED);
    ::EnableMenuItem(popup, kInsertMidi, MF_BYCOMMAND | MF_GRAYED);
  }
  CKorvantaDoc* doc = ProjectOf(this);
  if (doc != nullptr && !doc->CanAddAudioTrack()) ::EnableMenuItem(popup, kInsertAudio, MF_BYCOMMAND | MF_GRAYED);
  return popup;
}

void CKorvConsoleView::ShowStripMenu(CBaseConsoleStrip* strip, int x, int y) {
  HMENU menu = nullptr;
  if (HMENU popup = PrepareStripMenu(strip, &menu)) {
    PruneMenu(popup);
    ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, x, y, 0, GetSafeHwnd(), nullptr);
  }
  if (menu != nullptr) ::DestroyMenu(menu);
}

HMENU CKorvConsoleView::PrepareControlMenu(CBaseConsoleControl* control, HMENU* menu, CColorMenu* gangs) {
  *menu = nullptr;
  if (control == nullptr) return nullptr;
  *menu = LoadConsoleMenu();
  if (*menu == nullptr) return nullptr;
  m_pContextControl = control;
  HMENU popup = ::GetSubMenu(*menu, 1);
  if (popup == nullptr) return nullptr;
  CKorvConsoleControl* bound = Bound(control);
  CWidgetParamConnection* connection = bound != nullptr ? bound->GetWidgetConnection() : nullptr;
  const CString gangText = kv::ui::LoadResString(kIdsGang);
  if (gangs != nullptr && (gangs->GetSafeHmenu() != nullptr || gangs->CreatePopupMenu()) && !gangText.IsEmpty() &&
      !kv::ui::LoadResString(kIdsExitGang).IsEmpty()) {
    CAudDocument* audio = AudioOf(ProjectOf(this));
    KVComPtr<IAutomationDoc> automation = audio != nullptr ? audio->GetAutomationDocument() : KVComPtr<IAutomationDoc>();
    kv::ComPtr<IParamGangs> list;
    if (connection != nullptr && automation &&
        SUCCEEDED(automation->QueryInterface(IID_IParamGangs, list.AsOut())) && list) {
      CBoundedGangMenu bounded(gangs, kLastGang);
      connection->AppendGangMenu(&bounded, kFirstGang, list.Get());
    }
    ::InsertMenuA(popup, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(gangs->GetSafeHmenu()), gangText);
  }
  if (bound == nullptr || control->IsGanged() != S_OK) {
    ::EnableMenuItem(popup, kExitGang, MF_BYCOMMAND | MF_GRAYED);
    ::EnableMenuItem(popup, kGangProperties, MF_BYCOMMAND | MF_GRAYED);
  }
  if (m_bQuadex) {
    ::DeleteMenu(popup, kRecordArm, MF_BYCOMMAND);
    ::DeleteMenu(popup, kSnapshot, MF_BYCOMMAND);
  } else if (connection != nullptr) {
    GUID type = GUID_NULL;
    connection->GetConnectionType(&type);
    if (type == CKorvConsoleControl::kSwitchType) {
      ::EnableMenuItem(popup, kRecordArm, MF_BYCOMMAND | MF_GRAYED);
      ::EnableMenuItem(popup, kSnapshot, MF_BYCOMMAND | MF_GRAYED);
    }
    if (bound->IsRecordArmed()) ::CheckMenuItem(popup, kRecordArm, MF_BYCOMMAND | MF_CHECKED);
  }
  return popup;
}

void CKorvConsoleView::ShowControlMenu(CBaseConsoleControl* control, int x, int y) {
  HMENU menu = nullptr;
  CColorMenu gangs;
  if (HMENU popup = PrepareControlMenu(control, &menu, &gangs)) {
    // The edition's hidden commands go here too (remote control, arming and snapshots).
    PruneMenu(popup);
    ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, x, y, 0, GetSafeHwnd(), nullptr);
  }
  // The gang pop-up goes with its own object.
  if (menu != nullptr) {
    if (HMENU popup = ::GetSubMenu(menu, 1); popup != nullptr && gangs.GetSafeHmenu() != nullptr)
      for (int i = ::GetMenuItemCount(popup) - 1; i >= 0; --i)
        if (::GetSubMenu(popup, i) == gangs.GetSafeHmenu()) ::RemoveMenu(popup, static_cast<UINT>(i), MF_BYPOSITION);
    ::DestroyMenu(menu);
  }
}

// ---- layout commands ----

void CKorvConsoleView::HideContextStrip() {
  if (m_pContextStrip == nullptr) return;
  m_pContextStrip->HideStrip();
  if (SStripInfo* info = FindStripInfo(m_pContextStrip)) info->shown = FALSE;
  SetDocumentModified();
  RebuildLayoutList();
  RecalcLayout(FALSE);
  FitFrameToStrips();
}

void CKorvConsoleView::ToggleKindShown(int kind) {
  BOOL* flag = nullptr;
  switch (kind) {
    case CBaseConsoleStrip::kMidiTrack: flag = &m_bShowMidi; break;
    case CBaseConsoleStrip::kAudioTrack: flag = &m_bShowAudio; break;
    case CBaseConsoleStrip::kAuxContainer: flag = &m_bShowAux; break;
    case CBaseConsoleStrip::kMainBus: flag = &m_bShowMain; break;
    default: return;
  }
  *flag = *flag ? FALSE : TRUE;
  SetKindShown(kind, *flag);
  RebuildLayoutList();
  RecalcLayout(FALSE);
  FitFrameToStrips();
  SetDocumentModified();
}

void CKorvConsoleView::OnUpdateShowMidi(CCmdUI* ui) { ui->SetCheck(m_bShowMidi ? 1 : 0); }
void CKorvConsoleView::OnUpdateShowAudio(CCmdUI* ui) { ui->SetCheck(m_bShowAudio ? 1 : 0); }
void CKorvConsoleView::OnUpdateShowAux(CCmdUI* ui) { ui->SetCheck(m_bShowAux ? 1 : 0); }
void CKorvConsoleView::OnUpdateShowMain(CCmdUI* ui) { ui->SetCheck(m_bShowMain ? 1 : 0); }
void CKorvConsoleView::OnUpdateManageTracks(CCmdUI* ui) { ui->Enable(TRUE); }
void CKorvConsoleView::OnUpdateResizable(CCmdUI* ui) { ui->SetCheck(m_dwResizableElements != 0 ? 1 : 0); }

namespace {
// A strip of the view as the track manager lists it.
class CManagedStrip final : public CManagedConsoleStrip {
 public:
  explicit CManagedStrip(CBaseConsoleStrip* strip) : m_pStrip(strip) {}
  CString GetName() const override { return m_pStrip->GetName(); }
  int GetType() const override { return m_pStrip->GetKind(); }
  void Show() override { m_pStrip->ShowStrip(); }
  void Hide() override { m_pStrip->HideStrip(); }

 private:
  CBaseConsoleStrip* m_pStrip;
};
}  // namespace

INT_PTR CKorvConsoleView::RunTrackManagerDialog(CManageTracksDlg& dialog) { return dialog.DoModal(); }

INT_PTR CKorvConsoleView::RunTrackManager() {
  std::list<CManagedStrip> managed;
  CConsoleStripList list;
  std::vector<SStripInfo*> records;
  for (SStripInfo* info : GetAllStrips()) {
    if (info == nullptr || info->strip == nullptr) continue;
    managed.emplace_back(info->strip);
    list.push_back({&managed.back(), info->shown});
    records.push_back(info);
  }
  CManageTracksDlg dialog(&list, this);
  const INT_PTR answer = RunTrackManagerDialog(dialog);
  if (answer != IDOK) return answer;
  auto entry = list.begin();
  for (SStripInfo* info : records) info->shown = (entry++)->shown;
  return answer;
}

void CKorvConsoleView::ManageTracks() {
  if (RunTrackManager() != IDOK) return;
  RebuildLayoutList();
  RecalcLayout(TRUE);
  FitFrameToStrips();
  SetDocumentModified();
}

void CKorvConsoleView::ToggleResizableElements() {
  m_dwResizableElements = m_dwResizableElements != 0 ? 0 : 1;
  SetDocumentModified();
}

// ---- the current track ----

void CKorvConsoleView::SetCurrentTrackStrip(CTrackStrip* strip) {
  if (strip == m_pCurrentTrackStrip) return;
  CKorvantaDoc* doc = ProjectOf(this);
  m_pCurrentTrackStrip = strip;
  if (doc == nullptr || strip == nullptr) return;
  const int old = doc->GetCurrentTrack();
  const int index = strip->GetIndex();
  doc->SetCurrentTrack(index, FALSE);
  doc->NotifyViews(nullptr, kv::hint::kCurrentTrackChanged,
                   static_cast<LONG>((static_cast<std::uint32_t>(index) << 16) | (static_cast<std::uint32_t>(old) & 0xFFFF)));
}

void CKorvConsoleView::MakeContextStripCurrent() {
  auto* strip = dynamic_cast<CTrackStrip*>(m_pContextStrip);
  if (strip != nullptr && strip != m_pCurrentTrackStrip) SetCurrentTrackStrip(strip);
}

// ---- control commands ----

namespace {
// After a range change: a ganged control's gang keeps every member's own range from now on.
// A bound control without a connection changed nothing that is stored.
bool KeepGangRanges(CBaseConsoleControl* control) {
  CKorvConsoleControl* bound = Bound(control);
  if (bound == nullptr) return true;
  CWidgetParamConnection* connection = bound->GetWidgetConnection();
  if (connection == nullptr) return false;
  kv::ComPtr<IParamGang> gang;
  if (connection->GetGang(&gang) == S_OK && gang) gang->SetMappingMode(GANG_MAPPINGMODE_CUSTOM);
  return true;
}
}  // namespace

void CKorvConsoleView::SetContextRangeStart() {
  CBaseConsoleControl* control = m_pContextControl;
  if (control == nullptr) return;
  float from = 0, to = 0;
  control->GetRange(&from, &to);
  control->SetRange(control->GetValue(), to);
  if (KeepGangRanges(control)) SetDocumentModified();
}

void CKorvConsoleView::SetContextRangeEnd() {
  CBaseConsoleControl* control = m_pContextControl;
  if (control == nullptr) return;
  float from = 0, to = 0;
  control->GetRange(&from, &to);
  control->SetRange(from, control->GetValue());
  if (KeepGangRanges(control)) SetDocumentModified();
}

void CKorvConsoleView::SetContextDefault() {
  if (m_pContextControl == nullptr) return;
  m_pContextControl->SetDefaultValue(m_pContextControl->GetValue());
  SetDocumentModified();
}

void CKorvConsoleView::ToggleContextRecordArm() {
  CKorvConsoleControl* bound = Bound(m_pContextControl);
  if (bound != nullptr) bound->SetRecordArmed(bound->IsRecordArmed() ? FALSE : TRUE);
}

void CKorvConsoleView::SnapshotContextControl() {
  CKorvConsoleControl* bound = Bound(m_pContextControl);
  CWidgetParamConnection* connection = bound != nullptr ? bound->GetWidgetConnection() : nullptr;
  if (connection != nullptr) SnapshotOneParameter(ProjectOf(this), connection);
}

// ---- inserting a track ----

void CKorvConsoleView::InsertTrackFromMenu(UINT id) {
  const int kind = id == kInsertAudio ? 1 : 0;
  if (m_pContextStrip != nullptr && IsTrackStrip(m_pContextStrip)) {
    InsertTrack(m_pContextStrip->GetIndex(), kind, TRUE);
  } else {
    // After the last track strip in front of the first strip of another kind.
    CBaseConsoleStrip* last = nullptr;
    bool found = false;
    for (auto it = m_allStrips.begin(); it != m_allStrips.end(); ++it) {
      if (it != m_allStrips.begin() && !IsTrackStrip((*it)->strip)) {
        found = true;
        break;
      }
      last = (*it)->strip;
    }
    if (found && last != nullptr) {
      InsertTrack(last->GetIndex(), kind, FALSE);
    } else {
      InsertTrack(1, kind, FALSE);
    }
  }
  if (kind != 1 || IsTransportPlaying()) return;
  CKorvantaDoc* doc = ProjectOf(this);
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  if (seq == nullptr || seq->GetClock() != CSeq::kClockInternal) return;
  seq->SetClock(CSeq::kClockAudio);
  doc->SetModifiedFlag(TRUE);
}

BOOL CKorvConsoleView::InsertTrack(int index, int kind, BOOL before) {
  if (IsTransportPlaying()) {
    ::MessageBeep(0xFFFFFFFF);
    return FALSE;
  }
  if (!before) ++index;
  if (kind != 0 && kind != 1) return FALSE;
  CKorvantaDoc* doc = ProjectOf(this);
  if (doc == nullptr) return FALSE;
  CMeterPause pause(this, FALSE);
  auto* composite = new (std::nothrow) CUndoComposite(kv::undo::ResourceName(kIdsInsertTrack, "Spur einfügen"));
  if (composite == nullptr) return FALSE;
  auto* port = new (std::nothrow) CConsoleCmdTrackPort();
  if (port != nullptr) {
    port->m_nTrack = index;
    port->m_nPort = kind == 1 ? -1 : 0;
  }
  CDocSelection* holder = doc->GetDocSelection();
  if (!kv::tracklist::OpenPlaceAndRun(doc, composite, index, port, holder != nullptr ? holder->GetSelection() : nullptr) ||
      !doc->GetUndoHistory().Add(composite)) {
    composite->UndoAndClear();
    delete composite;
    return FALSE;
  }
  return TRUE;
}

// ---- keys and focus ----

UINT CKorvConsoleView::CommandOfKey(UINT character) {
  switch (character) {
    case 'c':
    case 'C': return 33050;
    case 'm':
    case 'M': return kManageTracks;
    case 'p':
    case 'P': return 32989;
    case 'y':
    case 'Y': return 32990;
    case 'z':
    case 'Z': return kResizable;
    default: return 0;
  }
}

void CKorvConsoleView::OnChar(UINT character, UINT, UINT) {
  if (const UINT id = CommandOfKey(character); id != 0)
    PostMessage(WM_COMMAND, id, reinterpret_cast<LPARAM>(GetSafeHwnd()));
  Default();
}

namespace {
// The walk of the layout list in one direction: from the strip's record (or the aux container's,
// for a strip inside it) to the adjacent aux strip, else the next record, wrapping at the end.
template <class It, class Adjacent>
void WalkFocus(It begin, It end, CBaseConsoleStrip* strip, BOOL inContainer, BOOL first, Adjacent adjacent) {
  It it = begin;
  for (; it != end; ++it) {
    CBaseConsoleStrip* s = (*it)->strip;
    if (s == strip || (inContainer && s->GetKind() == CBaseConsoleStrip::kAuxContainer)) break;
  }
  if (it == end) return;
  if (inContainer) {
    auto* container = dynamic_cast<CAuxStripContainer*>((*it)->strip);
    auto* aux = dynamic_cast<CAuxStrip*>(strip);
    if (container != nullptr && aux != nullptr) {
      if (CAuxStrip* next = adjacent(container, aux)) {
        next->FocusStrip(first);
        return;
      }
    }
  }
  if (++it == end) it = begin;
  (*it)->strip->FocusStrip(first);
}
}  // namespace

void CKorvConsoleView::FocusNextStrip(CBaseConsoleStrip* strip, BOOL inContainer) {
  WalkFocus(m_layoutStrips.begin(), m_layoutStrips.end(), strip, inContainer, TRUE,
            [](CAuxStripContainer* c, CAuxStrip* a) { return c->GetNextStrip(a); });
}

void CKorvConsoleView::FocusPreviousStrip(CBaseConsoleStrip* strip, BOOL inContainer) {
  WalkFocus(m_layoutStrips.rbegin(), m_layoutStrips.rend(), strip, inContainer, FALSE,
            [](CAuxStripContainer* c, CAuxStrip* a) { return c->GetPreviousStrip(a); });
}

// ---- read-outs ----

namespace {
CToolBarConsole* ConsoleBar(CWnd* view) {
  CWnd* frame = view->GetParent();
  return frame != nullptr ? dynamic_cast<CToolBarConsole*>(frame->GetDlgItem(CToolBarConsole::kBarId)) : nullptr;
}
}  // namespace

void CKorvConsoleView::ShowValueReadout(CBaseConsoleControl* control, int a, int b, int c) {
  CToolBarConsole* bar = ConsoleBar(this);
  if (control == nullptr || bar == nullptr) return;
  bar->SetControllerValue(static_cast<int>(std::ceil(control->GetValue())), a, b, c);
}

void CKorvConsoleView::ShowGainReadout(CBaseConsoleControl* control) {
  CToolBarConsole* bar = ConsoleBar(this);
  if (control == nullptr || bar == nullptr) return;
  bar->SetGain(static_cast<float>(FaderPosToGain(control->GetValue() * 0.007874016f)));
}
