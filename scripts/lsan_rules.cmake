# The leak rules of lsan.supp, compiled into every target made after this file is included, as
# the suppressions the leak checker asks each program for (__lsan_default_suppressions).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp kv_lsan_lines)
set(kv_lsan_text "")
foreach(line IN LISTS kv_lsan_lines)
  string(REPLACE "\\" "\\\\" line "${line}")
  string(REPLACE "\"" "\\\"" line "${line}")
  string(APPEND kv_lsan_text "    \"${line}\\n\"\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/lsan_rules.c
     "/* Made from scripts/lsan.supp by scripts/lsan_rules.cmake. */\n"
     "const char* __lsan_default_suppressions(void);\n"
     "const char* __lsan_default_suppressions(void) {\n    return \"\"\n${kv_lsan_text}        ;\n}\n")
add_library(kv_lsan_rules OBJECT ${CMAKE_BINARY_DIR}/lsan_rules.c)
link_libraries(kv_lsan_rules)
