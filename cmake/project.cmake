include(GoogleTest)

# kn_library(NAME DEPS...): a static library of every .cpp in the current folder. It exports the source root
# only, so every include names its layer ("platform/os/os.h"); ARCHITECTURE.md says which it may name.
function(kn_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(srcs)
    add_library(${name} STATIC ${srcs} ${hdrs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# The longest one test may run; a sanitized build runs several times slower and sets more.
set(KN_TEST_TIMEOUT 300 CACHE STRING "Seconds one test may run")

# kn_test(NAME DEPS...): one GoogleTest binary of every .cpp in the current folder, run by CTest.
function(kn_test name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE test_support ${ARGN} GTest::gtest)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT ${KN_TEST_TIMEOUT}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KN_SOURCE_DIR=${CMAKE_SOURCE_DIR};KN_BUILD_DIR=${CMAKE_BINARY_DIR}"
               TIMEOUT ${KN_TEST_TIMEOUT})
endfunction()

# kn_version_block(TARGET INTERNAL_NAME DESCRIPTION): adds to TARGET a generated source holding its version
# block (the ELF section ".kn_version") with the project's version.
function(kn_version_block target internal_name description)
  set(KN_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  if(PROJECT_VERSION_TWEAK)
    set(KN_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")
  endif()
  set(KN_PRODUCT_VERSION "${KN_FILE_VERSION}")
  set(KN_INTERNAL_NAME "${internal_name}")
  set(KN_DESCRIPTION "${description}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/version_block.cpp.in" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()
