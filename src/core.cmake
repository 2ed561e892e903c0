# Logging and aligned allocation: used by every subsystem of the module.
add_library(kv_base STATIC ${CMAKE_CURRENT_LIST_DIR}/KVLog.cpp ${CMAKE_CURRENT_LIST_DIR}/AlignedAlloc.cpp)
target_include_directories(kv_base PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include
                                          ${PROJECT_SOURCE_DIR}/platform)
target_link_libraries(kv_base PUBLIC kv_platform)

# The module: the COM server with the filter and its property page.
kv_module(KVVEncoderPro ${CMAKE_CURRENT_LIST_DIR}/ModuleEntry.cpp ${CMAKE_CURRENT_LIST_DIR}/Templates.cpp)
set_target_properties(KVVEncoderPro PROPERTIES SUFFIX ".ax")
target_link_libraries(KVVEncoderPro PRIVATE kv_core kv_ui_page kv_dshow_module kv_dshow kv_base kv_colorconv)
include(${CMAKE_CURRENT_LIST_DIR}/ui/page.cmake)
# The status block format: written by the filter's status reporter, read by the performance monitor.
add_library(kv_status_block STATIC ${CMAKE_CURRENT_LIST_DIR}/ui/StatusBlock.cpp)
target_include_directories(kv_status_block PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/platform)
target_link_libraries(kv_status_block PUBLIC kv_platform)
