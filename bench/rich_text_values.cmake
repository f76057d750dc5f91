# Rich values of the allowed grammar at the 1 MiB limit through the three
# ways a value reaches a rich-text field: a script's plain value over a
# hostile rich value (the rich value follows it, the appearance is rebuilt),
# the host's or server's value (stored, read, drawn), and the overlay's
# document (read and laid out at the field's width). Rows: 5,000 and 20,000
# distinct families, 20,000 distinct sizes, 1 MiB of allowed elements.
# Aim: every row under 1 s.
if(TARGET module_JavaScript)
  vl_bench(rich_text_values ${CMAKE_CURRENT_SOURCE_DIR}/rich_text_values_bench.cpp DEPS module_JavaScript)
  target_compile_options(bench_rich_text_values PRIVATE -fno-sanitize=vptr)
endif()
