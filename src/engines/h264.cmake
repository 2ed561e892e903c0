target_sources(kv_engines PRIVATE ${CMAKE_CURRENT_LIST_DIR}/H264Parser.cpp ${CMAKE_CURRENT_LIST_DIR}/H264VidEncoder.cpp)
