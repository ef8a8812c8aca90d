# The tool's tests run the built qbgfx as a process.
add_dependencies(${QB_TEST_TARGET} qbgfx)
target_compile_definitions(${QB_TEST_TARGET} PRIVATE QBGFX_PATH="$<TARGET_FILE:qbgfx>")
target_link_libraries(${QB_TEST_TARGET} PRIVATE qbgfxcommands)

# The installed library serves a user's program, through CMake and pkg-config.
add_test(NAME InstalledTree.BuildsAProgramWithFindPackageAndPkgConfig
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/install/check.sh ${CMAKE_BINARY_DIR}
          ${CMAKE_BINARY_DIR}/install-check)
set_tests_properties(InstalledTree.BuildsAProgramWithFindPackageAndPkgConfig PROPERTIES TIMEOUT 600)
