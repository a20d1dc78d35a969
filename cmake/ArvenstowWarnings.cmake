# Warnings every target of the project builds with; arv_set_warnings(target) applies them.
function(arv_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough -Wformat=2)
  if(ARV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# arv_library(NAME SOURCES ... DEPS ...): one core library target arv_NAME with src/ as include root.
function(arv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(arv_${name} STATIC ${ARG_SOURCES})
    target_include_directories(arv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(arv_${name} PUBLIC ${ARG_DEPS})
    arv_set_warnings(arv_${name})
  else()
    add_library(arv_${name} INTERFACE)
    target_include_directories(arv_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(arv_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(arv::${name} ALIAS arv_${name})
endfunction()

# arv_test(NAME SOURCES ... DEPS ...): one GoogleTest binary NAME_tests registered with ctest as NAME.
function(arv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} arv_testing GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE ARV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  arv_set_warnings(${name}_tests)
  add_test(NAME ${name} COMMAND ${name}_tests)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endfunction()

# arv_glob_library(NAME DEPS ...): the library of a src/ folder, made of every .cpp in it, so that
# several people can add files to one folder without touching its build file.
function(arv_glob_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  arv_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
endfunction()

# arv_glob_test(NAME DEPS ...): the test binary of a tests/ folder, made of every .cpp in it.
function(arv_glob_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    arv_test(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  endif()
endfunction()
