# Logging and aligned allocation: used by every subsystem of the module.
add_library(kv_base STATIC ${CMAKE_CURRENT_LIST_DIR}/KVLog.cpp ${CMAKE_CURRENT_LIST_DIR}/AlignedAlloc.cpp)
target_include_directories(kv_base PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include
                                          ${PROJECT_SOURCE_DIR}/platform)
target_link_libraries(kv_base PUBLIC kv_platform)
