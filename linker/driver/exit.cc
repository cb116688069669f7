// The ways out of the process (filled in with main).
#include "linker/driver/quarn.h"
