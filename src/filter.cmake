# The filter core: the filter object, its three pins and the members of its other parts, as a
# static library linked into the module.
include_guard(GLOBAL)
add_library(kv_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncoderInputPin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncoderOutputPin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SubPicInputPin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/FilterStatus.cpp)
target_include_directories(kv_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include
                                          ${PROJECT_SOURCE_DIR}/platform)
target_link_libraries(kv_core PUBLIC kv_base kv_colorconv kv_imaging kv_engines kv_filterlogic kv_dxva kv_d3d9
                                     kv_dshow kv_status_block)
