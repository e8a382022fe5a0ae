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
  # clang 14's debug value tracking by instruction crashes the ThinLTO link
  # on some shapes of the model's code; the tracking before it does not.
  add_link_options(-fsanitize=address,undefined
                   -Wl,-plugin-opt=-experimental-debug-variable-locations=false)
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

# The module a second time, on the floor backend of tool/module_floor/ that
# only hands back a traced call's values (`linkinit bench` times it). Its
# namespace and entry are renamed so that both builds link into one tool.
add_library(linkinit_module_floor STATIC ${LINKINIT_MODULE_SOURCES}
                                         ${CMAKE_SOURCE_DIR}/tool/module_floor/module_floor.cpp)
target_include_directories(linkinit_module_floor PRIVATE ${CMAKE_SOURCE_DIR}/src
                                                         ${CMAKE_SOURCE_DIR}/tool/module_floor)
target_compile_definitions(linkinit_module_floor PRIVATE linkinit=linkinit_floor
                                                         LinkInitEntry=LinkInitFloorEntry)
target_compile_options(linkinit_module_floor PRIVATE ${LINKINIT_WARNINGS})

file(GLOB LINKINIT_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tool/*.cpp)
add_executable(linkinit ${LINKINIT_TOOL_SOURCES})
# `linkinit --version`: the project's version and the commit it was built from.
target_link_libraries(linkinit PRIVATE linkinit_model linkinit_module_floor linkinit_version
                                       CLI11::CLI11)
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
