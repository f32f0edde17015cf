// The allocator behind the map's memory (copies of names and values, nodes,
// maps, map texts). It is plain malloc, with one switch that lets a test make
// a chosen allocation fail so that out-of-memory paths can be exercised.
#ifndef TARV_ALLOC_HOOK_H
#define TARV_ALLOC_HOOK_H

#include <cstddef>

// malloc(size), unless an armed failure is due: then NULL.
void* tarv_malloc(size_t size);

// Arms the switch: the nth tarv_malloc call from now (1 = the next one) returns
// NULL, once; the calls before and after it allocate normally. 0 disarms it.
void tarv_fail_nth_allocation(long n);

#endif
