# The path and paint-server tests build outlines and record paints through
# the recording canvas of the render tests.
target_sources(${QB_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/render/RecordingCanvas.cpp)
