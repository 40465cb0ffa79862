#include "views/trackview/trackviewfactory.h"

#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/framework/appregkey.h"
#include "views/trackview/tvstate.h"
#include "core/seq.h"

#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "platform/ui/gdi.h"

namespace {
CTrackViewFactory g_trackViewFactory;
}

CTrackViewFactory& GetTrackViewFactory() { return g_trackViewFactory; }

const CRuntimeClass* CTrackViewFactory::GetFrameClass(const GUID*) { return RUNTIME_CLASS(CTrackViewFrame); }
const CRuntimeClass* CTrackViewFactory::GetViewClass() { return RUNTIME_CLASS(CTrackView); }

BOOL CTrackViewFactory::OnRegister() {
  CKorvantaDocTemplate::SetProjectViewClasses(RUNTIME_CLASS(CTrackViewFrame), RUNTIME_CLASS(CTrackView));
  return TRUE;
}

BOOL CTrackViewFactory::MatchesClassID(const GUID* classId, DWORD) {
  if (classId == nullptr) return FALSE;
  return *classId == CLSID_TrackView || *classId == CLSID_TrackViewOlder1 || *classId == CLSID_TrackViewOlder2 ||
                 *classId == CLSID_TrackViewOlder3
             ? TRUE
             : FALSE;
}

CBaseAppView* CTrackViewFactory::FindView(CBaseDocument* document) { return CAppView::FindTrackView(document); }


