# kn_embed_text(TARGET FILE SYMBOL [SECTION NAME]): adds to TARGET a generated source defining
# `const char* SYMBOL()` that returns the text of FILE, or with SECTION the part of it from the line
# "-- ==== NAME: begin" to the line "-- ==== NAME: end"; made again when the file changes.
function(kn_embed_text target file symbol)
  cmake_parse_arguments(arg "" "SECTION" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(READ "${file}" text)
  if(arg_SECTION)
    string(REGEX MATCH "-- ==== ${arg_SECTION}: begin.*-- ==== ${arg_SECTION}: end" text "${text}")
    if(NOT text)
      message(FATAL_ERROR "${file} has no section ${arg_SECTION}")
    endif()
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${symbol}_text.cpp")
  file(CONFIGURE OUTPUT "${out}"
       CONTENT "// Generated from ${file}.\nconst char* ${symbol}() { return R\"kn_text(@text@)kn_text\"; }\n" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()
