/* A C caller of the map's add behaviour. C lets any int stand in an enum
 * argument or result, so values outside the named behaviours pass through
 * here as plain ints; a C++ test holding them in the enum type would itself
 * be undefined. */
#include "tarvelon.h"

int c_caller_set_add_behavior(TarvMap* map, int behavior) {
  return tarv_set_add_behavior(map, behavior);
}
