# Regenerating a line's appearance with two closed endings against formatting
# the same numbers with snprintf and building the ending paths alone.
vl_bench(line_appearance ${CMAKE_CURRENT_SOURCE_DIR}/line_appearance_bench.cpp DEPS module_LineArrow)
