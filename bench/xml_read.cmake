# Peers of the XML reading benchmark: expat and libxml2.
pkg_check_modules(QB_BENCH_XML REQUIRED IMPORTED_TARGET expat libxml-2.0)
target_link_libraries(bench_xml_read PRIVATE PkgConfig::QB_BENCH_XML)
