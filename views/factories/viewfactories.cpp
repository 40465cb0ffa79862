#include "views/factories/viewfactories.h"

#include "app/framework/commandids.h"
#include "app/views/appviews.h"
#include "edit/audio/fxprops/effectpropsview.h"
#include "panels/host/panelview.h"
#include "views/auxviews/auxviewframes.h"
#include "views/auxviews/lyrics/lyricsframe.h"
#include "views/auxviews/markers/markersview.h"
#include "views/auxviews/meterkey/meterkeyview.h"
#include "views/auxviews/sysx/sysxview.h"
#include "views/auxviews/video/videoview.h"
#include "views/clips/clipsview.h"
#include "views/clips/envpickerdlg.h"
#include "views/console/view/consoleviews.h"
#include "views/eventlist/eventlistviews.h"
#include "views/pianoroll/pianorollviews.h"
#include "views/staff/staffframe.h"
#include "views/trackview/trackviewfactory.h"

BOOL RegisterViewFactories() {
  CDict<int, CBaseAppViewFactory*>& registry = ViewFactoryRegistry();
  // The track view frame makes its clips pane of the class the clips library gives it.
  RegisterClipsPane();
  InstallEffectPropsServices();
  // The effects' record-arm command asks through the clips pane's envelope picker.
  RegisterEnvelopePicker();
  const std::pair<UINT, CBaseAppViewFactory*> entries[] = {
      {ID_VIEW_EVENTLIST, &GetEventViewFactory()},         {ID_VIEW_PIANOROLL, &GetPianoRollViewFactory()},
      {ID_VIEW_TEMPO, &GetTempoViewFactory()},             {ID_VIEW_LOOPCONSTR, &GetLoopConstrViewFactory()},
      {ID_VIEW_CONSOLE, &GetKorvConsoleViewFactory()},     {ID_VIEW_QUADEXCONSOLE, &GetQuadexConsoleViewFactory()},
      {ID_FILE_INFO, &GetFileInfoViewFactory()},           {ID_VIEW_TRACKVIEW, &GetTrackViewFactory()},
      {ID_VIEW_LYRICS, &GetLyricsViewFactory()},
      {ID_VIEW_SYSX, &GetSysxViewFactory()},
      {ID_VIEW_METERKEY, &GetMeterKeyViewFactory()},       {ID_VIEW_MARKERS, &GetMarkersViewFactory()},
      {ID_VIEW_PANEL, &GetPanelViewFactory()},
      {ID_VIEW_STAFF, &GetStaffViewFactory()},
      // Opened by the effects themselves; registered so that a project's saved windows reopen.
      {ID_VIEW_EFFECTPROPS, &CEffectPropsViewFactory::GetInstance()},
      {ID_VIEW_VIDEO, &GetVideoViewFactory()},
  };
  // The loop explorer is hosted by the main window's workspace bar (ID_VIEW_LOOPEXPLORER toggles
  // the bar); its factory stays out of the registry, so no stored layout opens an explorer of its own.
  for (const auto& [id, factory] : entries) registry.Add(static_cast<int>(id), factory);
  return CBaseAppViewFactory::RegisterFactories(&registry);
}
