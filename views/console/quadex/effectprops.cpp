// The properties view of a hardware effect, as the effect pages of the project's chains open.
#include "edit/audio/fxprops/effectpropsview.h"

#include <cstring>
#include <string>

#include "app/framework/basedoc.h"
#include "platform/ui/docview.h"
#include "views/console/quadex/patchpointex.h"

BOOL OpenEffectProperties(int index, IQuaxEffects* effects, CView* view) {
  if (index == -1 || effects == nullptr) return TRUE;
  IUnknown* effect = nullptr;
  PatchEffectInfo* described = nullptr;
  if (FAILED(effects->GetEffect(index, &effect)) || effect == nullptr || FAILED(effects->GetEffectInfo(index, &described)) ||
      described == nullptr) {
    if (effect != nullptr) effect->Release();
    kv::quadex::FreePatchEffectInfo(described);
    return TRUE;
  }
  FxInsertInfo info;
  info.clsid = described->id;
  const std::string name = kv::quadex::PatchText(described->name);
  std::strncpy(info.name, name.c_str(), sizeof info.name - 1);
  kv::quadex::FreePatchEffectInfo(described);
  auto* document = view != nullptr ? dynamic_cast<CBaseDocument*>(view->GetDocument()) : nullptr;
  // The opened view keeps the effect's reference; a failure has released it.
  CEffectPropsViewFactory::GetInstance().ShowEffectProps(document, effect, info, 3);
  return TRUE;
}
