# The SVG XML reading tests compare every corpus document with expat's reading.
pkg_check_modules(QB_TEST_EXPAT REQUIRED IMPORTED_TARGET expat)
target_link_libraries(${QB_TEST_TARGET} PRIVATE PkgConfig::QB_TEST_EXPAT)
# The painting tests record canvas calls through the render tests' recording canvas.
target_sources(${QB_TEST_TARGET} PRIVATE "${CMAKE_SOURCE_DIR}/tests/render/RecordingCanvas.cpp")
