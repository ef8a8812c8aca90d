# The GIF codec benchmark compares with giflib in the same run.
target_link_libraries(bench_gif_codec PRIVATE gif)
