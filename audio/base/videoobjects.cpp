#include "audio/base/videoobjects.h"
