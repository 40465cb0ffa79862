// The local request socket of the running program.
#pragma once

#include "app/shell/shellservices.h"
