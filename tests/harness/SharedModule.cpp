// The real module as a shared object for dlopen: the whole host library is linked in, so
// the two entry points (visible by default) and everything behind them are there.
#include "ModuleEntry.h"
