# The GDI+ drawing benchmark runs the same call sequences three ways:
# bench_gdiplus_draw (from bench/gdiplus_draw.cpp) draws them through our flat
# API and again directly with cairo, then starts bench_gdiplus_draw_libgdiplus,
# a separate binary that builds the same call-sequence source against
# libgdiplus (never linked with our library).
# Debian's libgdiplus.pc names no libraries, so the library is looked up in
# the pkg-config libdir.
pkg_check_modules(LIBGDIPLUS libgdiplus)
find_library(LIBGDIPLUS_LIBRARY NAMES gdiplus HINTS ${LIBGDIPLUS_LIBDIR} /usr/lib)
if(LIBGDIPLUS_LIBRARY)
  add_executable(bench_gdiplus_draw_libgdiplus bench/gdiplus_draw_libgdiplus/main.cpp)
  target_compile_definitions(bench_gdiplus_draw_libgdiplus PRIVATE QB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(bench_gdiplus_draw_libgdiplus PRIVATE ${LIBGDIPLUS_LIBRARY} benchmark::benchmark)
  add_dependencies(bench_gdiplus_draw bench_gdiplus_draw_libgdiplus)
  target_compile_definitions(bench_gdiplus_draw PRIVATE
    QB_LIBGDIPLUS_BENCH="$<TARGET_FILE:bench_gdiplus_draw_libgdiplus>")
endif()
