// A sub-key of the application's registry key.
#pragma once

#include "app/framework/userpath.h"
#include "base/regkey.h"

class CAppRegKey : public CRegKeyBase {
 public:
  // rootCode as CRegKeyBase: -1 the machine, -2 the per-user, -3 the classes root; any other code
  // leaves the key closed, also with `create`.
  CAppRegKey(LPCSTR subKey, BOOL create, int rootCode = -2)
      : CRegKeyBase(AppRegistryKeyPath().c_str(), subKey, create, rootCode) {}
  // A key outside the application's key: `path` under `root`.
  CAppRegKey(LPCSTR path, BOOL create, HKEY root) : CRegKeyBase(path, create, root) {}
};
