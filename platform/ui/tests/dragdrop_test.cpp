// Drag and drop: a drag from a list onto a tree inside the program (copy with Ctrl, move
// without, nothing after Esc), and files dropped by another X11 program through XDND.
#include <filesystem>
#include <thread>

#include "platform/ui/afxcmn.h"
#include "platform/ui/afxole.h"
#include "platform/win/clock.h"
#include "ui_test_util.h"

using namespace kvtest;
using Strings = std::vector<std::string>;
namespace t = kv::ui::testing;

namespace {

CLIPFORMAT TrackFormat() {
  static CLIPFORMAT f = static_cast<CLIPFORMAT>(RegisterClipboardFormatA("KvTestTrackToken"));
  return f;
}

// The tree takes the token: copy with Ctrl held, else move.
class TreeTarget : public COleDropTarget {
 public:
  std::vector<std::string> seen;
  DROPEFFECT Decide(COleDataObject* data, DWORD keys) const {
    if (!data->IsDataAvailable(TrackFormat())) return DROPEFFECT_NONE;
    return (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  }
  DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD keys, CPoint) override {
    seen.push_back("enter");
    return Decide(data, keys);
  }
  DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD keys, CPoint) override { return Decide(data, keys); }
  void OnDragLeave(CWnd*) override { seen.push_back("leave"); }
  // With it set the target moves the material itself and answers copy.
  bool movesItself = false;
  DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT dropDefault, DROPEFFECT allowed, CPoint point) override {
    if (!movesItself) return COleDropTarget::OnDropEx(wnd, data, dropDefault, allowed, point);
    seen.push_back("moved " + std::to_string(dropDefault));
    return DROPEFFECT_COPY;
  }
  BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint) override {
    HGLOBAL h = data->GetGlobalData(TrackFormat());
    std::string token(static_cast<const char*>(GlobalLock(h)), GlobalSize(h));
    GlobalUnlock(h);
    GlobalFree(h);
    seen.push_back("drop " + token + " " + std::to_string(effect));
    return TRUE;
  }
};

DROPEFFECT g_result = 99;

LRESULT CALLBACK DragParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == LVN_BEGINDRAG) {
    // The list's item starts a drag carrying a token of this process (no pointer).
    COleDataSource source;
    source.CacheData(TrackFormat(), "spur-7", 6);
    g_result = source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

class DragTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_result = 99;
    static bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = DragParentProc;
      wc.lpszClassName = "KvDragParent";
      return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    parent = CreateWindowExA(0, "KvDragParent", "Ziehen", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 500, 300, nullptr, nullptr, nullptr, nullptr);
    wrapper.Attach(parent);
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 200), &wrapper, 1));
    list.InsertColumn(0, "Spur", LVCFMT_LEFT, 150);
    list.InsertItem(0, "Bass");
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(250, 0, 450, 200), &wrapper, 2));
    tree.InsertItem("Ordner");
    ASSERT_TRUE(target.Register(&tree));
    list.GetItemRect(0, &item, LVIR_BOUNDS);
  }
  void TearDown() override {
    target.Revoke();
    wrapper.Detach();
    UiTest::TearDown();
  }
  // Presses on the list item and moves off it: the list starts the drag; `steps` then run
  // inside the drag loop.
  void Drag(std::vector<std::function<void(HWND)>> steps) {
    ModalScript script(std::move(steps));
    t::PressMouse(list, 20, item.CenterPoint().y);
    Pump();
    t::MoveMouse(list, 40, item.CenterPoint().y + 10);
    Pump();
  }
  HWND parent = nullptr;
  CWnd wrapper;
  CListCtrl list;
  CTreeCtrl tree;
  TreeTarget target;
  CRect item;
};

}  // namespace

TEST_F(DragTest, ListToTreeCopiesWithCtrlMovesWithoutAndEscCancels) {
  struct Case {
    bool ctrl;
    bool escape;
    DROPEFFECT effect;
    Strings seen;
  } cases[] = {
      {true, false, DROPEFFECT_COPY, {"enter", "drop spur-7 1"}},
      {false, false, DROPEFFECT_MOVE, {"enter", "drop spur-7 2"}},
      {false, true, DROPEFFECT_NONE, {"enter", "leave"}},
  };
  kv::ManualClock clock(10000);  // each press is a press of its own, not a double click
  kv::ScopedClockForTesting use(clock);
  for (const Case& c : cases) {
    clock.Advance(2000);
    target.seen.clear();
    g_result = 99;
    Drag({[&](HWND) {
            if (c.ctrl) t::PressKey(VK_CONTROL);
            t::MoveMouse(tree, 30, 10);
          },
          [&](HWND) {
            t::MoveMouse(tree, 35, 12);
            if (c.escape) t::TypeKey(VK_ESCAPE);
            else t::ReleaseMouse(tree, 35, 12);
          }});
    if (c.ctrl) t::ReleaseKey(VK_CONTROL);
    if (c.escape) t::ReleaseMouse(tree, 35, 12);
    Pump();
    EXPECT_EQ(g_result, c.effect) << "ctrl " << c.ctrl << " escape " << c.escape;
    EXPECT_EQ(target.seen, c.seen) << "ctrl " << c.ctrl << " escape " << c.escape;
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(DragTest, ATargetThatMovesTheMaterialItselfAnswersCopyToTheSource) {
  kv::ManualClock clock(10000);
  kv::ScopedClockForTesting use(clock);
  target.movesItself = true;
  Drag({[&](HWND) { t::MoveMouse(tree, 30, 10); },
        [&](HWND) {
          t::MoveMouse(tree, 35, 12);
          t::ReleaseMouse(tree, 35, 12);
        }});
  Pump();
  EXPECT_EQ(g_result, DROPEFFECT_COPY);
  EXPECT_EQ(target.seen, (Strings{"enter", "moved 2"}));
}

namespace {
int g_itemsMade = 0;
class ProjectItem : public COleServerItem {
 public:
  using COleServerItem::COleServerItem;
  BOOL OnGetExtent(DWORD aspect, CSize& size) override {
    if (aspect != DVASPECT_CONTENT) return COleServerItem::OnGetExtent(aspect, size);
    size = CSize(3000, 3000);
    return TRUE;
  }
  BOOL OnDraw(CDC*, CSize&) override { return TRUE; }
};
class ProjectDoc : public COleServerDoc {
 public:
  COleServerItem* OnGetEmbeddedItem() override {
    ++g_itemsMade;
    return new ProjectItem(this, TRUE);
  }
};
}  // namespace

TEST(ServerRole, TheDocumentMakesItsItemOnceAndTheItemAnswersItsExtent) {
  ProjectDoc doc;
  COleServerItem* item = doc.GetEmbeddedItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(doc.GetEmbeddedItem(), item);
  EXPECT_EQ(g_itemsMade, 1);
  EXPECT_EQ(item->GetDocument(), &doc);
  CSize size;
  EXPECT_TRUE(item->OnGetExtent(DVASPECT_CONTENT, size));
  EXPECT_EQ(size, CSize(3000, 3000));
  EXPECT_FALSE(item->OnGetExtent(4, size));
  EXPECT_FALSE(doc.IsEmbedded());
}

TEST(DropFiles, OnlyLocalFileUrisAreTakenDecoded) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  struct Case {
    std::string list;
    Strings paths;
  } cases[] = {
      {"file:///tmp/a%20b.wav\r\n", {"/tmp/a b.wav"}},
      {"file://localhost/tmp/%C3%A4.wav\n# comment\nfile:///x", {"/tmp/ä.wav", "/x"}},
      {"file://" + std::string(host) + "/tmp/h.wav", {"/tmp/h.wav"}},
      {"file://anderer-rechner/tmp/x.wav\r\nhttp://example.invalid/y.wav\r\nfile:relative", {}},
      {"file:///tmp/bad%2", {}},
      {"file:///tmp/zero%00.wav", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::ui::LocalPathsFromUriList(c.list), c.paths) << c.list;
  EXPECT_TRUE(kv::ui::LocalPathsFromUriList(std::string(kv::ui::kMaxDropBytes + 1, 'a')).empty());
}

#if defined(KV_UI_WITH_X11)

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "testing/xdndsource.h"
#include "x11_util.h"

namespace {

std::vector<std::string> g_dropped;

LRESULT CALLBACK DropWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DROPFILES) {
    auto drop = reinterpret_cast<HDROP>(w);
    UINT n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    g_dropped.push_back("count " + std::to_string(n));
    for (UINT i = 0; i < n; ++i) {
      char path[1024];
      DragQueryFileA(drop, i, path, sizeof path);
      g_dropped.push_back(path);
    }
    DragFinish(drop);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}



}  // namespace

TEST(XdndDrop, FileOfThisHostArrivesDecodedAndOthersAreIgnored) {
  XvfbServer server;
  if (XvfbServer::FindProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(server.Start());
  setenv("DISPLAY", server.Name().c_str(), 1);
  ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
  WNDCLASSA wc{};
  wc.lpfnWndProc = DropWindowProc;
  wc.lpszClassName = "KvXdndTarget";
  RegisterClassA(&wc);
  HWND top = CreateWindowExA(0, "KvXdndTarget", "kvtest xdnd", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "KvXdndTarget", nullptr, WS_CHILD | WS_VISIBLE, 50, 50, 100, 100, top, nullptr, nullptr, nullptr);
  DragAcceptFiles(child, TRUE);
  Display* probe = XOpenDisplay(server.Name().c_str());
  ASSERT_TRUE(probe);
  Window xw = 0;
  ASSERT_TRUE(PumpUntil([&] { return (xw = kvtest::FindTopByName(probe, "kvtest xdnd")) != 0; }));
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kvui_xdnd_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string file = (dir / "a b.wav").string();
  std::string uri = "file://" + dir.string() + "/a%20b.wav\r\n";

  struct Case {
    std::string uri;
    int x, y;
    bool accepted;
    Strings dropped;
  } cases[] = {
      {uri, 80, 80, true, {"count 1", file}},
      {"file://anderer-rechner" + dir.string() + "/a%20b.wav\r\n", 80, 80, false, {}},
      {uri, 10, 10, false, {}},  // outside the window that accepts files
  };
  for (const Case& c : cases) {
    g_dropped.clear();
    bool accepted = false;
    std::thread source([&] { accepted = kvtest::DropUri(server.Name(), xw, c.x, c.y, c.uri); });
    // Our side answers while the source waits.
    PumpUntil([&] { return !g_dropped.empty(); }, 400);
    source.join();
    t::PumpMessages();
    EXPECT_EQ(accepted, c.accepted) << c.uri;
    EXPECT_EQ(g_dropped, c.dropped) << c.uri;
  }
  DestroyWindow(top);
  XCloseDisplay(probe);
  std::filesystem::remove_all(dir);
  kv::ui::SelectBackendForTesting("headless");
}

#endif
