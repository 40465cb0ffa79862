// A document's envelope manager: which envelopes each track shows. The clips pane lists them; the
// selection and the shape cache ask through this class.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/framework/colormenu.h"
#include "app/framework/commandids.h"
#include "automation/automation.h"
#include "platform/win/types.h"

class CKorvantaDoc;
class CMenu;
class CStream;
class CSeq;
class CTrack;
class CUndoComposite;
class IFxChain;

// One parameter of a bus offered in the buses pane's envelope menu. The engine registers a bus's
// volume and pan under no parameter number (the wildcard), and its envelopes carry the same.
struct BusEnvelopeItem {
  GUID container{};
  int bus = 0;
  GUID parameter{};
  ULONG number = kAnyParameter;
  std::string name;
};

// One automatable parameter offered for envelopes: its connection attributes, the plug-in's
// place among the instances of its class (1-based, -1 unknown), a representative connection (one
// reference held), its display name, its envelope with events (not owned) and whether its group
// holds envelope connections only.
struct CEnvelopeInfo {
  CEnvelopeInfo() = default;
  CEnvelopeInfo(const CEnvelopeInfo& other) { *this = other; }
  CEnvelopeInfo& operator=(const CEnvelopeInfo& other);
  ~CEnvelopeInfo();
  // Aux sends go by send number; everything else by name regardless of case.
  bool operator<(const CEnvelopeInfo& other) const;
  // A filter connection of a plug-in (any category but the mixer's).
  bool IsPluginParameter() const;
  // Takes the connection's type and attributes and holds it.
  void ReadFrom(IParamConnection* connection);

  GUID guidTypeID = GUID_NULL;
  GUID guidContainerID = GUID_NULL;
  INT nContainerNum = static_cast<INT>(0x80000000);
  GUID guidContainerGUID = GUID_NULL;
  GUID guidCategoryID = GUID_NULL;
  GUID guidCategoryClsid = GUID_NULL;
  GUID guidParameterType = GUID_NULL;
  ULONG dwParameterNum = 0xFFFFFFFF;
  int nPluginOrdinal = -1;
  IParamConnection* pConnection = nullptr;
  std::string strName;
  CStream* pEnvelope = nullptr;
  BOOL bOrphan = FALSE;
};

// One plug-in instance offered in the create menu; holds one reference to its parameters.
struct CPluginMenuInfo {
  CPluginMenuInfo() = default;
  CPluginMenuInfo(const CPluginMenuInfo& other) { *this = other; }
  CPluginMenuInfo& operator=(const CPluginMenuInfo& other);
  ~CPluginMenuInfo();

  GUID guidContainerID = GUID_NULL;
  INT nContainerNum = static_cast<INT>(0x80000000);
  GUID clsid = GUID_NULL;
  GUID instance = GUID_NULL;
  IUnknown* pMediaParams = nullptr;
  std::string strName;
};

enum eMenuForId { eClipEnvelope = 0, eCreateEnvelope = 1, eTrackEnvelope = 2 };

class CEnvelopeManager {
 public:
  // The envelope menus hand out ids from here; the main frame's prompts cover up to kLastMenuId.
  static constexpr UINT kFirstMenuId = kEnvelopeMenuIds.first;
  static constexpr UINT kLastMenuId = kEnvelopeMenuIds.last;
  static constexpr UINT kFirstReassignId = kEnvelopeReassignIds.first;
  static constexpr UINT kMidiItemId = 33480;

  explicit CEnvelopeManager(CKorvantaDoc* document);
  virtual ~CEnvelopeManager();
  CEnvelopeManager(const CEnvelopeManager&) = delete;
  CEnvelopeManager& operator=(const CEnvelopeManager&) = delete;

  // The track's own envelopes (not its clips'), which the selection takes along with a clip.
  virtual std::vector<CStream*> GetTrackEnvelopes(CTrack* track);
  CKorvantaDoc* GetDocument() const { return m_pDocument; }

  // ---- the menus (envelopemenus.cpp) ----
  // Fills the show/hide, create (and, for a clip, clip) submenus with the track's parameters and
  // inserts them at the top of the parent pop-up, their ids from firstId on.
  void BuildTrackMenus(CTrack* track, BOOL addMidiItem, const GUID& clipGuid, CMenu* parent, UINT firstId);
  // The envelope tool's reassign submenu of an envelope in place of item 33609 of the parent (its
  // ids from firstId on); a clip envelope's menu loses the item.
  void BuildReassignMenu(CStream* stream, CMenu* parent, UINT firstId);
  CMenu& GetReassignMenu() { return m_menuReassign; }
  // The submenus leave their handles to the parent menu, which destroys them.
  void DetachMenus();
  BOOL GetEnvelopeInfo(UINT id, CEnvelopeInfo* out) const;
  BOOL GetPluginMenuInfo(UINT id, CPluginMenuInfo* out) const;
  BOOL FindEnvelopeInfoByStream(CStream* stream, CEnvelopeInfo* out) const;
  // The status-bar text of a menu id; empty for an unknown one.
  std::string GetMenuPrompt(UINT id) const;
  // The kind of menu a handed-out id belongs to; false for an unknown id.
  BOOL GetMenuKind(UINT id, eMenuForId* out) const;
  std::string GetParameterName(CEnvelopeInfo* info, CTrack* track, IFxChain* chain);
  void CollectTrackParameters(CTrack* track, std::vector<CEnvelopeInfo>* catalogue, BOOL skipEnvelopeOnly);
  void CollectClipParameters(CTrack* track, const GUID& clipGuid, std::vector<CEnvelopeInfo>* catalogue);
  // The parameters of a main or aux bus and of the effects in its chain, from the groups of the
  // bus's container.
  void CollectBusParameters(CTrack* track, int busIndex, BOOL aux, std::vector<CEnvelopeInfo>* catalogue);
  // The show/hide and create submenus of one bus, inserted at the top of the parent pop-up; the
  // track is the hidden bus-automation track that holds the bus envelopes.
  void BuildBusMenus(CTrack* track, int busIndex, BOOL aux, CMenu* parent, UINT firstId);
  const std::vector<CEnvelopeInfo>& GetCatalogue() const { return m_catalogue; }
  UINT GetNextFreeId() const { return m_nNextId; }
  CMenu& GetShowMenu() { return m_menuShow; }
  CMenu& GetCreateMenu() { return m_menuCreate; }
  CMenu& GetClipMenu() { return m_menuClip; }
  // The registered name of a plug-in class, false when no plug-in manager knows it; the program
  // installs the plug-in managers' lookup (without one no plug-in is known).
  using PluginNameLookup = std::function<bool(const CLSID& clsid, std::string* name)>;
  static void InstallPluginNameLookup(PluginNameLookup lookup);
  static bool FindPluginName(const CLSID& clsid, std::string* name);
  // The automation server's name of a GUID; empty when it has none.
  static std::string GetNamedGuidName(const GUID& id);

  // ---- creation, visibility and kinds (envelopecreate.cpp) ----
  // A new shown envelope of the entry on the track with its first shape, the steps in the
  // composite, and the entry's envelope set to it; null (the composite as it was) on failure.
  CStream* CreateEnvelope(CTrack* track, CUndoComposite* composite, CEnvelopeInfo* info);
  // The same for a parameter of a bus on the bus-automation track; null for a clip's parameter.
  CStream* CreateBusEnvelope(CTrack* track, CUndoComposite* composite, CEnvelopeInfo* info);
  BOOL InsertInitialShape(CStream* stream, CUndoComposite* composite);
  // A track envelope (the mixer's category, the track's container) of the parameter, shown or
  // not, its creation recorded in the composite; null on failure. The MIDI flag only tells the
  // parameter's kind; the parameter itself names it.
  CStream* CreateTrackEnvelope(CTrack* track, BOOL midi, BOOL visible, CUndoComposite* composite,
                               const GUID& parameter, ULONG number);
  // The volume (else pan) envelopes of the current and the selected tracks in track order: an
  // audio track's own parameter, a MIDI track's controller 7 or 10. All that were made are one
  // undo step "Hüllkurve erzeugen". When a handled track already has one with events, it is
  // shown instead, its key goes to *shownKey and nothing is made or recorded. Returns the
  // number made.
  int CreateLevelEnvelopes(BOOL volume, int* shownKey);
  // One row of the plug-in envelope picker.
  struct PickerRow {
    GUID parameterType = GUID_NULL;
    ULONG parameterNumber = 0;
    GUID instance = GUID_NULL;
    std::string name;
    BOOL hasEnvelope = FALSE;
    COLORREF color = 0;
  };
  // The picker dialog in envelope mode over the rows, titled with the plug-in's name; TRUE on OK
  // with the rows' checks and colours as chosen. The program installs the dialog; without one
  // the picker is cancelled.
  using EnvelopePicker = std::function<BOOL(const std::string& caption, std::vector<PickerRow>& rows)>;
  static void InstallEnvelopePicker(EnvelopePicker picker);
  // Moves the stream's envelope to the parameter of a menu id as one undo step "Hüllkurve
  // zuordnen" (nothing for the stream's own parameter). FALSE for the MIDI item or an unknown id.
  BOOL AssignEnvelope(UINT id, CStream* stream);
  // Offers the plug-in's parameters of the last menu for the stream's envelope and moves it to
  // the one chosen as one undo step "Hüllkurve zuordnen". The program installs the dialog (its
  // caption, its prompt and the parameters' names; the index chosen or -1); without one the
  // choice is cancelled. TRUE whenever the stream was given.
  using PluginParamChooser =
      std::function<int(const std::string& caption, const std::string& prompt, const std::vector<std::string>& names)>;
  static void InstallPluginParamChooser(PluginParamChooser chooser);
  BOOL ReassignPluginEnvelope(const CPluginMenuInfo& info, CStream* stream);
  // The plug-in's parameters of the last menu in the picker; after OK each removal and each
  // creation is one undo step. FALSE when a removal fails to run.
  BOOL ChoosePluginEnvelopes(const CPluginMenuInfo& info, CTrack* track);
  BOOL IsEnvelopeVisible(CTrack* track, const GUID& type, ULONG number, const GUID* containerGuid,
                         const GUID* containerId, const INT* containerNum, CStream** out);
  void SetEnvelopeVisible(CTrack* track, const GUID& type, ULONG number, BOOL show, const GUID* containerGuid,
                          const GUID* containerId, const INT* containerNum);
  // Filter fields that are null or the wildcard (GUID_NULL, number -1, container 0x80000000)
  // match anything.
  static BOOL StreamMatchesFilter(CStream* stream, const GUID* type, const ULONG* number, const GUID* containerId,
                                  const INT* containerNum, const GUID* containerGuid, const GUID* category);
  static void SetVisibilityOnTrack(BOOL show, CTrack* track, const GUID* type, const ULONG* number,
                                   const GUID* containerId, const INT* containerNum, const GUID* containerGuid,
                                   const GUID* category);
  void SetVisibilityOnAllTracks(BOOL show, const GUID* type, const ULONG* number, const GUID* containerId,
                                const INT* containerNum, const GUID* containerGuid, const GUID* category);
  // The envelope's group holds nothing but envelope connections (its parameter went away).
  static BOOL IsOrphanEnvelope(CStream* stream);
  // S_OK when the envelope's parameter is of the kind, S_FALSE otherwise.
  static HRESULT IsGainParameter(CStream* stream);
  static HRESULT IsPanParameter(CStream* stream);
  static HRESULT IsMidi7BitParameter(CStream* stream);
  static HRESULT IsMidi14BitParameter(CStream* stream);
  static HRESULT IsWheelParameter(CStream* stream);
  // The node dialog's value kind of the envelope: gain 0, pan 1, 7-bit 3, 14-bit 4, wheel 5,
  // anything else 2.
  static int GetNodeValueKind(CStream* stream);

  // The screen colour an envelope of the parameter type and number is drawn in.
  static COLORREF GetEnvelopeColor(const GUID& type, LONG number);

  // ---- the buses pane (envelopebus.cpp) ----
  // Appends the bus's volume and pan to the popup from firstId upward, then the parameters of
  // the effects in its chain by name, an envelope with events checked while shown; the items
  // count until DestroyMenus. Returns the number appended.
  int BuildBusMenu(CTrack* track, int busIndex, bool aux, HMENU popup, UINT firstId);
  void DestroyMenus();
  // FALSE for an id that is not one of the items.
  BOOL LookupEnvelopeItem(UINT id, BusEnvelopeItem* out) const;
  // FALSE for an id that is not one of the effect-parameter items.
  BOOL LookupPluginItem(UINT id, CEnvelopeInfo* out) const;
  // An effect parameter's envelope with events is shown or hidden (no step); else it is shown
  // with its first shape or made, as one undo step "Hüllkurve erzeugen". FALSE on failure.
  BOOL RunPluginItem(const CEnvelopeInfo& entry, CTrack* track);
  static CStream* FindBusEnvelope(CTrack* track, const BusEnvelopeItem& item);
  // Sets the shown flag of the item's envelope on the track.
  void ShowEnvelopes(BOOL show, CTrack* track, const BusEnvelopeItem& item);
  // Shows the stream; one without events gets its first shape as a child of the composite.
  BOOL ShowEnvelope(CStream* stream, CUndoComposite* composite);
  // A new shown envelope of the item on the track with its first shape, the steps recorded in
  // the composite; null on failure.
  CStream* CreateEnvelope(CTrack* track, CUndoComposite* composite, const BusEnvelopeItem& item);
  static COLORREF GetParamColor(const GUID& type, ULONG number) {
    return GetEnvelopeColor(type, static_cast<LONG>(number));
  }

 private:
  void ClearCatalogue();
  void AppendNamed(std::vector<CEnvelopeInfo>* catalogue, CEnvelopeInfo info, bool orphan, CTrack* track,
                   IFxChain* chain);
  void InsertEnvelopePopups(CMenu* parent, BOOL withClip);
  BOOL RunAssignCommand(CStream* stream, CEnvelopeInfo& source, CEnvelopeInfo& target);
  void AddEnvelopeItem(CColorMenu* menu, UINT id, CEnvelopeInfo* info, BOOL checked, eMenuForId kind);
  void AddPluginItems(UINT firstId, CColorMenu* menu);
  CSeq* GetSeq() const;

  CColorMenu m_menuShow;
  CColorMenu m_menuCreate;
  CColorMenu m_menuClip;
  std::map<UINT, eMenuForId> m_kinds;
  UINT m_nNextId = 0;
  CColorMenu m_menuReassign;
  std::vector<CEnvelopeInfo> m_catalogue;
  std::map<UINT, std::size_t> m_infoOfId;
  std::map<UINT, CPluginMenuInfo> m_pluginOfId;

  CKorvantaDoc* m_pDocument;
  static CStream* PluginEnvelopeOf(CTrack* track, const CEnvelopeInfo& info);

  std::vector<BusEnvelopeItem> m_busItems;
  std::vector<CEnvelopeInfo> m_busPlugins;
  UINT m_nFirstBusId = 0;
};

// "DisplayLeftOnTopForMIDIPanEnvelopes" (section "Envelopes") as the application loaded it.
bool GetMidiPanEnvelopeLeftOnTop();
