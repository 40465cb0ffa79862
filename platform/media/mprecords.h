// The records of the media parameter model: parameter descriptions and envelope segments, as
// effect plug-ins, the mixers' parameter collections and the automation server exchange them.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

// Reference times: 100-nanosecond units.
using REFERENCE_TIME = LONGLONG;

enum _MP_Type : std::int32_t {
  MPT_INT = 0,
  MPT_FLOAT = 1,
  MPT_BOOL = 2,
  MPT_ENUM = 3,
  MPT_MAX = 4,
};

enum _MP_CURVE_TYPE : std::int32_t {
  MP_CURVE_JUMP = 1,
  MP_CURVE_LINEAR = 2,
  MP_CURVE_SQUARE = 4,
  MP_CURVE_INVSQUARE = 8,
  MP_CURVE_SINE = 16,
};

struct _MP_PARAMINFO {
  _MP_Type mpType;
  DWORD mopCaps;
  FLOAT mpdMinValue;
  FLOAT mpdMaxValue;
  FLOAT mpdNeutralValue;
  WCHAR szUnitText[32];
  WCHAR szLabel[32];
};

struct _MP_ENVELOPE_SEGMENT {
  REFERENCE_TIME rtStart;
  REFERENCE_TIME rtEnd;
  FLOAT valStart;
  FLOAT valEnd;
  _MP_CURVE_TYPE iCurve;
  DWORD flags;
};
static_assert(sizeof(_MP_ENVELOPE_SEGMENT) == 32);

using MP_PARAMINFO = _MP_PARAMINFO;
using MP_ENVELOPE_SEGMENT = _MP_ENVELOPE_SEGMENT;
