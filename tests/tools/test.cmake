# The tool's tests run the built qbgfx as a process.
add_dependencies(${QB_TEST_TARGET} qbgfx)
target_compile_definitions(${QB_TEST_TARGET} PRIVATE QBGFX_PATH="$<TARGET_FILE:qbgfx>")
target_link_libraries(${QB_TEST_TARGET} PRIVATE qbgfxcommands)

# The installed library serves a user's program, through CMake and pkg-config.
add_test(NAME InstalledTree.BuildsAProgramWithFindPackageAndPkgConfig
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/install/check.sh ${CMAKE_BINARY_DIR}
          ${CMAKE_BINARY_DIR}/install-check)
set_tests_properties(InstalledTree.BuildsAProgramWithFindPackageAndPkgConfig PROPERTIES TIMEOUT 600)

# The raster corpus end to end: every decodable PNG, BMP, JPEG, ICO and GIF
# file of the corpus through `qbgfx render`, compared with Pillow (and the
# BMP suite's renderings). Skipped, with the reason, without the corpus or
# Debian's Pillow.
add_test(NAME QbgfxRasterCorpus.RendersMatchAnIndependentDecoder
  COMMAND sh -c "test -x /usr/bin/python3 || { echo 'skipped: no /usr/bin/python3'; exit 77; }; exec /usr/bin/python3 -W ignore \"$0\" \"$1\" \"$2\""
          ${CMAKE_SOURCE_DIR}/tests/tools/raster_corpus.py $<TARGET_FILE:qbgfx> ${QB_CORPUS_DIR})
set_tests_properties(QbgfxRasterCorpus.RendersMatchAnIndependentDecoder PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
