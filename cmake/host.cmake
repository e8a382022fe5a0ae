# Host build: the module against the modelled platform, the tool, the tests.
find_package(GTest REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(CLI11 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
include(CTest)

option(LINKINIT_SANITIZE "build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(LINKINIT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# The fuzz build (clang): the module and the model with coverage for libFuzzer.
option(LINKINIT_FUZZ "build the fuzz target (clang)" OFF)
if(LINKINIT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every access of the module is a call into the host backend; link-time
# optimisation lets those calls inline into the module's access paths
# (`linkinit bench` shows the difference). Not under the sanitizers.
include(CheckIPOSupported)
check_ipo_supported(RESULT LINKINIT_IPO LANGUAGES CXX)
if(LINKINIT_IPO AND NOT LINKINIT_SANITIZE)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO ON)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
endif()

# The module and the modelled platform behind its host backend, in one
# library: the backend and the module call each other.
file(GLOB LINKINIT_MODEL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/model/*.cpp)
add_library(linkinit_model STATIC ${LINKINIT_MODULE_SOURCES} ${LINKINIT_MODEL_SOURCES})
target_include_directories(linkinit_model PUBLIC ${CMAKE_SOURCE_DIR}/src
                                                 ${CMAKE_SOURCE_DIR}/src/platform/host
                                                 ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(linkinit_model PUBLIC nlohmann_json::nlohmann_json fmt::fmt
                                            tomlplusplus::tomlplusplus)
target_compile_options(linkinit_model PRIVATE ${LINKINIT_WARNINGS})

# `linkinit --version`: the project's version and the commit it was configured from.
find_package(Git QUIET)
set(LINKINIT_GIT_HASH unknown)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE git_hash
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
  if(git_status EQUAL 0 AND git_hash)
    set(LINKINIT_GIT_HASH ${git_hash})
  endif()
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/tool/main.cpp PROPERTIES COMPILE_DEFINITIONS
  "LINKINIT_VERSION=\"${PROJECT_VERSION}\";LINKINIT_GIT_HASH=\"${LINKINIT_GIT_HASH}\"")

file(GLOB LINKINIT_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tool/*.cpp)
add_executable(linkinit ${LINKINIT_TOOL_SOURCES})
target_link_libraries(linkinit PRIVATE linkinit_model CLI11::CLI11)
target_compile_options(linkinit PRIVATE ${LINKINIT_WARNINGS})

file(GLOB LINKINIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp ${CMAKE_SOURCE_DIR}/tests/*.c)
add_executable(linkinit_tests ${LINKINIT_TEST_SOURCES})
target_link_libraries(linkinit_tests PRIVATE linkinit_model GTest::gtest GTest::gmock GTest::gtest_main)
target_include_directories(linkinit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(linkinit_tests PRIVATE ${LINKINIT_WARNINGS})
target_compile_definitions(linkinit_tests PRIVATE
  LINKINIT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LINKINIT_TOOL_PATH="$<TARGET_FILE:linkinit>")
add_dependencies(linkinit_tests linkinit)
include(GoogleTest)
gtest_discover_tests(linkinit_tests DISCOVERY_TIMEOUT 60)

if(LINKINIT_FUZZ)
  add_subdirectory(tests/fuzz)
endif()
