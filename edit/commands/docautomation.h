// The project document's automation methods: a dispatch map of 88 members (ids 1 to 88, each with
// its name, VARIANT arguments and result) that an outside controller calls in process or over the
// program's local socket ("INVOKE"). Most methods act on a view of the document only while that
// view is the active one.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/win/types.h"

class CKorvantaDoc;

namespace kv::docauto {

// A zoom control of a view frame: bounds and value, all floats.
class IZoomControl {
 public:
  virtual ~IZoomControl() = default;
  virtual float GetLower() const = 0;
  virtual float GetUpper() const = 0;
  virtual float GetValue() const = 0;
  // Takes the value and tells the view.
  virtual void SetValueNotify(float value) = 0;
};

// A console selector control (patch, source, channel, output, port, bank).
class IConsoleSelector {
 public:
  virtual ~IConsoleSelector() = default;
  virtual int GetCount() const = 0;
  // -1 when none is selected.
  virtual int GetCurSel() const = 0;
  virtual std::string GetItemText(int index) const = 0;
  // FALSE for a position outside the list.
  virtual BOOL SetCurSel(int index) = 0;
};

// A console value control.
class IConsoleParam {
 public:
  virtual ~IConsoleParam() = default;
  virtual float GetValue() const = 0;
  virtual void SetValue(float value, BOOL notify) = 0;
};

// What automation asks of a view; views that answer mix this in.
class IAutomationView {
 public:
  enum Kind : int { kTrackView, kPianoRoll, kStaff, kTempo, kEventList, kMarkers, kSysx, kConsole };
  virtual ~IAutomationView() = default;
  virtual int GetAutomationKind() const = 0;
  // 0 the horizontal zoom, 1 the vertical (the staff view has one: 0).
  virtual IZoomControl* GetZoomControl(int /*which*/) { return nullptr; }
  // The time-and-pitch (tempo) readout.
  virtual std::string GetReadout() { return {}; }
  // List views: the text of an item; FALSE for a missing one.
  virtual BOOL GetItemText(int /*item*/, std::string* /*text*/) { return FALSE; }
  // The view's dump (event list, track parameters) and the clips pane's.
  virtual std::string GetDump() { return {}; }
  virtual std::string GetClipsDump() { return {}; }
  // The clips pane.
  virtual BOOL SelectClip(int /*track*/, long /*clip*/, BOOL /*add*/) { return FALSE; }
  virtual BOOL UnselectClip(int /*track*/, long /*clip*/) { return FALSE; }
  virtual void UnselectAllClips() {}
  virtual void RefreshClips() {}
  // The console: strip kind, parameter code and 0-based strip.
  virtual IConsoleSelector* FindSelector(int /*kind*/, int /*code*/, int /*strip*/) { return nullptr; }
  virtual IConsoleParam* FindParam(int /*kind*/, int /*code*/, int /*strip*/) { return nullptr; }
  virtual BOOL GetPatchPointText(int /*kind*/, int /*strip*/, std::string* /*text*/) { return FALSE; }
};

// What the methods ask of the window layer. Unset members keep their defaults.
struct Hooks {
  // The document's views that answer automation, in view order. Default: its views.
  std::function<std::vector<IAutomationView*>(CKorvantaDoc*)> views;
  // The main frame's active view. Default: the framework's.
  std::function<IAutomationView*()> activeView;
  // The view that hosts the track view. Default: the document's registered track view.
  std::function<IAutomationView*(CKorvantaDoc*)> trackView;
  // The position tool bar's track bar: 0 minimum, 1 maximum, 2 position; and setting it.
  std::function<LONG(int which)> toolbarPosition;
  std::function<void(LONG position)> setToolbarPosition;
};
void SetHooks(Hooks hooks);

// Where the dump methods may write: "DumpFolder" of the application's "Automation" key, else
// "Dumps" in the user's data folder. Tests set it.
std::string GetDumpFolder();
void SetDumpFolder(const std::string& folder);
// Writes a dump as a new regular file of the dump folder (no link followed, nothing replaced): 0,
// or -1 when it cannot be written whole.
LONG WriteDumpFile(const std::string& given, const std::string& text);

// Parameter and result kinds.
enum Arg : int { kText, kShort, kLong, kFloat, kBool, kOutText, kOutShort, kOutFloat, kOutBool };
enum Result : int { kDispatch, kSCode, kResBool, kI2, kI4, kResText };

struct Member {
  int id;
  const char* name;
  std::vector<Arg> args;
  Result result;
};
// The 88 members in id order.
const std::vector<Member>& Members();
// The id of a member by name (case-insensitive), 0 when none.
int FindMember(const std::string& name);

// Calls member `id` with the arguments (out arguments are written back) and fills the result.
// DISP_E_MEMBERNOTFOUND for an unknown id, DISP_E_BADPARAMCOUNT for a wrong count,
// DISP_E_TYPEMISMATCH for an argument that does not convert; S_OK otherwise.
HRESULT Invoke(CKorvantaDoc* document, int id, std::vector<VARIANT>& args, VARIANT* result);

// The socket form: a request frame's bytes after "INVOKE " are the member's name, a zero byte,
// then the stored arguments; the reply is "ACK", a zero byte, the stored result and the stored
// arguments after the call, or "ERROR <hresult in hex>".
std::string InvokeFrame(CKorvantaDoc* document, const std::string& request);
// Client side: builds a request and reads a reply (false for an error reply).
std::string MakeInvokeRequest(const std::string& name, const std::vector<VARIANT>& args);
bool ReadInvokeReply(const std::string& reply, VARIANT* result, std::vector<VARIANT>* args, HRESULT* error);

}  // namespace kv::docauto
