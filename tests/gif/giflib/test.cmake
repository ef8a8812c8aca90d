# The cross-checks decode and encode with giflib, linked into this test program only.
target_link_libraries(${QB_TEST_TARGET} PRIVATE gif)
