// The track view's panes the frame makes by their classes.
#pragma once

#include "views/trackview/mainsdataview.h"
#include "views/trackview/headerview.h"
#include "views/trackview/mainsview.h"




