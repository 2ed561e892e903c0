# The filter's frame road, IEncodeFilter, engine choice, output geometry and configuration, and
# the private codec graph of the GPU vendor engines.
target_sources(kv_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterRoad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterVendor.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/engines/graph.cmake)
