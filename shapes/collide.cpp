#include "shapes/ipoly.h"
