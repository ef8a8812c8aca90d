# The tool's tests run the built qbgfx as a process.
add_dependencies(${QB_TEST_TARGET} qbgfx)
target_compile_definitions(${QB_TEST_TARGET} PRIVATE QBGFX_PATH="$<TARGET_FILE:qbgfx>")
target_link_libraries(${QB_TEST_TARGET} PRIVATE qbgfxcommands)
