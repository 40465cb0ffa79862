// The clips pane's context menu and the clip commands it runs: split, split at now, create,
// bounce and unlink.
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/commandids.h"
#include "app/selection/envelopemanager.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/prunemenu.h"
#include "app/shell/transportflags.h"
#include "app/undo/undohistory.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/doccmds/clipcmds.h"
#include "edit/plugins/pluginmanager.h"
#include "edit/transforms/transformcmds.h"
#include "platform/ui/app.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "views/clips/clipprops.h"
#include "views/clips/clipsview.h"
#include "views/clips/cliptools.h"

namespace {

constexpr UINT kEnvelopeItem = 33456;

void RegisterContextMenu() {
  static const bool done = [] {
    using Item = kv::ui::MenuTemplateItem;
    const Item separator{};
    auto item = [](const char* text, UINT id) { return Item{text, id, 0, {}}; };
    const std::vector<Item> views{
        item("&Piano Roll", ID_VIEW_PIANOROLL), item("E&vent-Liste", ID_VIEW_EVENTLIST),
        item("Pa&rtitur", ID_VIEW_STAFF),       item("&Schleifen-Manager", ID_VIEW_LOOPCONSTR),
        item("&Gesangstext", ID_VIEW_LYRICS),   item("&Consolux", ID_VIEW_PANEL),
        item("Ko&nsole", ID_VIEW_CONSOLE)};
    const std::vector<Item> items{Item{"Ansicht", 0, 0, views},
                                  separator,
                                  item("&Ausschneiden...", 57635),
                                  item("&Kopieren...", 57634),
                                  item("Ein&fügen...", 57637),
                                  item("L&öschen...", 32800),
                                  separator,
                                  item("&Groove-Clip-Schleifenfunktion", 33608),
                                  separator,
                                  item("A&ufteilen...", 32786),
                                  item("Clip-&Beschneidung durchführen", 33621),
                                  item("In &Clip(s) abmischen", 33492),
                                  item("Alle verknüpften aus&wählen", 32792),
                                  item("Verkn&üpfung auflösen...", 32790),
                                  separator,
                                  item("Ankerpunkt auf Jetzt-&Zeit setzen", 33619),
                                  separator,
                                  item(kv::plugins::MenuText(17224).c_str(), 33123),
                                  item(kv::plugins::MenuText(17338).c_str(), 33122),
                                  item("&Hüllkurven", kEnvelopeItem),
                                  separator,
                                  item("Ansichts&optionen...", 32791),
                                  item("Drag-und-Drop-Opt&ionen...", 32788),
                                  separator,
                                  item("Clip-&Eigenschaften...", 32789)};
    kv::ui::RegisterMenuTemplate(nullptr, CClipsView::kContextMenu, {Item{"X", 0, 0, items}});
    return true;
  }();
  (void)done;
}

// The item's text; its length (0 for none).
int GetMenuItemText(CMenu* menu, UINT id, UINT flags, std::string* out) {
  out->clear();
  const int length = ::GetMenuStringA(menu->GetSafeHmenu(), id, nullptr, 0, flags);
  if (length <= 0) return 0;
  std::vector<char> buffer(static_cast<size_t>(length) * 2 + 2, '\0');
  ::GetMenuStringA(menu->GetSafeHmenu(), id, buffer.data(), static_cast<int>(buffer.size()), flags);
  *out = buffer.data();
  return length;
}

// Whether a selected clip shares its events with another clip.
bool AnySelectedClipLinked(CTrkEvtSelection* selection) {
  for (int i = 0; selection != nullptr && i < selection->GetEvtSelCount(); ++i) {
    CStream* stream = selection->GetSelectedStream(i);
    const CEvtSel* events = selection->FindEvtSel(stream);
    if (stream != nullptr && events != nullptr && !events->IsEmpty() && stream->IsLinked()) return true;
  }
  return false;
}

bool CanRunClipCommand(CTrkEvtSelection* selection) {
  return !g_bRecording && selection != nullptr && !selection->IsEventSelectionEmpty();
}

}  // namespace

// ---- the menu ----

void CClipsView::OnContextMenu(CWnd*, CPoint screen) {
  if (::GetCapture() != nullptr) return;
  CPoint client = screen;
  if (m_hWnd != nullptr) ScreenToClient(&client);
  for (auto& [id, tool] : m_tools) {
    if (tool->IsActive() && tool->OnContextMenu(this, screen.x, screen.y)) return;
  }
  CKorvantaDoc* doc = KorvantaDoc();
  CTrkEvtSelection* selection = Selection();
  const int row = YToRow(client.y);
  const bool onTrack = row >= 0 && row < GetTrackCount();
  CStream* clip = nullptr;
  int hitRow = -1;
  if (onTrack && selection != nullptr && HitTestClip(client.x, client.y, &hitRow, &clip, FALSE, CStream::kContentEnvelope, 1) &&
      clip != nullptr && !selection->IsClipSelected(clip, FALSE)) {
    if (!selection->IsEventSelectionEmpty()) {
      InvalidateSelection();
      selection->DeselectAll();
    }
    selection->SelectClip(clip);
    InvalidateSelection();
    BroadcastSelectionChange();
  }
  // The pane answers the menu's commands and their states.
  if (CFrameWnd* frame = GetParentFrame(); frame != nullptr && frame->GetActiveView() != this) frame->SetActiveView(this);

  RegisterContextMenu();
  CMenu menu;
  CMenu envelopes;
  if (!menu.LoadMenu(kContextMenu) || !envelopes.CreatePopupMenu()) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  CAudioPlugInManager::GetInstance()->InsertPlugInMenu(popup, FALSE);
  CMidiPlugInManager::GetInstance()->InsertPlugInMenu(popup, FALSE);
  PruneMenu(popup->GetSafeHmenu());

  m_pContextTrack = onTrack ? GetTrackOfRow(row) : nullptr;
  CEnvelopeManager* manager = doc != nullptr ? doc->GetEnvelopeManager() : nullptr;
  bool envelopeMenu = false;
  if (m_pContextTrack != nullptr) {
    const bool audio = m_pContextTrack->IsAudio() != 0;
    const GUID clipId = GetClipIdAt(client.x, client.y, audio ? CStream::kContentAudio : CStream::kContentMidi);
    if (manager != nullptr)
      manager->BuildTrackMenus(m_pContextTrack, audio ? FALSE : TRUE, clipId, &envelopes, kFirstEnvelopeCommand);
    std::string text;
    GetMenuItemText(popup, kEnvelopeItem, MF_BYCOMMAND, &text);
    envelopeMenu = popup->ModifyMenu(kEnvelopeItem, MF_BYCOMMAND | MF_POPUP,
                                     reinterpret_cast<UINT_PTR>(envelopes.GetSafeHmenu()), text.c_str()) != 0;
  }
  const UINT id = RunPanePopup(popup, screen.x, screen.y);
  if (manager != nullptr) manager->DetachMenus();
  // The menu owns the envelope pop-up once it is one of its items.
  if (envelopeMenu) envelopes.Detach();
  if (id == 0) return;
  // The pane's own commands first, then the main window's routing (views, edit commands).
  if (OnCmdMsg(id, CN_COMMAND, nullptr, nullptr)) return;
  if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_COMMAND, id, 0);
}

GUID CClipsView::GetClipIdAt(int x, int y, int contentType) {
  GUID id = GUID_NULL;
  CTrack* track = GetTrackOfRow(YToRow(y));
  if (track == nullptr || m_pRuler == nullptr) return id;
  const LONGLONG t = RulerTime(std::max(x, 0)) + m_tOrigin;
  KVArray<CStream*> streams;
  track->GetStreamsAt(&t, &streams, 1, contentType);
  for (int i = streams.GetCount() - 1; i >= 0; --i) {
    CStream* stream = streams.GetItem(i);
    if (stream != nullptr && stream->GetClipPtr() != nullptr) {
      stream->GetClipId(&id);
      return id;
    }
  }
  return id;
}

// ---- running the commands ----

void CClipsView::FileCommand(CCommand* command, BOOL ran) {
  if (command == nullptr) return;
  CKorvantaDoc* doc = KorvantaDoc();
  if (ran && command->CanUndo() && doc != nullptr && doc->GetUndoHistory().Add(command)) return;
  delete command;
}

void CClipsView::RunCommand(CCommand* command) {
  if (command == nullptr) return;
  FileCommand(command, command->RunInteractive(Selection()));
}

void CClipsView::OnClipProperties() { ShowClipProperties(Selection()); }

void CClipsView::OnSplitClips() { RunCommand(new CCmdSplitClips()); }

void CClipsView::OnSplitClipsAtNow() {
  auto* command = new CCmdSplitClips();
  FileCommand(command, command->RunOnRange(Selection(), nullptr));
}

void CClipsView::OnCreateClips() {
  CSeq* seq = Seq();
  if (seq != nullptr) RunCommand(new CCmdCreateClips(seq));
}

void CClipsView::OnBounceToClips() {
  auto command = std::make_unique<CCmdBounceToClips>();
  CKorvantaDoc* doc = KorvantaDoc();
  if (!command->Run(Selection()) || !command->CanUndo() || doc == nullptr) return;
  if (doc->GetUndoHistory().Add(command.get())) command.release();
}

void CClipsView::OnUnlinkClips() { RunCommand(new CCmdUnlinkClips()); }

void CClipsView::OnUpdateNeedsSelection(CCmdUI* ui) { ui->Enable(CanRunClipCommand(Selection()) ? TRUE : FALSE); }

void CClipsView::OnUpdateCreateClips(CCmdUI* ui) { OnUpdateNeedsSelection(ui); }

void CClipsView::OnUpdateUnlinkClips(CCmdUI* ui) {
  ui->Enable(!g_bRecording && AnySelectedClipLinked(Selection()) ? TRUE : FALSE);
}
