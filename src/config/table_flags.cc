/*
 * Holds two masks of TABLE_* bits, both empty at start.
 */
#include "config/table_flags.h"

namespace kestov {

unsigned tables_loaded = 0;
unsigned tables_changed = 0;

}  // namespace kestov
