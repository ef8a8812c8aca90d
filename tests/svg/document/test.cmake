# The SVG XML reading tests compare every corpus document with expat's reading.
pkg_check_modules(QB_TEST_EXPAT REQUIRED IMPORTED_TARGET expat)
target_link_libraries(${QB_TEST_TARGET} PRIVATE PkgConfig::QB_TEST_EXPAT)
