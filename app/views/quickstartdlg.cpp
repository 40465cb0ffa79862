#include "app/views/quickstartdlg.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/packeddib.h"
#include "platform/ui/app.h"
#include "platform/ui/resource.h"

namespace {

void RegisterQuickStartTemplate() {
  RegisterDialogTemplateOnce(
      CQuickStartDlg::kTemplateId, "ZARVO-Schnelleinstieg", 260, 190,
      {MakeDialogItem(CQuickStartDlg::kOpenId, "BUTTON", "QS_OPEN", BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP, 7, 7, 30, 30),
       MakeDialogItem(0xFFFF, "STATIC", "Ein Projekt öffnen", SS_LEFT, 44, 17, 200, 10),
       MakeDialogItem(CQuickStartDlg::kRecentId, "BUTTON", "QS_RECENT", BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP, 7, 42,
                      30, 30),
       MakeDialogItem(0xFFFF, "STATIC", "Eines der letzten Projekte öffnen", SS_LEFT, 44, 44, 200, 10),
       MakeDialogItem(CQuickStartDlg::kRecentListId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 44,
                      56, 209, 80),
       MakeDialogItem(CQuickStartDlg::kNewId, "BUTTON", "QS_NEW", BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP, 7, 77, 30, 30),
       MakeDialogItem(0xFFFF, "STATIC", "Ein neues Projekt erzeugen", SS_LEFT, 44, 87, 200, 10),
       MakeDialogItem(CQuickStartDlg::kHelpId, "BUTTON", "QS_HELP", BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP, 7, 112, 30,
                      30),
       MakeDialogItem(0xFFFF, "STATIC", "Mehr über Korvanta erfahren", SS_LEFT, 44, 122, 200, 10),
       MakeDialogItem(CQuickStartDlg::kShowAtStartId, "BUTTON", "&Dies beim Start anzeigen",
                      BS_AUTOCHECKBOX | WS_TABSTOP, 7, 170, 120, 12),
       MakeDialogItem(IDOK, "BUTTON", "Schließen", BS_DEFPUSHBUTTON | WS_TABSTOP, 203, 169, 50, 14)});
}

// A picture of the big buttons, drawn from a few shapes on the button face.
class Picture {
 public:
  static constexpr int kSize = 32;
  Picture() : m_pixels(static_cast<size_t>(kSize) * kSize, RGB(192, 192, 192)) {}
  void Set(int x, int y, COLORREF c) {
    if (x >= 0 && y >= 0 && x < kSize && y < kSize) m_pixels[static_cast<size_t>(y) * kSize + x] = c;
  }
  void Fill(int left, int top, int right, int bottom, COLORREF c) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) Set(x, y, c);
  }
  // Filled with `face`, edged with `edge`.
  void Box(int left, int top, int right, int bottom, COLORREF face, COLORREF edge) {
    Fill(left, top, right, bottom, edge);
    Fill(left + 1, top + 1, right - 1, bottom - 1, face);
  }
  void Line(int x0, int y0, int x1, int y1, COLORREF c) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      Set(x0 + (steps == 0 ? 0 : (x1 - x0) * i / steps), y0 + (steps == 0 ? 0 : (y1 - y0) * i / steps), c);
    }
  }
  void Disc(int cx, int cy, int r, COLORREF face, COLORREF edge) {
    for (int y = -r; y <= r; ++y) {
      for (int x = -r; x <= r; ++x) {
        const int d = x * x + y * y;
        if (d <= r * r) Set(cx + x, cy + y, d > (r - 1) * (r - 1) ? edge : face);
      }
    }
  }
  // Rows of characters: '#' in `ink`, anything else left as it is.
  void Stamp(int left, int top, const std::vector<const char*>& rows, COLORREF ink) {
    for (int y = 0; y < static_cast<int>(rows.size()); ++y)
      for (int x = 0; rows[static_cast<size_t>(y)][x] != '\0'; ++x)
        if (rows[static_cast<size_t>(y)][x] == '#') Set(left + x, top + y, ink);
  }
  std::vector<std::uint8_t> Pack() const { return kv::app::PackDib24(m_pixels, kSize, kSize); }

 private:
  std::vector<COLORREF> m_pixels;
};

constexpr COLORREF kInk = RGB(0, 0, 0);
constexpr COLORREF kFolder = RGB(240, 200, 64);
constexpr COLORREF kFolderDark = RGB(176, 128, 16);
constexpr COLORREF kPaper = RGB(255, 255, 255);
constexpr COLORREF kBlue = RGB(0, 64, 176);

void OpenFolder(Picture& p) {
  p.Box(3, 8, 14, 12, kFolderDark, kInk);  // the tab
  p.Box(3, 11, 27, 27, kFolderDark, kInk);  // the back
  p.Box(8, 5, 24, 20, kPaper, kInk);        // a sheet inside
  for (int y = 8; y < 18; y += 3) p.Line(10, y, 21, y, RGB(96, 96, 96));
  // The front, opened towards the viewer.
  for (int y = 16; y < 27; ++y) {
    const int left = 10 - (y - 16) * 7 / 10, right = left + 19;
    p.Line(left, y, right, y, y == 16 || y == 26 ? kInk : kFolder);
    p.Set(left, y, kInk);
    p.Set(right, y, kInk);
  }
}

void RegisterQuickStartBitmaps() {
  static std::once_flag once;
  std::call_once(once, [] {
    Picture open;
    OpenFolder(open);
    kv::ui::RegisterBitmapResource(nullptr, "QS_OPEN", open.Pack());

    // The folder with a clock before it: what was opened last.
    Picture recent;
    OpenFolder(recent);
    recent.Disc(22, 21, 8, kPaper, kInk);
    recent.Line(22, 21, 22, 15, kInk);
    recent.Line(22, 21, 26, 23, kInk);
    for (auto [x, y] : {std::pair{22, 14}, {29, 21}, {22, 28}, {15, 21}}) recent.Set(x, y, kBlue);
    kv::ui::RegisterBitmapResource(nullptr, "QS_RECENT", recent.Pack());

    // A blank sheet with its corner turned and a spark: a new project.
    Picture fresh;
    fresh.Box(7, 3, 25, 29, kPaper, kInk);
    fresh.Fill(19, 3, 25, 9, RGB(192, 192, 192));
    fresh.Line(19, 3, 24, 8, kInk);
    fresh.Line(19, 3, 19, 8, kInk);
    fresh.Line(19, 8, 24, 8, kInk);
    for (int y = 12; y < 27; y += 3) fresh.Line(10, y, 21, y, RGB(160, 160, 160));
    fresh.Stamp(1, 1, {"...#...", "...#...", ".#.#.#.", "#######", ".#.#.#.", "...#...", "...#..."}, RGB(224, 160, 0));
    kv::ui::RegisterBitmapResource(nullptr, "QS_NEW", fresh.Pack());

    // A question mark on a blue disc: help.
    Picture help;
    help.Disc(15, 15, 14, kBlue, kInk);
    help.Stamp(9, 6,
               {"..######..", ".########.", "###....###", "###....###", "......###.", ".....###..", "....###...",
                "....###...", "....###...", "..........", "....###...", "....###...", "....###..."},
               kPaper);
    kv::ui::RegisterBitmapResource(nullptr, "QS_HELP", help.Pack());
  });
}

}  // namespace

CString RecentDisplayName(const CString& path) {
  std::string text = path.GetString();
  char cwd[4096] = {};
  if (::getcwd(cwd, sizeof cwd) != nullptr) {
    std::string folder = cwd;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0) text = text.substr(folder.size());
  }
  return CString(text.c_str());
}

CQuickStartDlg::CQuickStartDlg(UINT newProjectCommand, UINT helpContext, CWnd* parent)
    : CGenDialog((RegisterQuickStartTemplate(), kTemplateId), parent),
      m_nNewCommand(newProjectCommand),
      m_nHelpContext(helpContext) {
  RegisterQuickStartBitmaps();
}

BOOL CQuickStartDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  for (int id : {kOpenId, kRecentId, kNewId, kHelpId}) {
    CWnd* button = GetDlgItem(id);
    if (button == nullptr) continue;
    CString name;
    button->GetWindowText(name);
    if (auto bitmap = static_cast<HBITMAP>(::LoadImageA(AfxGetResourceHandle(), name, IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS))) {
      button->SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
  }
  const bool empty = m_pRecent == nullptr || m_pRecent->empty() || (*m_pRecent)[0].IsEmpty();
  if (empty) {
    if (CWnd* recent = GetDlgItem(kRecentId)) recent->EnableWindow(FALSE);
    m_recent.EnableWindow(FALSE);
    m_recent.SetCurSel(-1);
    return TRUE;
  }
  for (const CString& path : *m_pRecent) {
    if (path.IsEmpty()) break;
    m_recent.AddString(RecentDisplayName(path));
  }
  m_recent.SetCurSel(0);
  return TRUE;
}

void CQuickStartDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  if (m_recent.GetSafeHwnd() == nullptr) m_recent.SubclassDlgItem(kRecentListId, this);
  DDX_Check(dx, kShowAtStartId, m_bShowAtStart);
}

bool CQuickStartDlg::CloseAndPost(UINT message, WPARAM wParam, LPARAM lParam) {
  PostMessage(WM_COMMAND, IDOK, 0);
  CWnd* main = AfxGetMainWnd();
  return main != nullptr && main->PostMessage(message, wParam, lParam);
}

BOOL CQuickStartDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case kNewId:
        CloseAndPost(WM_COMMAND, MAKEWPARAM(m_nNewCommand, 1), 0);
        return TRUE;
      case kOpenId:
        CloseAndPost(WM_COMMAND, MAKEWPARAM(ID_FILE_OPEN, 1), 0);
        return TRUE;
      case kRecentId: {
        const int selected = m_recent.GetSafeHwnd() != nullptr ? m_recent.GetCurSel() : -1;
        if (m_pRecent == nullptr || selected < 0 || selected >= static_cast<int>(m_pRecent->size())) return TRUE;
        const CString& path = (*m_pRecent)[static_cast<size_t>(selected)];
        if (path.IsEmpty()) return TRUE;
        // The list dies with the dialog, before the message is read: the main window gets a
        // copy of its own, which it frees.
        auto* copy = new std::string(path.GetString());
        if (!CloseAndPost(WM_OPEN_RECENT_PROJECT, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
        return TRUE;
      }
      case kHelpId:
        CloseAndPost(WM_COMMANDHELP, 0, static_cast<LPARAM>(m_nHelpContext));
        return TRUE;
      default:
        break;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}
