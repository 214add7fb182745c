# kn_embed_text(TARGET FILE SYMBOL): adds to TARGET a generated source defining
# `const char* SYMBOL()` that returns the text of FILE (re-generated when the file changes).
function(kn_embed_text target file symbol)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${symbol}_text.cpp")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(READ "${file}" KN_TEXT)
  file(WRITE "${out}.tmp" "// Generated from ${file}.\nconst char* ${symbol}() { return R\"kn_text(${KN_TEXT})kn_text\"; }\n")
  file(COPY_FILE "${out}.tmp" "${out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${out}.tmp")
  target_sources(${target} PRIVATE "${out}")
endfunction()
