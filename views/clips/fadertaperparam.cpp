#include "views/clips/fadertaperparam.h"

#include "app/shell/valuehelpers.h"

bool IsFaderTaperParam(const GUID& parameterType) { return kv::param::IsGainType(parameterType); }
