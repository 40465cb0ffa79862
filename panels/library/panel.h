// The panel document, as far as the behaviour engine and the actions use it: the panel's
// sequence and host, its variables kept in name order without regard to case, its expressions,
// formulas and actions, the live flag and the load depth.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "base/collections.h"
#include "platform/win/types.h"

class CSeq;
class CVariable;
class CExpression;
class CFormula;
class CAction;
class CEvent;
class IConsoluxHostApp;
class CWidget;
class CSharedBitmap;
class IPanelEditor;

// The pictures a panel file carries, by key; the panel view keeps it.
class IPanelPictureTable {
 public:
  // Registers a loaded custom picture to be written with the panel; returns its key either way.
  virtual std::uint32_t RegisterPicture(const CSharedBitmap& picture) = 0;
  // The picture read with the panel under the key; false when the table has none.
  virtual bool LookUpPicture(std::uint32_t key, CSharedBitmap* picture) = 0;

 protected:
  ~IPanelPictureTable() = default;
};

// What routing compares first for an action: its event kind (-1: it matches nothing), its fixed
// channel (-1: decided by the action) and its fixed first number (kRouteAnyNumber: decided by the
// action). Only a key that fits is asked the action's own match.
struct PanelRouteKey {
  std::int32_t kind = -1;
  std::int32_t channel = -1;
  std::int32_t number = 0;
};
constexpr std::int32_t kRouteAnyNumber = INT32_MIN;

class CPanel {
 public:
  explicit CPanel(CSeq* seq = nullptr, IConsoluxHostApp* host = nullptr) : m_pSeq(seq), m_pHost(host) {}
  CPanel(const CPanel&) = delete;
  CPanel& operator=(const CPanel&) = delete;
  virtual ~CPanel() = default;

  CSeq* GetSeq() const { return m_pSeq; }
  IConsoluxHostApp* GetHost() const { return m_pHost; }

  // The live flag: 0 while widgets are created, pasted or edited; actions then perform nothing.
  void EnableOutput(std::int32_t flag) { m_live = flag; }
  std::int32_t IsOutputEnabled() const { return m_live; }
  // The load depth, raised while the panel reads its contents.
  void BeginLoad() { ++m_loadDepth; }
  void EndLoad() { --m_loadDepth; }
  int IsLoading() const { return m_loadDepth > 0 ? 1 : 0; }
  // The panel window's handle; none until the panel is shown in a window.
  HWND GetWindowHandle() const { return m_hWnd; }
  void SetWindowHandle(HWND hwnd) { m_hWnd = hwnd; }

  // Whether widgets draw their pictures: the host's setting or the panel's own picture flag.
  bool ShowsWidgetPictures() const;
  void SetPictureFlag(int on) { m_pictureFlag = on ? 1 : 0; }
  IPanelPictureTable* GetPictureTable() const { return m_pPictures; }
  void SetPictureTable(IPanelPictureTable* table) { m_pPictures = table; }
  // The widget holding the panel window's mouse capture, or null (kept here; the window's own
  // capture is taken by the controls' BeginCapture).
  CWidget* GetCaptureHolder() const { return m_pCaptureHolder; }
  void SetCaptureHolder(CWidget* widget) { m_pCaptureHolder = widget; }
  // The scroll origin of the panel window: panel point = client point + origin.
  POINT GetScrollOrigin() const { return m_scroll; }
  void SetScrollOrigin(POINT origin) { m_scroll = origin; }
  // The root cluster, once the panel has one.
  CWidget* GetRoot() const { return m_pRoot; }
  void SetRoot(CWidget* root) { m_pRoot = root; }
  // The panel window's editing layer (not owned); null while the panel is not being designed.
  IPanelEditor* GetEditor() const { return m_pEditor; }
  void SetEditor(IPanelEditor* editor) { m_pEditor = editor; }

  // The action set: every action owned by this panel. Null is ignored.
  void AddAction(CAction* action);
  void RemoveAction(CAction* action);
  int GetActionCount() const { return m_actions.GetCount(); }
  CAction* GetActionAt(int index) const { return m_actions.GetItem(index); }
  // The action's routing key, after it was defined.
  void SetRouteKey(CAction* action, const PanelRouteKey& key);
  // The option to update the widgets from track events and MIDI input; routing runs only
  // while it is on.
  void SetUpdateFromInput(int on) { m_updateFromInput = on; }
  int GetUpdateFromInput() const { return m_updateFromInput; }
  // Input routing to the action set (defined with the actions): a MIDI event, a
  // system-exclusive message, a change of a track's settings (track index, -1 for all).
  void RouteMidiEvent(const CEvent& event);
  void RouteSysx(const BYTE* bytes, int length);
  void RouteTrackChanged(int trackIndex);

  // Inserts before the first variable whose name is greater than or equal, ignoring case; null
  // is ignored.
  void AddVariable(CVariable* variable);
  // The first variable of that name ignoring case, else null; nameless variables are skipped.
  CVariable* FindVariable(const char* name) const;
  // FindVariable, or a new variable of that name; null only when memory runs out. Defined with
  // the variables, the one place where they are made.
  CVariable* GetVariable(const char* name);
  void RemoveVariable(CVariable* variable);
  int GetVariableCount() const { return m_variables.GetCount(); }
  // Null outside the collection.
  CVariable* GetVariableAt(int index) const;

  void AddExpression(CExpression* expression);
  void RemoveExpression(CExpression* expression);
  int GetExpressionCount() const { return m_expressions.GetCount(); }
  void AddFormula(CFormula* formula);
  void RemoveFormula(CFormula* formula);
  int GetFormulaCount() const { return m_formulas.GetCount(); }

 private:
  CSeq* m_pSeq;
  IConsoluxHostApp* m_pHost;
  std::int32_t m_live = 1;
  int m_loadDepth = 0;
  int m_updateFromInput = 1;
  HWND m_hWnd = nullptr;
  int m_pictureFlag = 0;
  IPanelPictureTable* m_pPictures = nullptr;
  CWidget* m_pCaptureHolder = nullptr;
  CWidget* m_pRoot = nullptr;
  IPanelEditor* m_pEditor = nullptr;
  POINT m_scroll{0, 0};
  KVArray<CAction*> m_actions;
  std::vector<PanelRouteKey> m_routeKeys;  // one per action, in the same order
  KVArray<CVariable*> m_variables;
  KVArray<CExpression*> m_expressions;
  KVArray<CFormula*> m_formulas;
};

// Compares two names without regard to ASCII letter case: <0, 0 or >0.
int ComparePanelNames(const char* a, const char* b);
