#include "edit/dialogs/trackportdlg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/activeseq.h"
#include "app/framework/baseapp.h"
#include "app/framework/packeddib.h"
#include "base/strres.h"
#include "core/audiobus.h"
#include "midi/midiports.h"
#include "platform/ui/resource.h"

namespace {

constexpr std::int32_t kNoChoice = 0x7FFFFFFF;

void RegisterTrackPortTemplate() {
  constexpr DWORD kList = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      CTrackPortDlg::kTemplateId, "Spurausgänge", 200, 78,
      {MakeDialogItem(0xFFFF, "STATIC", "&MIDI-Ausgang", SS_LEFT, 7, 7, 130, 9),
       MakeDialogItem(CTrackPortDlg::kMidiListId, "COMBOBOX", "", kList, 7, 17, 130, 120),
       MakeDialogItem(0xFFFF, "STATIC", "&Audio-Ausgang", SS_LEFT, 7, 39, 130, 9),
       MakeDialogItem(CTrackPortDlg::kAudioListId, "COMBOBOX", "", kList, 7, 49, 130, 120),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 143, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 143, 24, 50, 14),
       MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 143, 41, 50, 14)});
}

void RegisterTrackPortStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{CTrackPortDlg::kAudioPrefixId, "<Audio> "},
                                                {CTrackPortDlg::kMidiPrefixId, "<MIDI> "}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

// A picture from rows of characters: '#' the ink, any other the window colour.
std::vector<std::uint8_t> PackPicture(const char* const* rows, int height, COLORREF ink) {
  const int width = static_cast<int>(std::strlen(rows[0]));
  std::vector<COLORREF> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(rows[y][x] == '#' ? ink : ::GetSysColor(COLOR_WINDOW));
  }
  return kv::app::PackDib24(pixels, width, height);
}

// The two pictures' size; the item height depends on it.
int BitmapExtent(LPCSTR name, bool height) {
  HBITMAP bitmap = ::LoadBitmapA(AfxGetResourceHandle(), name);
  if (bitmap == nullptr) return 0;
  BITMAP info{};
  ::GetObjectA(bitmap, sizeof info, &info);
  ::DeleteObject(bitmap);
  return height ? info.bmHeight : info.bmWidth;
}

}  // namespace

void RegisterTrackPortBitmaps() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A loudspeaker and a round five-pin socket.
    static const char* const kAudio[] = {
        "................", ".....#..........", "....##...#......", "...###....#.....", "####.#..#..#....",
        "#...#.#..#.#....", "#...#.#..#.#....", "####.#..#..#....", "...###....#.....", "....##...#......",
        ".....#..........", "................"};
    static const char* const kMidi[] = {
        ".....######.....", "...##......##...", "..#...#..#...#..", ".#..#......#..#.", ".#............#.",
        "#..#...##...#..#", ".#............#.", ".#............#.", "..##........##..", "....##....##....",
        "......####......", "................"};
    kv::ui::RegisterBitmapResource(nullptr, "DESTAUDIO", PackPicture(kAudio, 12, RGB(0, 0, 128)));
    kv::ui::RegisterBitmapResource(nullptr, "DESTMIDI", PackPicture(kMidi, 12, RGB(128, 0, 0)));
  });
}

CTrackPortDlg::CTrackPortDlg(int* audioPort, int* midiPort, BOOL audioEnabled, BOOL midiEnabled)
    : CGenDialog((RegisterTrackPortTemplate(), kTemplateId), nullptr),
      m_pMidiPort(midiPort),
      m_pAudioPort(audioPort),
      m_bAudioEnabled(audioEnabled),
      m_bMidiEnabled(midiEnabled) {
  RegisterTrackPortStrings();
  RegisterTrackPortBitmaps();
}

BOOL CTrackPortDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  CSeq* seq = GetActiveSeq();
  if (CWnd* audio = GetDlgItem(kAudioListId)) {
    const int outputs = GetAudioBusPortSetting();
    for (int i = 0; i < outputs; ++i) {
      const char* name = GetPortName(-1 - i, seq);
      audio->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name != nullptr ? name : ""));
    }
    audio->EnableWindow(m_bAudioEnabled);
  }
  if (CWnd* midi = GetDlgItem(kMidiListId)) {
    const CSeqPorts ports(seq);
    const int count = ports.GetCount();
    for (int i = 0; i < count; ++i) {
      const char* name = ports.GetPortName(i);
      CString text;
      text.Format("%d-%s", i + 1, name != nullptr ? name : "");
      midi->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    midi->EnableWindow(m_bMidiEnabled);
  }
  return TRUE;
}

void CTrackPortDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  DDX_CBIndex(dx, kAudioListId, m_nAudioSel);
  DDX_CBIndex(dx, kMidiListId, m_nMidiSel);
  if (!dx->m_bSaveAndValidate) return;
  // A disabled list keeps its selection -1: that kind of track is left alone.
  if (m_pAudioPort != nullptr) *m_pAudioPort = m_nAudioSel >= 0 ? -1 - m_nAudioSel : kNoChoice;
  if (m_pMidiPort != nullptr) *m_pMidiPort = m_nMidiSel >= 0 ? m_nMidiSel : kNoChoice;
}

LRESULT CTrackPortDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool ours = wParam == static_cast<WPARAM>(kAudioListId) || wParam == static_cast<WPARAM>(kMidiListId);
  if (message == WM_MEASUREITEM && ours) {
    MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    return TRUE;
  }
  if (message == WM_DRAWITEM && ours) {
    DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    return TRUE;
  }
  return CGenDialog::WindowProc(message, wParam, lParam);
}

void CTrackPortDlg::DrawItem(const DRAWITEMSTRUCT* item) {
  if (item == nullptr) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const CRect r(item->rcItem);
  if (static_cast<int>(item->itemID) < 0) {
    if ((item->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&r);
    return;
  }
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF text = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  dc->FillSolidRect(&r, back);
  const bool audio = item->CtlID == static_cast<UINT>(kAudioListId);
  const int bitmapWidth = DrawPortBitmap(dc, audio ? "DESTAUDIO" : "DESTMIDI", r.left + 2, r.top + 1);
  CString label = kv::ui::LoadResString(audio ? kAudioPrefixId : kMidiPrefixId);
  CString entry;
  if (CWnd* list = GetDlgItem(static_cast<int>(item->CtlID))) {
    const int length = static_cast<int>(list->SendMessage(CB_GETLBTEXTLEN, item->itemID, 0));
    if (length > 0) {
      std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
      list->SendMessage(CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(buffer.data()));
      entry = buffer.data();
    }
  }
  label += entry;
  dc->SetTextColor(text);
  dc->SetBkColor(back);
  CFont* old = dc->SelectObject(&g_fontNormal);
  dc->TextOut(r.left + 2 + bitmapWidth + 2, r.top, label.GetString(), label.GetLength());
  if (old != nullptr) dc->SelectObject(old);
  if ((item->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&r);
}

void CTrackPortDlg::MeasureItem(MEASUREITEMSTRUCT* item) {
  if (item != nullptr) item->itemHeight = static_cast<UINT>(PortItemHeight(true));
}

int DrawPortBitmap(CDC* dc, LPCSTR name, int x, int y) {
  HBITMAP picture = ::LoadBitmapA(AfxGetResourceHandle(), name);
  if (picture == nullptr) return 0;
  BITMAP info{};
  ::GetObjectA(picture, sizeof info, &info);
  CDC memory;
  memory.CreateCompatibleDC(dc);
  HGDIOBJ previous = ::SelectObject(memory.GetSafeHdc(), picture);
  dc->BitBlt(x, y, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
  ::SelectObject(memory.GetSafeHdc(), previous);
  ::DeleteObject(picture);
  return info.bmWidth;
}

int PortItemHeight(bool withPictures) {
  int height = 0;
  if (HDC screen = ::GetDC(nullptr)) {
    HGDIOBJ old = ::SelectObject(screen, g_fontNormal.GetSafeHandle());
    TEXTMETRICA metrics{};
    if (::GetTextMetricsA(screen, &metrics)) height = metrics.tmHeight;
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
  }
  if (!withPictures) return height;
  height = std::max(height, BitmapExtent("DESTMIDI", true) + 2);
  return std::max(height, BitmapExtent("DESTAUDIO", true) + 2);
}
