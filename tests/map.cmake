# The map test reaches the add behaviour through a C caller as well.
target_sources(test_map PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/map_c_caller.c)
