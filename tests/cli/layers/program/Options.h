#pragma once
// The program stage may include every stage below it.
#include "filter/Planted.h"
