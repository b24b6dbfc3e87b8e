# Shared build helpers.

# The system's header-only third-party libraries as one interface target.
add_library(tarsel_thirdparty INTERFACE)
target_compile_definitions(tarsel_thirdparty INTERFACE
  RAPIDJSON_HAS_STDSTRING=1 ASIO_STANDALONE=1 ASIO_NO_DEPRECATED=1
  # Each io_context runs on one thread; the fences would only trip g++'s TSan warning.
  ASIO_DISABLE_FENCED_BLOCK=1
  # One allocation scheme in every unit, whatever each includes before asio.hpp.
  ASIO_DISABLE_STD_ALIGNED_ALLOC=1)
target_link_libraries(tarsel_thirdparty INTERFACE fmt::fmt Threads::Threads)

# tarsel_add_tests(<module> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest binary per module, its cases listed at test time so the build never runs it.
function(tarsel_add_tests module)
  if(NOT TARSEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  set(target ${module}_tests)
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  # Properties given to gtest_discover_tests are flattened, which breaks list values (a second
  # label, several environment entries); set them once ctest has listed the cases instead.
  set(labels ${module} ${T_LABELS})
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${props_file}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
    "    LABELS \"${labels}\"\n"
    "    ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;TARSEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

# tarsel_add_bench(<name> [QT_MAIN] SOURCES ... LIBS ...)
# QT_MAIN: the benchmarks draw, so their main holds the QApplication (bench/qt_main.cpp).
function(tarsel_add_bench name)
  if(NOT TARSEL_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "QT_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  if(B_QT_MAIN)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/qt_main.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  else()
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
endfunction()

# Adds each enabled folder of TARSEL_ALL_FOLDERS found below the current source directory; a
# folder of TARSEL_PART_FOLDERS left out is entered with TARSEL_FOLDER_PART_ONLY set, for the part
# that every build needs.
function(tarsel_add_enabled_folders)
  foreach(folder IN LISTS TARSEL_ALL_FOLDERS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      continue()
    endif()
    set(enabled OFF)
    if((TARSEL_QT OR NOT folder IN_LIST TARSEL_QT_FOLDERS) AND
       (TARSEL_MODULES STREQUAL "all" OR folder IN_LIST TARSEL_MODULES))
      set(enabled ON)
    endif()
    if(enabled)
      set(TARSEL_FOLDER_PART_ONLY OFF)
      add_subdirectory(${folder})
    elseif(folder IN_LIST TARSEL_PART_FOLDERS)
      set(TARSEL_FOLDER_PART_ONLY ON)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# Adds every subfolder of the current source directory that has a CMakeLists.txt, in name order
# (one folder per engine, and the engines' benchmark folders).
function(tarsel_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT dirs)
  foreach(dir IN LISTS dirs)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
