#include "app/selection/fadertaperparam.h"

#include "app/selection/shapecache.h"
#include "app/shell/valuehelpers.h"

bool IsFaderTaperParam(const GUID& parameterType) { return kv::param::IsGainType(parameterType); }

bool IsFaderTaperParam(const CShapeCache& cache) { return IsFaderTaperParam(cache.m_paramType); }
