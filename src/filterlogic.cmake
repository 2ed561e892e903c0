# Engine choice, output geometry and the parameter dump: the self-contained logic that the
# filter's members call.
include_guard(GLOBAL)
add_library(kv_filterlogic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EngineChoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParamDump.cpp)
target_include_directories(kv_filterlogic PUBLIC ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/src
                                                 ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(kv_filterlogic PUBLIC kv_base kv_platform)
