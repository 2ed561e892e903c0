# The private codec graph of the GPU vendor engines: its source and renderer, the graph
# functions, the vendor filters' configuration blocks and stored records. Part of the filter
# core, whose frame road and input description they share.
target_sources(kv_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PushSourceVideo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenderSourceVideo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodecGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VendorConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VendorRecords.cpp)
