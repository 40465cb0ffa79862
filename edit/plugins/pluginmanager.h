// The installed plug-ins, one manager per kind (audio effects, MIDI effects, soft synths): each
// lists its plug-ins sorted by name once at start-up, owns a block of 256 menu command ids, builds
// the plug-in pop-up menus (sub-menus for names that share a leading word group), maps a command
// back to its plug-in and creates the command a chosen plug-in stands for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/commandids.h"
#include "app/undo/command.h"
#include "base/collections.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

class CKorvantaDoc;
class CMenu;
class IFxChain;
class IMvxEventFilter;
class CMidiEventQueue;

class CPlugIn {
 public:
  CPlugIn(const CLSID& clsid, const IID& category, const std::string& name, const std::string& description,
          const std::string& helpFile, LONG helpTopic);
  virtual ~CPlugIn() = default;
  CPlugIn(const CPlugIn&) = delete;
  CPlugIn& operator=(const CPlugIn&) = delete;

  // The command the plug-in stands for when chosen from an editing menu; FALSE: none.
  virtual BOOL CreateInstance(UINT commandId, CCommand** command) = 0;

  const CLSID& GetClsid() const { return m_clsid; }
  const IID& GetCategory() const { return m_category; }
  // After grouping: the group name and the rest of the name; else both the full name.
  const std::string& GetName() const { return *m_pName; }
  const std::string& GetItemText() const { return m_itemText; }
  // The name as listed before grouping.
  const std::string& GetFullName() const { return m_fullName; }
  // Whether two records share the one group-name object.
  BOOL SharesGroupWith(const CPlugIn& other) const { return m_pName == other.m_pName; }
  const std::string& GetDescription() const { return m_description; }
  const std::string& GetHelpFile() const { return m_helpFile; }
  LONG GetHelpTopic() const { return m_helpTopic; }

  BOOL m_bRealTime = FALSE;
  BOOL m_bOffline = FALSE;
  LONG m_nReserved = 0;

 private:
  friend class CPlugInManager;
  CLSID m_clsid;
  IID m_category;
  std::shared_ptr<const std::string> m_pName;
  std::string m_fullName;
  std::string m_itemText;
  std::string m_description;
  std::string m_helpFile;
  LONG m_helpTopic;
};

class CAudioPlugIn final : public CPlugIn {
 public:
  using CPlugIn::CPlugIn;
  BOOL CreateInstance(UINT commandId, CCommand** command) override;
};

class CMidiPlugIn final : public CPlugIn {
 public:
  using CPlugIn::CPlugIn;
  BOOL CreateInstance(UINT commandId, CCommand** command) override;
};

class CSynthPlugIn final : public CPlugIn {
 public:
  using CPlugIn::CPlugIn;
  // A soft synth is inserted into an effect bin, never applied offline.
  BOOL CreateInstance(UINT, CCommand** command) override;
};

class CPlugInManager {
 public:
  CPlugInManager() = default;
  virtual ~CPlugInManager();
  CPlugInManager(const CPlugInManager&) = delete;
  CPlugInManager& operator=(const CPlugInManager&) = delete;

  virtual BOOL Initialize();
  // Fills the list; the base lists nothing.
  virtual BOOL EnumPlugIns() { return TRUE; }
  // Deletes the records and the manager itself.
  virtual void Terminate();
  virtual int GetFirstCommandId() const = 0;
  virtual int GetLastCommandId() const = 0;
  virtual UINT GetMenuRootStringId() const = 0;
  virtual UINT GetMenuCaptionStringId() const = 0;
  // Puts the plug-in pop-up in place of the placeholder item of `menu`; the real-time flag picks
  // the plug-ins of an effect bin, else those applied offline (their texts end in "...").
  virtual void InsertPlugInMenu(CMenu* menu, BOOL realTime);
  virtual UINT GetParamArmStringId() const { return 0; }

  BOOL IsPlugInCommand(UINT id) const;
  CPlugIn* GetPlugInFromCommand(UINT id) const;
  CPlugIn* FindPlugInByCLSID(const CLSID& clsid) const;
  BOOL IsPlugInCommandEnabled(UINT id, CKorvantaDoc* document) const;
  void InsertPlugInFromCommand(UINT id, CKorvantaDoc* document);
  void BuildPopupMenu(CMenu* menu, BOOL realTime, const std::string& caption, const std::string& placeholder);

  int GetCount() const { return m_plugIns.GetCount(); }
  CPlugIn* GetAt(int index) const { return m_plugIns.GetItem(index); }
  // Inserts before the first record whose name is not less (without regard to case); takes it.
  void InsertSorted(CPlugIn* plugIn);
  // Rewrites names and item texts of neighbours that share a leading word group.
  void GroupByNamePrefix();
  void RemoveAll();

  // The manager of the effect at `index` of the chain, by the interfaces it offers; null: none.
  static CPlugInManager* FindManagerForPlugIn(IFxChain* chain, int index);
  // The parameter record-arm picker of one effect of a chain on a track (container kind the
  // track container) or a bus: the chosen states go to the parameters' automation groups.
  void EditParamRecordArm(CKorvantaDoc* document, const GUID& container, int trackIndex, IFxChain* chain,
                          int effectIndex);

 protected:
  // Whether one more record may be listed (at most one fewer than the ids).
  BOOL HasRoom() const { return GetFirstCommandId() + GetCount() < GetLastCommandId(); }

  KVArray<CPlugIn*> m_plugIns;
  BOOL m_bComInitialised = FALSE;
};

class CAudioPlugInManager final : public CPlugInManager {
 public:
  static CAudioPlugInManager* GetInstance();
  BOOL EnumPlugIns() override;
  void Terminate() override;
  int GetFirstCommandId() const override { return kAudioPlugInIds.first; }
  int GetLastCommandId() const override { return kAudioPlugInIds.last; }
  UINT GetMenuRootStringId() const override { return 17224; }
  UINT GetMenuCaptionStringId() const override { return 17223; }
  UINT GetParamArmStringId() const override { return 106; }
};

class CMidiPlugInManager final : public CPlugInManager {
 public:
  static CMidiPlugInManager* GetInstance();
  BOOL EnumPlugIns() override;
  void Terminate() override;
  int GetFirstCommandId() const override { return kMidiPlugInIds.first; }
  int GetLastCommandId() const override { return kMidiPlugInIds.last; }
  UINT GetMenuRootStringId() const override { return 17338; }
  UINT GetMenuCaptionStringId() const override { return 17337; }
};

class CSynthPlugInManager final : public CPlugInManager {
 public:
  static CSynthPlugInManager* GetInstance();
  BOOL EnumPlugIns() override;
  void Terminate() override;
  int GetFirstCommandId() const override { return kSynthPlugInIds.first; }
  int GetLastCommandId() const override { return kSynthPlugInIds.last; }
  UINT GetMenuRootStringId() const override { return 18201; }
  UINT GetMenuCaptionStringId() const override { return 18202; }
};

struct IParamConnectionGroup;
struct IParamConnectionGroups;
class CStream;

namespace kv::plugins {
// One parameter in the record-arm picker.
struct ParamStateAssoc {
  IParamConnectionGroup* group = nullptr;  // not held: the groups outlive the picker
  GUID parameterType{};
  DWORD number = 0;
  GUID insert{};
  std::string label;
  BOOL armed = FALSE;
  BOOL hasEnvelope = FALSE;  // the track has an envelope of the parameter with events
  int color = 0;             // that envelope's colour
  CStream* envelope = nullptr;
};
// The picker dialog over the parameters, titled with the effect's name; TRUE on OK with the
// records changed as chosen. The clips pane's envelope picker is installed by the program.
using EnvelopePicker = std::function<BOOL(const std::string& title, std::vector<ParamStateAssoc>& params)>;
void InstallEnvelopePicker(EnvelopePicker picker);
// The automation groups of a document's sequence, one reference for the caller; null without.
using ParamGroupsSource = std::function<IParamConnectionGroups*(CKorvantaDoc*)>;
void InstallParamGroups(ParamGroupsSource source);

// The managers in the shell's order (audio, MIDI, synth).
CPlugInManager* ManagerOfCommand(UINT id);
// The placeholder and caption texts of a manager's menu.
std::string MenuText(UINT id);
// "Korvanta Foo Stereo Delay" → "Korvanta Foo Delay (Stereo)"; other names unchanged.
std::string StereoName(const std::string& name);
// Whether a CLSID is one of the system and host filters the audio list leaves out (the filter
// and media-object pass / the effect factory's pass).
bool IsExcludedAudioFilter(const CLSID& clsid);
bool IsExcludedFactoryFilter(const CLSID& clsid);
bool IsExcludedMidiFilter(const CLSID& clsid);
}  // namespace kv::plugins

// The offline MIDI effect command of one plug-in: the plug-in runs over the selected events of the
// selected clips (or, when it makes events from nothing, into new clips on the selected MIDI
// tracks) and its output replaces them.
class CCmdMidiFilter final : public CCommand {
 public:
  CCmdMidiFilter(UINT commandId, const CLSID& clsid, const std::string& name)
      : m_nCommandId(commandId), m_clsid(clsid), m_strName(name) {}
  UINT GetCommandId() override { return m_nCommandId; }
  std::string GetName() override { return m_strName; }
  BOOL RunInteractive(CSelection* selection) override;
  BOOL DoIt(CSelection* working) override;
  const CLSID& GetClsid() const { return m_clsid; }
  // The dialog over the connected plug-in; its answer (IDCANCEL cancels). Null: the plug-in
  // dialog.
  using Dialog = std::function<INT_PTR(CCmdMidiFilter& command, IUnknown* plugIn)>;
  static void InstallDialogForTesting(Dialog dialog);
  // The document whose plug-in dialog opens (set by the manager).
  CKorvantaDoc* m_pDocument = nullptr;

 private:
  // Runs the plug-in over [from, thru] on `input`, leaving its output there.
  BOOL Run(CMidiEventQueue** input);

  UINT m_nCommandId;
  CLSID m_clsid;
  std::string m_strName;
  IMvxEventFilter* m_pPlugIn = nullptr;
  LONG m_nFrom = 0;
  LONG m_nThru = 0;
};
