// Every header of the collision library, polyglow::collide: shapes and their operations,
// Collide, the zone grid and Partition, the zone table, and the broad phase.
#pragma once

#include "containers/hash_table.h"
#include "platform/object.h"
#include "shapes/broad_phase.h"
#include "shapes/ipoly.h"
#include "shapes/outline.h"
#include "shapes/version.h"
#include "shapes/zone.h"
