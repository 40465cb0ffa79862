// Named presets of an object's stream state, run behind a preset combo box: user presets in the
// registry (or, when large, in files of the program folder), the presets a plug-in carries itself,
// and a per-class memory of the preset and page last used in this run.
#pragma once

#include <string>

#include "platform/com/stream.h"
#include "platform/win/types.h"

// Told after a preset has been loaded into the object.
class IAdviseNewPreset {
 public:
  virtual void AdviseNewPreset() = 0;

 protected:
  ~IAdviseNewPreset() = default;
};

// The presets a plug-in carries itself.
KV_GUID(IID_IBuiltInPresets, 0x36A22460, 0x0CC9, 0x11D0, 0x85, 0x74, 0x00, 0xA0, 0xC9, 0x05, 0x39, 0x12);
class IBuiltInPresets : public IUnknown {
 public:
  virtual HRESULT GetPresetCount(LONG* count) = 0;  // not called by the host
  // S_OK while the index names a preset; the name into `name` (length in characters).
  virtual HRESULT GetPresetName(LONG index, LPOLESTR name, LONG length) = 0;
  virtual HRESULT SelectPreset(LONG index) = 0;

 protected:
  ~IBuiltInPresets() = default;
};
KV_DEFINE_IID(IBuiltInPresets, IID_IBuiltInPresets)

// What was used last for one class id in this run; never stored.
struct PresetRecallInfo {
  GUID clsid;
  int presetPosition = -1;  // combo position of the preset last applied or saved
  int pageIndex = -1;       // page shown last
};

// The record of a class id, made on first use; records live until the process ends.
PresetRecallInfo* FindPresetRecall(const GUID& clsid);

class CPresetManager {
 public:
  // The combo box (editable, sorted); `persist` null makes every operation a FALSE no-op; `object`
  // (may be null) chooses the registry root and may offer built-in presets.
  CPresetManager(HWND combo, const GUID& clsid, IAdviseNewPreset* advise, IPersistStream* persist, IUnknown* object);
  ~CPresetManager();
  CPresetManager(const CPresetManager&) = delete;
  CPresetManager& operator=(const CPresetManager&) = delete;

  // Finds or makes the recall record of the class id; nothing without a persistence interface.
  void AttachRecall();
  // Stores the page shown; -1 is not stored.
  void SetPageIndex(int index);
  PresetRecallInfo* GetRecall() const { return m_pRecall; }
  // Set only while a user preset is being loaded.
  BOOL IsLoading() const { return m_bLoading; }
  int GetBuiltInCount() const { return m_nBuiltIn; }

  // Lists built-in and user presets; with `restore` the remembered preset is chosen and applied.
  // FALSE when the registry root of the presets does not exist (the list then holds only the
  // built-in presets).
  BOOL Fill(BOOL restore);
  // Loads the chosen preset into the object.
  BOOL ApplySelection();
  // Saves the object under the name in the combo's edit field.
  BOOL Save();
  // Deletes the user preset named in the edit field; a built-in one only beeps.
  BOOL Delete();
  // Adds a name with its data (built-in index, -1 user) and selects it; an existing name (case
  // ignored) takes the data instead. Returns the item's position.
  int AddItem(const std::string& name, LONG_PTR data);

  // The registry key path under HKEY_CURRENT_USER that holds the class id's presets.
  std::string RegistryPath() const;
  // The folder of the large presets of the class id.
  std::string FileFolder() const;
  // Where large presets go: the program folder unless a test set another ("" resets).
  static void SetProgramFolderForTesting(const std::string& folder);
  // Presets of this size and more are kept in files.
  static constexpr std::size_t kFileThreshold = 1024;

 private:
  int FindName(const std::string& name) const;
  void Remember();

  HWND m_hCombo;
  GUID m_clsid;
  IUnknown* m_pObject;
  IAdviseNewPreset* m_pAdvise;
  IPersistStream* m_pPersist;
  int m_nBuiltIn = 0;
  BOOL m_bLoading = FALSE;
  PresetRecallInfo* m_pRecall = nullptr;
};
