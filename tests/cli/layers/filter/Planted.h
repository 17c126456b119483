#pragma once
// A filter header that reaches up into the program stage: the check must name it.
#include "filter/Below.h"
#include "program/Options.h"
