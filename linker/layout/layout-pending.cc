// Layout operations whose neighbours are not built yet would end here in an
// internal error; every operation the layout declares is now defined by its
// owner.
#include "linker/layout/layout.h"
