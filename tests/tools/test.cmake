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

# SVG pictures recorded as dual EMF+ by `qbgfx convert IN.svg OUT.emf` and
# played back by qbgfx itself, by LibreOffice from the EMF+ records and by
# LibreOffice from the GDI fallback records, each compared with qbgfx's
# rendering of the SVG (tests/tools/svg-emf-roundtrip-notes.md lists the
# files allowed more). Skipped, with the reason, without the corpus, Debian's
# Pillow or (for the LibreOffice ones) soffice on PATH.
foreach(peer qbgfx libreoffice libreoffice-gdi)
  if(peer STREQUAL "qbgfx")
    set(peer_args "")
  else()
    set(peer_args "--peer ${peer}")
  endif()
  add_test(NAME QbgfxSvgToEmf.PlaysBackLikeTheSvg.${peer}
    COMMAND sh -c "test -x /usr/bin/python3 || { echo 'skipped: no /usr/bin/python3'; exit 77; }; exec /usr/bin/python3 -W ignore \"$0\" \"$1\" \"$2\" \"$3\" \"$4\" $5"
            ${CMAKE_SOURCE_DIR}/tests/tools/svg_emf_roundtrip.py $<TARGET_FILE:qbgfx> ${QB_CORPUS_DIR}
            ${CMAKE_SOURCE_DIR}/tests/tools/svg-emf-roundtrip-notes.md ${CMAKE_BINARY_DIR}/scratch/svg-emf-${peer}
            "${peer_args}")
  set_tests_properties(QbgfxSvgToEmf.PlaysBackLikeTheSvg.${peer} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endforeach()
