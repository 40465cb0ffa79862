// A strip pane of the tests with its own strip state manager, and a strip kind of the tests: a
// name field and the size buttons in the header, further controls below it, laid out as the
// strip kinds do.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/testing.h"
#include "views/trackview/controls/tvnamecontrol.h"
#include "views/trackview/strips/tvstripbase.h"
#include "views/trackview/tvbaseview.h"
#include "views/trackview/tvstate.h"

namespace striptest {

class TestPane : public CTVBaseView {
 public:
  explicit TestPane(int kind = 0) : CTVBaseView(kind) {}
  CTVStateManager* GetStateManager() const override { return const_cast<CTVStateManager*>(&states); }
  int GetDetailLevel() const override { return level; }
  void CenterActiveStrip() override { ++centred; }
  BOOL BeginTrackSelectDrag(CTVStripBase*, POINT) override {
    ++selectDrags;
    return TRUE;
  }
  BOOL BeginStripDrag(CTVStripBase*, POINT) override {
    ++stripDrags;
    return TRUE;
  }
  int selectDrags = 0;
  int stripDrags = 0;
  CTVStateManager states;
  int level = 1;
  int centred = 0;
};

// A plain control of a given size.
class Box : public CTVControl {
 public:
  Box(CTVControlSite* site, int w, int h) : CTVControl(site) {
    const SIZE size{w, h};
    SetSize(&size, FALSE);
  }
  void Draw(CDC*) override {}
  int OnKeyDown(UINT, UINT, UINT) override { return 0; }
};

class TestStrip : public CTVStripBase {
 public:
  TestStrip(CTVBaseView* pane, void* context, CKorvantaDoc* document, int kind = kStripAudioTrack)
      : CTVStripBase(pane, context, document) {
    m_nKind = kind;
    name = new CTVNameControl(this);
    const SIZE size{60, 14};
    name->SetControlSize(size, FALSE);
    AddControl(name);
  }
  Box* AddBox(int w, int h) {
    auto* box = new Box(this, w, h);
    AddControl(box);
    body.push_back(box);
    return box;
  }
  int GetStripIndex() override { return index; }
  void GetContainerGuid(GUID* out) override { *out = GUID_NULL; }
  CTVControl* GetNameControl() override { return name; }
  void LayoutControls() override {
    m_layout.Clear();
    POINT cursor{CTVLayoutMgr::kRowStart, 2};
    m_layout.FlowControls(&cursor, {name}, 1000, kGapX, kGapY, FALSE, TRUE);
    const int right = m_rcStrip.right - 2 * (CTVSizeButton::kWidth + 2);
    POINT buttons{right, 2};
    m_layout.FlowControls(&buttons, {&m_minimize, &m_maximize}, 10000, 2, kGapY, FALSE, TRUE);
    m_layout.FlowControls(&cursor, body, right, kGapX, kGapY, FALSE, FALSE);
    CTVStripBase::LayoutControls();
  }
  BOOL EditPropertyInPlace(CProperty* property, const RECT*, BOOL* changed) override;
  void NotifyViews(int hint, int value) override {
    hints.push_back({hint, value});
    CTVStripBase::NotifyViews(hint, value);
  }
  void OnUpdate(int hint) override {
    updates.push_back(hint);
    CTVStripBase::OnUpdate(hint);
  }
  void OnNowChanged(const long* now) override {
    nows.push_back(now != nullptr ? *now : -2);
    CTVStripBase::OnNowChanged(now);
  }
  // Which menus were about to show: the text of their first item.
  void PrepareStripMenu(CMenu* menu, int x, int y) override {
    CTVStripBase::PrepareStripMenu(menu, x, y);
    shownMenus.push_back(FirstItem(menu));
  }
  void PrepareControlMenu(CMenu* menu, CMenu* gangPopup) override {
    CTVStripBase::PrepareControlMenu(menu, gangPopup);
    shownMenus.push_back(FirstItem(menu));
  }
  static CString FirstItem(CMenu* menu) {
    CString text;
    if (menu != nullptr) menu->GetMenuString(0, text, MF_BYPOSITION);
    return text;
  }
  void RenameBus(const CString* newName) override { renamedBus = newName != nullptr ? *newName : ""; }
  // Lays the controls out for a strip of that size without a window.
  void Size(int cx, int cy) {
    SetStripRect(cx, cy);
    const SIZE size{cx, cy};
    m_size = size;
    LayoutControls();
  }

  CTVNameControl* name = nullptr;
  std::vector<CTVControl*> body;
  int index = 0;
  // What the in-place editor answers: nothing (no change) or a new text.
  std::unique_ptr<CString> edited;
  int edits = 0;
  std::vector<std::pair<int, int>> hints;
  CString renamedBus;
  std::vector<CString> shownMenus;
  std::vector<int> updates;
  std::vector<long> nows;
};

}  // namespace striptest

#include "app/properties/textprops.h"

inline BOOL striptest::TestStrip::EditPropertyInPlace(CProperty* property, const RECT*, BOOL* changed) {
  ++edits;
  auto* text = dynamic_cast<CPropText*>(property);
  const BOOL did = edited != nullptr && text != nullptr ? TRUE : FALSE;
  if (did) text->m_text = *edited;
  if (changed != nullptr) *changed = did;
  return did;
}
