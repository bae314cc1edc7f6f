#include "PlatformFakes.h"
