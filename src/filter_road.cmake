# The filter's frame road, IEncodeFilter, engine choice, output geometry and configuration.
target_sources(kv_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterRoad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterConfig.cpp)
# Until the private codec graph's members are built, the members above call placeholders.
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterGraph.cpp)
  target_sources(kv_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/EncodeFilterGraphPending.cpp)
endif()
