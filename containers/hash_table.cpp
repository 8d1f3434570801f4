#include "containers/hash_table.h"
