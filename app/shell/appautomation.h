// The application's automation object, "Korvanta.Application": the Play property, Minimize,
// Maximize and GetActiveDocument. The transport and the documents are reached through hooks the
// application installs. User-interface thread only.
#pragma once

#include <functional>

#include "platform/ui/docview.h"

constexpr const char* kApplicationProgId = "Korvanta.Application";

class CKorvantaAppAutomation {
 public:
  struct Hooks {
    // Default: the application's transport flag.
    std::function<bool()> isPlaying;
    // The main frame's play and stop handlers. Default: nothing.
    std::function<void()> play;
    std::function<void()> stop;
    // Default: the application's main window.
    std::function<HWND()> mainWindow;
    // The active project document, or null. Default: the main frame's active document.
    std::function<CDocument*()> activeProjectDocument;
  };

  explicit CKorvantaAppAutomation(Hooks hooks = {});

  BOOL GetPlay() const;
  // TRUE starts playback unless it plays; FALSE stops it when it plays.
  void SetPlay(BOOL play);
  void Minimize();
  void Maximize();
  // The active project document, or null.
  CDocument* GetActiveDocument() const;

 private:
  Hooks hooks_;
};
