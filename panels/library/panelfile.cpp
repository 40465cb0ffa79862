#include "panels/library/panel.h"
