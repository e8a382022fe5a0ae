# Prints the flat binary's size and the ELF's section sizes after each link.
file(SIZE ${BIN} bin_size)
execute_process(COMMAND ${SIZE} -A ${ELF} OUTPUT_VARIABLE sections)
message(STATUS "linkinit.bin: ${bin_size} bytes\n${sections}")
