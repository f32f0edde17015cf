/* tarv_set_add_behavior. A C caller may store any int as a map's add
 * behaviour (tarv_add treats every value but keep-current and overwrite as
 * no-check), and gets the previous one back exactly as it was stored, also a
 * value outside the named behaviours. C lets the enum type carry such a value
 * through; C++ leaves it undefined, so this function is written in C. */
#include <stddef.h>

#include "tarvelon.h"

TarvAddBehavior tarv_set_add_behavior(TarvMap* map, TarvAddBehavior behavior) {
  TarvAddBehavior previous;
  if (map == NULL) return TARV_AB_NO_CHECK;
  previous = map->add_behavior;
  map->add_behavior = behavior;
  return previous;
}
