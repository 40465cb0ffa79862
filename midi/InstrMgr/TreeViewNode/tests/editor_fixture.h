// The instrument definitions of one test with the editor's surroundings faked: the application
// host, the answers of message boxes and file dialogs, and the editor's site. Trees live in a
// plain parent window that passes their notifications to the nodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "midi/InstrMgr/TreeViewNode/editorres.h"
#include "midi/InstrMgr/TreeViewNode/nodes.h"
#include "midi/InstrMgr/instrmgrhost.h"
#include "midi/tests/instrdefs_fixture.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/testing.h"

namespace kvtest {

class FakeInstrHost : public IInstrMgrHostApp {
 public:
  int GetPortCount() override { return static_cast<int>(ports.size()); }
  LPCSTR GetPortName(int port) override { return ports.empty() ? "" : ports[static_cast<std::size_t>(port) % ports.size()].c_str(); }
  void SetStatusText(LPCSTR format, ...) override {
    if (format == nullptr) {
      status.emplace_back("<idle>");
      return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    status.emplace_back(text);
  }
  int MessageBox(LPCSTR text) override {
    messages.emplace_back(text);
    return IDOK;
  }
  void InstrumentsChanged() override { ++changes; }

  std::vector<std::string> ports;
  std::vector<std::string> status;
  std::vector<std::string> messages;
  int changes = 0;
};

// Answers message boxes from a queue (IDOK when it is empty) and file dialogs with a path.
class AnsweringService : public kv::ui::DialogService {
 public:
  AnsweringService() { kv::ui::SetDialogService(this); }
  ~AnsweringService() override { kv::ui::SetDialogService(nullptr); }
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT type) override {
    asked.push_back(text);
    types.push_back(type);
    if (answers.empty()) return IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<BOOL> FileDialog(bool, OPENFILENAMEA& ofn) override {
    if (path.empty()) return FALSE;
    std::snprintf(ofn.lpstrFile, ofn.nMaxFile, "%s", path.c_str());
    return TRUE;
  }
  std::vector<std::string> asked;
  std::vector<UINT> types;
  std::deque<int> answers;
  std::string path;
};

class FakeSite : public CTreeNodeSite {
 public:
  void SetStatusText(HWND, LPCSTR text) override { status = text != nullptr ? text : ""; }
  bool AskBankNumber(int& bank) override { return Answer(bank); }
  bool AskPatchNumber(int& patch) override { return Answer(patch); }
  void RepaintInstrumentTree() override { ++repaints; }
  bool AskExportPath(CString& path) override {
    if (exportPath.empty()) return false;
    path = exportPath.c_str();
    return true;
  }
  bool Answer(int& number) {
    presets.push_back(number);
    if (numbers.empty()) return false;
    number = numbers.front();
    numbers.pop_front();
    return true;
  }
  std::string status;
  std::deque<int> numbers;  // none left: the question is cancelled
  std::vector<int> presets;
  std::string exportPath;
  int repaints = 0;
};

class EditorTest : public InstrDefsTest {
 protected:
  void SetUp() override {
    InstrDefsTest::SetUp();
    kv::midi::RegisterInstrumentEditorResources();
    SetInstrMgrHostApp(&host);
    SetTreeNodeSite(&site);
  }
  void TearDown() override {
    // Deleting the items deletes their nodes.
    for (HWND w : trees) SendMessageA(w, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    for (HWND w : windows) DestroyWindow(w);
    trees.clear();
    windows.clear();
    SetTreeNodeSite(nullptr);
    SetInstrMgrHostApp(nullptr);
    InstrDefsTest::TearDown();
  }

  // A tree in a parent of its own that hands its notifications to the nodes.
  HWND MakeTree() {
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_NOTIFY) {
          bool handled = false;
          const LRESULT r = HandleTreeNodeNotify(reinterpret_cast<NMHDR*>(l), handled);
          if (handled) return r;
          return 0;
        }
        return DefWindowProcA(h, m, w, l);
      };
      wc.lpszClassName = "KvNodeTestParent";
      return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    HWND parent = CreateWindowExA(0, "KvNodeTestParent", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 2000, nullptr, nullptr, nullptr, nullptr);
    windows.push_back(parent);
    HWND tree = CreateWindowExA(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0, 400, 2000, parent,
                                nullptr, nullptr, nullptr);
    trees.push_back(tree);
    return tree;
  }

  static HTREEITEM Next(HWND tree, HTREEITEM item, UINT code) {
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  static std::string Label(HWND tree, HTREEITEM item) {
    CTreeViewNode* node = CTreeViewNode::FromItem(tree, item);
    return node != nullptr ? node->GetLabel().str() : "<none>";
  }
  static std::vector<std::string> Children(HWND tree, HTREEITEM item) {
    std::vector<std::string> labels;
    for (HTREEITEM c = Next(tree, item, item == nullptr ? TVGN_ROOT : TVGN_CHILD); c != nullptr; c = Next(tree, c, TVGN_NEXT))
      labels.push_back(Label(tree, c));
    return labels;
  }
  // The child with the label (a path of labels from the roots).
  static HTREEITEM Find(HWND tree, std::initializer_list<const char*> path) {
    HTREEITEM at = nullptr;
    bool first = true;
    for (const char* label : path) {
      HTREEITEM c = Next(tree, at, first ? TVGN_ROOT : TVGN_CHILD);
      first = false;
      while (c != nullptr && Label(tree, c) != label) c = Next(tree, c, TVGN_NEXT);
      if (c == nullptr) return nullptr;
      at = c;
    }
    return at;
  }
  template <typename T = CTreeViewNode>
  static T* Node(HWND tree, HTREEITEM item) {
    return dynamic_cast<T*>(CTreeViewNode::FromItem(tree, item));
  }
  // Types the text into the open label editor and commits it (Escape: cancels).
  static void Commit(HWND tree, const char* text) {
    HWND edit = reinterpret_cast<HWND>(SendMessageA(tree, TVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(edit, nullptr);
    SetWindowTextA(edit, text);
    SendMessageA(tree, TVM_ENDEDITLABELNOW, FALSE, 0);
  }
  static void Cancel(HWND tree) { SendMessageA(tree, TVM_ENDEDITLABELNOW, TRUE, 0); }
  static bool Editing(HWND tree) { return IsTreeLabelEditing(tree); }

  // A small definition: "General MIDI" and "GM2" patch lists, "Drums" note list, controller
  // "Standard" (the default) and "Synth CC", and instrument "Synth" with banks 2 and 7.
  void LoadDefinitions() {
    const std::string path = Write("defs.ins",
                                   ".Patch Names\n[General MIDI]\n0=Piano\n1=Bright\n[GM2]\n0=Piano 2\n"
                                   ".Note Names\n[Drums]\n36=Kick\n"
                                   ".Controller Names\n[Standard]\n7=Volume\n[Synth CC]\n1=Cutoff\n5=A\n"
                                   ".RPN Names\n[RPN Std]\n0=Bend Range\n"
                                   ".NRPN Names\n"
                                   ".Instrument Definitions\n[Synth]\nPatch[2]=GM2\nPatch[7]=General MIDI\n[Alpha]\n");
    ASSERT_TRUE(ReadInstrumentDefinitions(path.c_str()));
  }

  int Beeps() const { return kv::ui::testing::BeepCount() - beepsAtStart; }

  FakeInstrHost host;
  FakeSite site;
  AnsweringService answers;
  std::vector<HWND> windows, trees;
  int beepsAtStart = kv::ui::testing::BeepCount();
};

}  // namespace kvtest
