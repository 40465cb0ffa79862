// The choice of the audio hardware's own driver library, used from the next start: one of the
// "HX8QVSAUD*.so" libraries beside the program, kept as "AudExtDLL" in KORVANTA.INI.
#pragma once

#include <string>
#include <vector>

#include "app/properties/gendialog.h"
#include "platform/win/types.h"

namespace kv::settings {

// The text a driver library exports to describe itself: extern "C" const char* <this>(void).
constexpr const char* kAudioDriverDescriptionSymbol = "AudioDriverDescription";

struct AudioDriverLibrary {
  std::string path;  // full path
  std::string name;  // what the list shows
};

// A description "<card> driver for Ostrevan" shows as the card alone; any other stays as it is.
std::string AudioDriverCardName(const std::string& description);
// The driver libraries of `folder` in the order the folder lists them: "HX8QVSAUD.so" itself and
// libraries without a description are left out.
std::vector<AudioDriverLibrary> FindAudioDriverLibraries(const std::string& folder);
// The folder of the program file, with a final '/'.
std::string ProgramFileFolder();

}  // namespace kv::settings

class CAudioHardwareDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 219;
  static constexpr int kListId = 1144;
  static constexpr UINT kChangedMessage = 17099;
  static constexpr UINT kCaptionString = 17100;

  // `folder` empty: the program file's folder.
  explicit CAudioHardwareDlg(CWnd* parent = nullptr, std::string folder = "");

  BOOL OnInitDialog() override;
  void OnOK() override;

  const std::vector<std::string>& Paths() const { return m_paths; }
  int CurrentChoice() const { return m_current; }

 private:
  std::string m_folder;
  std::vector<std::string> m_paths;  // index: the entry's list index
  int m_current = -1;
};

// "AudExtDLL" of the application section (empty when absent).
std::string GetAudioDriverChoice();
