#include "containers/hash_table_enum.h"
