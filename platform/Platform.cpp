// Our stand-ins for the operating system's services.
#include "image/common.h"
