// How the file words reach the document template: the application installs these.
#pragma once

#include <functional>
#include <string>

class CKorvantaDoc;

namespace kv::kal {
struct KalDocumentHooks {
  // A new project from the named template; null when none was made.
  std::function<CKorvantaDoc*(const std::string& templateName)> newFromTemplate;
  // Opens a project file as the menu does; null when it did not open.
  std::function<CKorvantaDoc*(const std::string& path)> open;
  // The audio engine's count of audio inputs; none when unset.
  std::function<int()> audioInputCount;
};
void InstallDocumentHooks(KalDocumentHooks hooks);
}  // namespace kv::kal
