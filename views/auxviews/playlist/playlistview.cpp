#include "views/auxviews/playlist/playlistview.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/bars/barglyphs.h"
#include "app/dialogs/smalldlgs.h"
#include "app/document/doctemplate.h"
#include "app/framework/appview.h"
#include "app/framework/baseapp.h"
#include "app/framework/userpath.h"
#include "app/shell/transportflags.h"
#include "app/transport/neighbours.h"
#include "base/regkey.h"
#include "platform/ui/afxole.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/cursors.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/resource.h"
#include "views/auxviews/listrow.h"

namespace {

constexpr UINT kPlayCommand = 32797;
constexpr UINT kStopCommand = 32799;
constexpr UINT kPlayListAccelerators = 373;
constexpr UINT kIdEditUndo = 0xE12B;
const UINT kToolBarCommands[] = {ID_PLAYLIST_ACTIVE, ID_PLAYLIST_NEXT, ID_PLAYLIST_REPEAT, 0, ID_PLAYLIST_ADD,
                                 ID_PLAYLIST_DELETE, ID_PLAYLIST_DELAY,  0,                  ID_PLAYLIST_FULLPATH,
                                 ID_PLAYLIST_ONTOP};
const char* const kSongExtensions[] = {".KVP", ".KVB", ".KVW", ".MID", ".MFF", ".KVN"};

CPlayListView*& TheView() {
  static CPlayListView* view = nullptr;
  return view;
}

bool Playing() { return g_bPlaying != FALSE; }

CString Text(UINT id) { return kv::playlist::PlayListString(id); }

// An arrow with a frame (move) or a frame and a plus (copy) below it.
kv::ui::CursorPicture DragCursor(bool copy) {
  kv::ui::CursorPicture picture;
  picture.argb.assign(32 * 32, 0);
  auto put = [&](int x, int y, std::uint32_t c) {
    if (x >= 0 && x < 32 && y >= 0 && y < 32) picture.argb[static_cast<std::size_t>(y * 32 + x)] = c;
  };
  const std::uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x <= y / 1.6; ++x) put(x, y, x == 0 || x >= y / 1.6 - 1 || y == 15 ? black : white);
  }
  for (int x = 8; x < 24; ++x) {
    put(x, 18, black);
    put(x, 28, black);
  }
  for (int y = 18; y <= 28; ++y) {
    put(8, y, black);
    put(23, y, black);
  }
  if (copy) {
    for (int i = 12; i < 20; ++i) {
      put(i, 23, black);
      put(15, i + 4, black);
    }
  }
  return picture;
}

bool HasSongExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return false;
  const std::string extension = path.substr(dot);
  return std::any_of(std::begin(kSongExtensions), std::end(kSongExtensions),
                     [&](const char* known) { return strcasecmp(known, extension.c_str()) == 0; });
}

void SplitPath(const std::string& path, std::string& folder, std::string& name, std::string& extension) {
  const std::size_t slash = path.find_last_of("/\\");
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  extension = dot == std::string::npos ? std::string() : file.substr(dot);
  name = dot == std::string::npos ? file : file.substr(0, dot);
}

}  // namespace

BOOL PlayListNotifyTransport(int event) {
  CPlayListView* view = TheView();
  return view != nullptr ? view->OnTransportEvent(event) : FALSE;
}

namespace kv::playlist {

std::string SettingsKeyPath() { return AppRegistryKeyPath() + "\\Play List view"; }

void RegisterPlayListResources() {
  static const bool once = [] {
    RegisterPlayListStrings();
    using kv::bars::Glyph;
    using kv::bars::Shape;
    const std::vector<Glyph> glyphs = {{Shape::kPlay, RGB(0, 128, 0)},  {Shape::kToEnd, RGB(0, 0, 0)},
                                       {Shape::kLoop, RGB(0, 0, 0)},    kv::bars::CommandGlyph(33201),
                                       kv::bars::CommandGlyph(33202),   {Shape::kClock, RGB(0, 0, 0)},
                                       {Shape::kPath, RGB(0, 0, 0)},    {Shape::kOnTop, RGB(0, 0, 0)}};
    kv::bars::RegisterToolBar(kPlayListToolBar, std::vector<UINT>(std::begin(kToolBarCommands), std::end(kToolBarCommands)),
                              glyphs);
    kv::bars::RegisterBitmap(kPlayListBitmap, glyphs);
    std::vector<ACCEL> keys;
    const std::pair<WORD, UINT> letters[] = {{'A', ID_PLAYLIST_ADD},      {'D', ID_PLAYLIST_DELETE},
                                             {'E', ID_PLAYLIST_ACTIVE},   {'F', ID_PLAYLIST_FULLPATH},
                                             {'N', ID_PLAYLIST_NEXT},     {'R', ID_PLAYLIST_REPEAT},
                                             {'T', ID_PLAYLIST_ONTOP},    {'W', ID_PLAYLIST_DELAY}};
    for (const auto& [key, command] : letters) {
      keys.push_back(ACCEL{FVIRTKEY, key, static_cast<WORD>(command)});
      keys.push_back(ACCEL{FVIRTKEY | FSHIFT, key, static_cast<WORD>(command)});
    }
    keys.push_back(ACCEL{FVIRTKEY, VK_SPACE, static_cast<WORD>(kPlayCommand)});
    const std::pair<WORD, UINT> framework[] = {{'C', 0xE122}, {'N', 0xE100}, {'O', 0xE101},
                                               {'V', 0xE125}, {'X', 0xE123}, {'Z', kIdEditUndo}};
    for (const auto& [key, command] : framework) keys.push_back(ACCEL{FVIRTKEY | FCONTROL, key, static_cast<WORD>(command)});
    kv::ui::RegisterAcceleratorTable(nullptr, kPlayListAccelerators, std::move(keys));
    kv::ui::RegisterCursorResource("DRAGMOVE", DragCursor(false));
    kv::ui::RegisterCursorResource("DRAGCOPY", DragCursor(true));
    RegisterDialogTemplateOnce(
        CPlayListDelayDlg::kTemplateId, "Pause", 186, 78,
        {MakeDialogItem(CPlayListDelayDlg::kNoDelayId, "BUTTON", "&Keine Pause", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
                        7, 7, 110, 10),
         MakeDialogItem(CPlayListDelayDlg::kWaitKeyId, "BUTTON", "Auf &Tastendruck warten", BS_AUTORADIOBUTTON, 7, 21, 110,
                        10),
         MakeDialogItem(CPlayListDelayDlg::kWaitId, "BUTTON", "&Warte", BS_AUTORADIOBUTTON, 7, 37, 40, 10),
         MakeDialogItem(CPlayListDelayDlg::kSecondsId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 48,
                        35, 36, 12),
         MakeDialogItem(0xFFFF, "STATIC", "Sekunden", SS_LEFT, 88, 37, 36, 10),
         MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 129, 7, 50, 14),
         MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 129, 24, 50, 14),
         MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 129, 41, 50, 14)});
    kv::transportcmd::SetPlayListHandler(&PlayListNotifyTransport);
    return true;
  }();
  (void)once;
}

CMultiDocTemplate* MakePlayListDocTemplate() {
  RegisterPlayListResources();
  return new CMultiDocTemplate(IDR_PLAYLIST_DOCUMENT, RUNTIME_CLASS(CPlayListDoc), RUNTIME_CLASS(CPlayListViewFrame),
                               RUNTIME_CLASS(CPlayListView));
}

}  // namespace kv::playlist

// ---- the list ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPlayListBox, CListBox)
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
END_MESSAGE_MAP()

BOOL CPlayListBox::PreCreateWindow(CREATESTRUCT& cs) {
  cs.style |= LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | LBS_DISABLENOSCROLL;
  cs.dwExStyle |= WS_EX_CLIENTEDGE;
  return CListBox::PreCreateWindow(cs);
}

void CPlayListBox::MeasureItem(LPMEASUREITEMSTRUCT item) { item->itemHeight = static_cast<UINT>(g_nLineHeight); }

void CPlayListBox::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item->itemID == static_cast<UINT>(-1) || m_pView == nullptr) return;
  CPlayListDoc* doc = m_pView->GetPlayListDoc();
  if (doc == nullptr) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const RECT r = item->rcItem;
  CFont* oldFont = kv::auxviews::BeginListRow(dc, item);
  const int index = static_cast<int>(item->itemData);
  const int w = g_nAvgCharWidth;
  const CPlayListDoc::CSong* song = doc->GetSong(index);
  if (song == nullptr) {
    dc->SelectObject(&g_fontItalic);
    const CString end = Text(16785);
    dc->TextOut(r.left, r.top, end.GetString(), static_cast<int>(std::strlen(end.GetString())));
    dc->SelectObject(oldFont);
    return;
  }
  const CString current = Text(16469), next = Text(16470);
  const char* marker = nullptr;
  if (Playing() && index == doc->m_nPlaying) marker = current.GetString();
  else if (Playing() && index == doc->m_nCurrent) marker = next.GetString();
  if (marker != nullptr) dc->TextOut(r.left, r.top, marker, static_cast<int>(std::strlen(marker)));
  const int markerChars = static_cast<int>(std::max(current.GetLength(), next.GetLength()));
  int x = r.left + (markerChars + 2) * w;
  char number[16];
  std::snprintf(number, sizeof number, "%d", index + 1);
  const UINT align = dc->SetTextAlign(TA_CENTER);
  dc->TextOut(x, r.top, number, static_cast<int>(std::strlen(number)));
  dc->SetTextAlign(align);
  x += 3 * w;
  std::string folder, name, extension;
  SplitPath(song->m_strPath, folder, name, extension);
  auto part = [&](const std::string& text, CFont* font) {
    if (text.empty()) return;
    dc->SelectObject(font);
    dc->TextOut(x, r.top, text.c_str(), static_cast<int>(text.size()));
    x += dc->GetTextExtent(text.c_str(), static_cast<int>(text.size())).cx;
  };
  if (m_pView->GetShowFullPath()) part(folder, &g_fontNormal);
  part(name, &g_fontBold);
  if (m_pView->GetShowFullPath()) part(extension, &g_fontNormal);
  dc->SelectObject(&g_fontNormal);
  x += w;
  char pause[64] = {};
  if (song->m_eDelayMode == CPlayListDoc::CSong::kWaitKey) std::snprintf(pause, sizeof pause, "%s", Text(16784).GetString());
  if (song->m_eDelayMode == CPlayListDoc::CSong::kWaitSeconds)
    std::snprintf(pause, sizeof pause, Text(16783).GetString(), song->m_nDelay);
  if (pause[0] != '\0') dc->TextOut(x, r.top, pause, static_cast<int>(std::strlen(pause)));
  if ((item->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&r);
  dc->SelectObject(oldFont);
}

void CPlayListBox::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (m_pView != nullptr) {
    switch (key) {
      case VK_RETURN:
        m_pView->PlaySelected();
        return;
      case VK_ESCAPE:
        CancelDrag();
        return;
      case VK_INSERT:
        m_pView->OnAddSong();
        return;
      case VK_DELETE:
        m_pView->OnDeleteSong();
        return;
      default:
        break;
    }
  }
  CListBox::OnKeyDown(key, repeat, flags);
}

void CPlayListBox::OnChar(UINT ch, UINT repeat, UINT flags) { CListBox::OnChar(ch, repeat, flags); }

void CPlayListBox::OnLButtonDblClk(UINT, CPoint) {
  if (m_pView != nullptr) m_pView->PlaySelected();
}

void CPlayListBox::OnLButtonDown(UINT, CPoint point) {
  BOOL outside = FALSE;
  const UINT line = ItemFromPoint(point, outside);
  if (!outside) SetCurSel(static_cast<int>(line));
  SetFocus();
  ::SetCapture(m_hWnd);
  BeginPress();
}

void CPlayListBox::OnMouseMove(UINT flags, CPoint point) {
  if ((flags & MK_LBUTTON) == 0 || ::GetCapture() != m_hWnd) return;
  BOOL outside = FALSE;
  const UINT line = ItemFromPoint(point, outside);
  if (!outside && static_cast<int>(line) != GetCurSel()) SetCurSel(static_cast<int>(line));
  DragTo((flags & MK_CONTROL) != 0);
}

void CPlayListBox::OnLButtonUp(UINT, CPoint) {
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  Release();
}

void CPlayListBox::OnCancelMode() {
  CancelDrag();
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}

void CPlayListBox::BeginPress() {
  m_nDownLine = GetCurSel();
  m_nDragMode = kNoDrag;
}

void CPlayListBox::DragTo(BOOL ctrl) {
  if (m_nDragMode != kNoDrag || Playing() || m_pView == nullptr || m_pView->GetPlayListDoc() == nullptr) return;
  if (GetCurSel() == m_nDownLine || m_nDownLine < 0 || m_nDownLine >= m_pView->GetPlayListDoc()->GetSongCount()) return;
  m_nDragMode = ctrl ? kCopy : kMove;
  m_hDragCursor = ::LoadCursorA(nullptr, ctrl ? "DRAGCOPY" : "DRAGMOVE");
  ::SetCursor(m_hDragCursor);
}

void CPlayListBox::Release() {
  const int mode = m_nDragMode;
  m_nDragMode = kNoDrag;
  if (mode == kNoDrag) return;
  ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  m_hDragCursor = nullptr;
  if (m_pView != nullptr) m_pView->DragSong(m_nDownLine, GetCurSel(), mode == kCopy);
}

void CPlayListBox::CancelDrag() {
  if (m_nDragMode == kNoDrag) return;
  m_nDragMode = kNoDrag;
  ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  m_hDragCursor = nullptr;
  SetCurSel(m_nDownLine);
}

// ---- the view ----------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CPlayListView, CView)
BEGIN_MESSAGE_MAP(CPlayListView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_COMMAND(ID_PLAYLIST_ADD, OnAddSong)
ON_COMMAND(ID_PLAYLIST_DELETE, OnDeleteSong)
ON_COMMAND(ID_PLAYLIST_DELAY, OnDelay)
ON_COMMAND(ID_PLAYLIST_FULLPATH, OnFullPath)
ON_COMMAND(ID_PLAYLIST_ONTOP, OnStayOnTop)
ON_COMMAND(kPlayCommand, OnPlay)
ON_UPDATE_COMMAND_UI(ID_PLAYLIST_DELETE, OnUpdateSongSelected)
ON_UPDATE_COMMAND_UI(ID_PLAYLIST_DELAY, OnUpdateSongSelected)
ON_UPDATE_COMMAND_UI(ID_PLAYLIST_FULLPATH, OnUpdateFullPath)
ON_UPDATE_COMMAND_UI(ID_PLAYLIST_ONTOP, OnUpdateStayOnTop)
ON_UPDATE_COMMAND_UI(kPlayCommand, OnUpdatePlay)
END_MESSAGE_MAP()

CPlayListView::CPlayListView() {
  TheView() = this;
  m_bCascadeBefore = g_bCascadeFrames;
  g_bCascadeFrames = FALSE;
}

CPlayListView::~CPlayListView() {
  if (TheView() == this) TheView() = nullptr;
  g_bCascadeFrames = m_bCascadeBefore;
}

CPlayListView* CPlayListView::Get() { return TheView(); }

int CPlayListView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  kv::playlist::RegisterPlayListResources();
  m_list.m_pView = this;
  if (!m_list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 0, 0), this, AFX_IDW_PANE_FIRST)) return -1;
  m_list.SetFont(&g_fontNormal);
  CRegKeyBase key(kv::playlist::SettingsKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
  m_bShowFullPath = key.GetDword("ShowFullPath", 1) > 0;
  m_bStayOnTop = key.GetDword("StayOnTop", 1) > 0;
  ::DragAcceptFiles(m_hWnd, TRUE);
  CKorvantaDocTemplate::SuspendSingleDocMode(TRUE);
  return 0;
}

void CPlayListView::OnDestroy() {
  ::DragAcceptFiles(m_hWnd, FALSE);
  CRegKeyBase key(kv::playlist::SettingsKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
  key.SetDword("ShowFullPath", m_bShowFullPath ? 1 : 0);
  key.SetDword("StayOnTop", m_bStayOnTop ? 1 : 0);
  CKorvantaDocTemplate::SuspendSingleDocMode(FALSE);
  CView::OnDestroy();
}

void CPlayListView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (m_list.GetSafeHwnd() != nullptr) m_list.MoveWindow(0, 0, cx, cy);
}

void CPlayListView::OnSetFocus(CWnd*) {
  if (m_list.GetSafeHwnd() != nullptr) m_list.SetFocus();
}

void CPlayListView::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
  CView::OnActivateView(activate, activated, deactivated);
  if (activate && m_list.GetSafeHwnd() != nullptr) m_list.SetFocus();
}

void CPlayListView::OnDraw(CDC*) {}

LRESULT CPlayListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DROPFILES) {
    auto* drop = reinterpret_cast<HDROP>(wParam);
    std::vector<std::string> paths;
    const UINT count = ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // As long as the path is: no fixed buffer cuts it.
      std::string path(::DragQueryFileA(drop, i, nullptr, 0) + 1, '\0');
      path.resize(::DragQueryFileA(drop, i, path.data(), static_cast<UINT>(path.size())));
      paths.push_back(std::move(path));
    }
    AddFiles(paths);
    ::DragFinish(drop);
    return 0;
  }
  return CView::WindowProc(message, wParam, lParam);
}

void CPlayListView::OnInitialUpdate() {
  FillList();
  m_list.SetCurSel(0);
}

void CPlayListView::OnUpdate(CView*, LPARAM, CObject*) {
  if (m_list.GetSafeHwnd() != nullptr) FillList();
}

void CPlayListView::FillList() {
  CPlayListDoc* doc = GetPlayListDoc();
  const int selected = m_list.GetCurSel();
  m_list.SetRedraw(FALSE);
  m_list.ResetContent();
  const int lines = (doc != nullptr ? doc->GetSongCount() : 0) + 1;
  for (int i = 0; i < lines; ++i) {
    const int at = m_list.AddString("");
    m_list.SetItemData(at, static_cast<DWORD_PTR>(i));
  }
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
  m_list.SetCurSel(std::min(std::max(selected, 0), lines - 1));
}

BOOL CPlayListView::SelectLine(int index) {
  const int previous = m_list.GetCurSel();
  if (index == previous || index < 0 || index >= m_list.GetCount()) return FALSE;
  m_list.SetCurSel(index);
  RECT r{};
  if (m_list.GetItemRect(index, &r) == LB_ERR && index == previous + 1) m_list.SetTopIndex(m_list.GetTopIndex() + 1);
  return TRUE;
}

BOOL CPlayListView::InsertSongAtSelection(const CPlayListDoc::CSong& song, BOOL refill) {
  CPlayListDoc* doc = GetPlayListDoc();
  if (doc == nullptr) return FALSE;
  const int index = std::max(m_list.GetCurSel(), 0);
  if (!doc->InsertSong(index, song)) return FALSE;
  doc->SetModifiedFlag(TRUE);
  if (index <= doc->m_nPlaying) doc->m_nPlaying = std::min(doc->m_nPlaying + 1, doc->GetSongCount() - 1);
  if (index <= doc->m_nCurrent) doc->Advance();
  if (refill) {
    FillList();
    m_list.SetCurSel(index + 1);
  }
  return TRUE;
}

BOOL CPlayListView::AddFiles(const std::vector<std::string>& paths) {
  CPlayListDoc* doc = GetPlayListDoc();
  if (doc == nullptr) return FALSE;
  doc->BeginEdit();
  BOOL ok = TRUE;
  for (const std::string& path : paths) {
    if (!HasSongExtension(path)) continue;
    CPlayListDoc::CSong song;
    song.m_strPath = path;
    if (!InsertSongAtSelection(song, TRUE)) {
      AfxMessageBox(Text(17146).GetString(), MB_OK | MB_ICONEXCLAMATION);
      ok = FALSE;
      break;
    }
  }
  doc->EndEdit(Text(ID_PLAYLIST_ADD).GetString());
  return ok;
}

void CPlayListView::OnAddSong() {
  CPlayListDoc* doc = GetPlayListDoc();
  if (doc == nullptr) return;
  std::string filter = Text(16765).GetString();
  std::replace(filter.begin(), filter.end(), '^', '|');
  filter += "||";
  CUserPath work(0, "WorkFolder", nullptr);
  const std::string folder = work.GetWorkingPath().GetString();
  CFileDialog dialog(TRUE, Text(16767).GetString(), nullptr, OFN_HIDEREADONLY | OFN_EXPLORER, filter.c_str(), this);
  const CString title = Text(16766);
  dialog.m_ofn.lpstrTitle = title.GetString();
  dialog.m_ofn.lpstrInitialDir = folder.c_str();
  if (dialog.DoModal() != IDOK) return;
  CPlayListDoc::CSong song;
  song.m_strPath = dialog.GetPathName().GetString();
  doc->BeginEdit();
  const BOOL inserted = InsertSongAtSelection(song, TRUE);
  doc->EndEdit(Text(ID_PLAYLIST_ADD).GetString());
  if (!inserted) {
    AfxMessageBox(Text(17146).GetString(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const std::size_t slash = song.m_strPath.find_last_of("/\\");
  if (slash != std::string::npos) work.SetWorkingPath(song.m_strPath.substr(0, slash).c_str());
}

BOOL CPlayListView::SongLineSelected() {
  CPlayListDoc* doc = GetPlayListDoc();
  const int line = m_list.GetSafeHwnd() != nullptr ? m_list.GetCurSel() : -1;
  return doc != nullptr && line >= 0 && line < doc->GetSongCount();
}

void CPlayListView::DeleteSelected() {
  CPlayListDoc* doc = GetPlayListDoc();
  const int line = m_list.GetCurSel();
  doc->RemoveSong(line);
  doc->SetModifiedFlag(TRUE);
  FillList();
  m_list.SetCurSel(std::min(line, m_list.GetCount() - 1));
}

void CPlayListView::OnDeleteSong() {
  if (!SongLineSelected()) {
    ::MessageBeep(0);
    return;
  }
  CPlayListDoc* doc = GetPlayListDoc();
  doc->BeginEdit();
  DeleteSelected();
  doc->EndEdit(Text(ID_PLAYLIST_DELETE).GetString());
}

void CPlayListView::DragSong(int source, int target, BOOL copy) {
  CPlayListDoc* doc = GetPlayListDoc();
  const CPlayListDoc::CSong* song = doc != nullptr ? doc->GetSong(source) : nullptr;
  if (song == nullptr || target < 0 || target > doc->GetSongCount()) return;
  const CPlayListDoc::CSong moved = *song;
  doc->BeginEdit();
  if (copy) {
    if (target != source) {
      m_list.SetCurSel(target);
      if (InsertSongAtSelection(moved, TRUE)) m_list.SetCurSel(target);
    }
  } else if (target != source && target != source + 1) {
    m_list.SetCurSel(target);
    if (InsertSongAtSelection(moved, TRUE)) {
      if (target < source) ++source;
      m_list.SetCurSel(source);
      DeleteSelected();
      if (source < target) --target;
      m_list.SetCurSel(target);
    }
  }
  doc->EndEdit(copy ? "Song kopieren" : "Song verschieben");
}

void CPlayListView::OnDelay() {
  if (!SongLineSelected()) return;
  CPlayListDoc* doc = GetPlayListDoc();
  CPlayListDoc::CSong* song = doc->GetSong(m_list.GetCurSel());
  CPlayListDelayDlg dialog(this);
  dialog.m_mode.Set(song->m_eDelayMode);
  dialog.m_seconds.m_value = song->m_nDelay;
  if (dialog.DoModal() != IDOK) return;
  doc->BeginEdit();
  song->m_eDelayMode = dialog.m_mode.Get();
  song->m_nDelay = dialog.m_seconds.m_value;
  doc->EndEdit(Text(ID_PLAYLIST_DELAY).GetString());
  doc->SetModifiedFlag(TRUE);
  m_list.Invalidate();
}

void CPlayListView::OnFullPath() {
  m_bShowFullPath = !m_bShowFullPath;
  m_list.Invalidate();
}

void CPlayListView::OnStayOnTop() { m_bStayOnTop = !m_bStayOnTop; }

void CPlayListView::PlaySelected() {
  CPlayListDoc* doc = GetPlayListDoc();
  if (!SongLineSelected()) {
    ::MessageBeep(0);
    return;
  }
  const int line = m_list.GetCurSel();
  if (Playing() && doc->m_bActive) {
    if (const CPlayListDoc::CSong* current = doc->GetSong(doc->m_nCurrent)) doc->CloseSongIfUnused(*current);
    doc->m_nCurrent = line;
    doc->PrepareNext();
  } else if (!Playing()) {
    doc->OpenSong(*doc->GetSong(line), TRUE);
    doc->m_nCurrent = doc->m_nPlaying = line;
  }
  Reactivate();
  m_list.Invalidate();
}

void CPlayListView::OnPlay() {
  CWnd* main = AfxGetMainWnd();
  if (Playing()) {
    if (main != nullptr) main->PostMessage(WM_COMMAND, kStopCommand, 0);
    return;
  }
  CPlayListDoc* doc = GetPlayListDoc();
  if (doc == nullptr || !doc->m_bActive || doc->GetSongCount() == 0) return;
  if (m_list.GetCurSel() < 0 || m_list.GetCurSel() >= doc->GetSongCount()) m_list.SetCurSel(0);
  doc->m_nCurrent = doc->m_nPlaying = m_list.GetCurSel();
  if (doc->OpenSong(*doc->GetSong(doc->m_nCurrent), TRUE) != nullptr) {
    doc->Advance();
    if (main != nullptr) main->PostMessage(WM_COMMAND, kPlayCommand, 0);
  }
  Reactivate();
}

void CPlayListView::OnUpdateSongSelected(CCmdUI* ui) { ui->Enable(SongLineSelected()); }
void CPlayListView::OnUpdateFullPath(CCmdUI* ui) { ui->SetCheck(m_bShowFullPath ? 1 : 0); }
void CPlayListView::OnUpdateStayOnTop(CCmdUI* ui) { ui->SetCheck(m_bStayOnTop ? 1 : 0); }

void CPlayListView::OnUpdatePlay(CCmdUI* ui) {
  CPlayListDoc* doc = GetPlayListDoc();
  ui->Enable(Playing() || (doc != nullptr && doc->m_bActive && doc->GetSongCount() > 0));
  ui->SetCheck(Playing() ? 1 : 0);
}

BOOL CPlayListView::OnTransportEvent(int event) {
  CPlayListDoc* doc = GetPlayListDoc();
  return doc != nullptr ? doc->OnTransportEvent(event, *this) : FALSE;
}

int CPlayListView::GetSelectedLine() { return m_list.GetSafeHwnd() != nullptr ? m_list.GetCurSel() : -1; }

void CPlayListView::SelectSong(int index, BOOL suspendRedraw) {
  if (m_list.GetSafeHwnd() == nullptr) return;
  if (suspendRedraw) m_list.SetRedraw(FALSE);
  SelectLine(index);
  if (suspendRedraw) m_list.SetRedraw(TRUE);
}

void CPlayListView::Redraw() {
  if (m_list.GetSafeHwnd() != nullptr) m_list.Invalidate();
}

void CPlayListView::Reactivate() {
  if (!m_bStayOnTop) return;
  auto* frame = dynamic_cast<CMDIChildWnd*>(GetParentFrame());
  CMDIFrameWnd* main = frame != nullptr ? frame->GetMDIFrame() : nullptr;
  if (main != nullptr && main->m_hWndMDIClient != nullptr)
    ::SendMessageA(main->m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(frame->GetSafeHwnd()), 0);
}

// ---- the pause dialog --------------------------------------------------------------------------

CPlayListDelayDlg::CPlayListDelayDlg(CWnd* parent)
    : CGenDialog((kv::playlist::RegisterPlayListResources(), kTemplateId), parent) {
  AddProperty(kNoDelayId, &m_mode);
  AddProperty(kSecondsId, &m_seconds);
}

BOOL CPlayListDelayDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  EnableSeconds();
  return TRUE;
}

BOOL CPlayListDelayDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const BOOL result = CGenDialog::OnCommand(wParam, lParam);
  const UINT id = LOWORD(wParam);
  if (id >= kNoDelayId && id <= kWaitId && HIWORD(wParam) == BN_CLICKED) EnableSeconds();
  return result;
}

void CPlayListDelayDlg::EnableSeconds() {
  if (CWnd* seconds = GetDlgItem(kSecondsId)) seconds->EnableWindow(IsDlgButtonChecked(kWaitId) == BST_CHECKED);
}

// ---- the frame ---------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CPlayListViewFrame, CMDIChildWnd)
BEGIN_MESSAGE_MAP(CPlayListViewFrame, CMDIChildWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CPlayListViewFrame::FitPlacement(WINDOWPLACEMENT& placement, const RECT& client) {
  RECT shrunk = placement.rcNormalPosition;
  const int border = ::GetSystemMetrics(SM_CXFRAME);
  shrunk.left += border;
  shrunk.top += border;
  shrunk.right -= border;
  shrunk.bottom -= border;
  const RECT caption{shrunk.left, shrunk.top, shrunk.right, shrunk.top + ::GetSystemMetrics(SM_CYCAPTION)};
  const bool meets = caption.left < client.right && caption.right > client.left && caption.top < client.bottom &&
                     caption.bottom > client.top;
  if (!meets) {
    const int dx = -shrunk.left, dy = -shrunk.top;
    placement.rcNormalPosition.left += dx;
    placement.rcNormalPosition.right += dx;
    placement.rcNormalPosition.top += dy;
    placement.rcNormalPosition.bottom += dy;
  }
  const POINT& min = placement.ptMinPosition;
  if (min.x < client.left || min.x >= client.right || min.y < client.top || min.y >= client.bottom)
    placement.ptMinPosition = POINT{0, client.bottom - ::GetSystemMetrics(SM_CYMINIMIZED)};
}

int CPlayListViewFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CMDIChildWnd::OnCreate(cs) == -1) return -1;
  kv::playlist::RegisterPlayListResources();
  if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !m_toolBar.LoadToolBar(kPlayListToolBar) || !m_toolBar.LoadBitmap(kPlayListBitmap)) {
    return -1;
  }
  m_toolBar.SetBarStyle((m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY) & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kPlayListAccelerators));
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  CRegKeyBase key(kv::playlist::SettingsKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
  // Only a whole placement is taken.
  if (key.GetBinarySize("Layout") != sizeof placement ||
      key.GetBinary("Layout", &placement, sizeof placement) != sizeof placement) {
    GetWindowPlacement(&placement);
  }
  placement.length = sizeof placement;
  if (placement.showCmd == SW_SHOWMAXIMIZED) placement.showCmd = SW_SHOWNORMAL;
  RECT client{};
  if (CMDIFrameWnd* main = GetMDIFrame(); main != nullptr && main->m_hWndMDIClient != nullptr)
    ::GetClientRect(main->m_hWndMDIClient, &client);
  FitPlacement(placement, client);
  SetWindowPlacement(&placement);
  m_nIDHelp = kPlayListToolBar;
  return 0;
}

BOOL CPlayListViewFrame::PreTranslateMessage(MSG* msg) {
  if (m_hAccel != nullptr && ::TranslateAcceleratorA(m_hWnd, m_hAccel, msg) != 0) return TRUE;
  return CMDIChildWnd::PreTranslateMessage(msg);
}

void CPlayListViewFrame::OnDestroy() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (GetWindowPlacement(&placement)) {
    placement.showCmd = SW_SHOWNORMAL;
    CRegKeyBase key(kv::playlist::SettingsKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
    key.SetBinary("Layout", &placement, sizeof placement);
  }
  CMDIChildWnd::OnDestroy();
}
