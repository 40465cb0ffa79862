// A sub-key of the application's registry key.
#pragma once

#include "app/framework/userpath.h"
#include "base/regkey.h"

class CAppRegKey : public CRegKeyBase {
 public:
  // rootCode as CRegKeyBase: -2 the per-user root.
  CAppRegKey(LPCSTR subKey, BOOL create, int rootCode = -2)
      : CRegKeyBase(AppRegistryKeyPath().c_str(), subKey, create, rootCode) {}
};
