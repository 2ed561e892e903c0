# The property page and the codec settings dialogs with their resources, linked into the module
# (and into the tests that drive them).
add_library(kv_ui_page STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EncodeProperty.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodecDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MpegGop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/H264Dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mpeg1Dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mpeg2Dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mpeg4Dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WMVDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MJPEGDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/H263Dialog.cpp)
target_link_libraries(kv_ui_page PUBLIC kv_base kv_dshow kv_ui)
