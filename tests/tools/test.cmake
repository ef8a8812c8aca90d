target_link_libraries(${QB_TEST_TARGET} PRIVATE qbgfxcommands)
