#include "shapes/zone.h"
