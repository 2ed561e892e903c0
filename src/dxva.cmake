# The loader of the DXVA fast-copy library, embedded in the filter module.
include_guard(GLOBAL)
add_library(kv_dxva STATIC ${CMAKE_CURRENT_LIST_DIR}/DxvaCheckLibrary.cpp)
target_include_directories(kv_dxva PUBLIC ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/src
                                          ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(kv_dxva PUBLIC kv_platform kv_d3d9)
