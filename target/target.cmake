# Target build: the module as a flat, position-independent 32-bit binary
# whose first byte is LinkInitEntry.
find_program(LINKINIT_LD ld REQUIRED)
find_program(LINKINIT_OBJCOPY objcopy REQUIRED)
find_program(LINKINIT_SIZE size REQUIRED)
find_program(LINKINIT_NM nm REQUIRED)
find_program(LINKINIT_OBJDUMP objdump REQUIRED)
find_program(LINKINIT_CXXFILT c++filt REQUIRED)
find_program(LINKINIT_PYTHON python3 REQUIRED)

set(LINKINIT_TARGET_FLAGS
  -m32 -march=i686 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-unwind-tables -fno-stack-protector -fno-threadsafe-statics -fPIE -fvisibility=hidden
  -fno-jump-tables -mgeneral-regs-only -Oz -ffunction-sections -fdata-sections -fstack-usage
  -fcallgraph-info=su -fno-tree-loop-distribute-patterns
  # The caller's stack is small: 4-byte alignment (no SSE anywhere), no frame
  # pointer, each call's arguments popped right after it, and the first three
  # arguments of the module's own functions in registers (the entry stays
  # cdecl: see LINKINIT_ENTRY_ABI).
  -mpreferred-stack-boundary=2 -fomit-frame-pointer -fno-defer-pop -mregparm=3
  # A one-word struct (a PciFunction) comes back in EAX, not through a
  # hidden pointer to the caller's stack. No function of the header returns
  # a struct, so the entry's convention is untouched.
  -freg-struct-return
  # Tables and records keep the alignment their types need, not the 32
  # bytes the compiler gives larger arrays for vector loads the image never
  # does (-mgeneral-regs-only).
  -malign-data=abi
  # Loops here visit at most two ports: a constant hoisted out of one stays
  # in a register or a stack slot across the body, which costs more bytes
  # than it saves, and a loop written out once per port costs more than the
  # loop. Small switches stay compares instead of tables reached
  # through the offset table's base. Forward propagation and variable
  # coalescing off: measured smaller on this code (the report shows it).
  -fno-move-loop-invariants -fno-tree-loop-im -fno-tree-switch-conversion -fno-tree-forwprop
  -fno-tree-coalesce-vars --param=max-completely-peel-times=0
  # Also measured smaller here: no partial inlining (a split-off tail is a
  # second call), and no copy propagation across the accesses.
  -fno-partial-inlining -fno-tree-copy-prop
  # No aggregate argument is split into its fields: measured smaller.
  --param=ipa-sra-max-replacements=0
  # Branches stay branches: no conditional move or set in place of a short
  # branch, and identical tails left to the final cross-jumping instead of
  # merged early. Measured smaller here, as is a shorter
  # common-subexpression path, and with the minor costly rewrites of the
  # final passes off.
  -fno-if-conversion -fno-tree-tail-merge --param=max-cse-path-length=2
  -fno-expensive-optimizations
  # The register allocator works loop by loop rather than on the whole
  # function at once: measured smaller here.
  -fira-region=all
  # Calls in tail position stay calls: a jump needs the caller's frame torn
  # down at each such site, where calls share one epilogue. Measured
  # smaller here.
  -fno-optimize-sibling-calls
  # A function with arguments past the three registers pops them itself
  # (one `ret $n` instead of a stack adjust after every call); the entry
  # keeps cdecl by its LINKINIT_ENTRY_ABI attribute.
  -mrtd)

set(LINKINIT_LINK_ADDRESS 0 CACHE STRING "address the image is linked at (it runs at any)")
set(LINKINIT_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/target/linker.ld)

add_library(linkinit_objects OBJECT ${LINKINIT_MODULE_SOURCES})
target_include_directories(linkinit_objects PRIVATE ${CMAKE_SOURCE_DIR}/src
                                                   ${CMAKE_SOURCE_DIR}/src/platform/baremetal)
# The module alone (not the QEMU kernel) is optimised as one program at link
# time; the link's single partition writes the stack figures of the code
# the image really holds under lto/.
set(LINKINIT_MODULE_FLAGS -include ${CMAKE_SOURCE_DIR}/target/hidden_visibility.h -flto
                          -flto-partition=one)
target_compile_options(linkinit_objects PRIVATE ${LINKINIT_TARGET_FLAGS} ${LINKINIT_WARNINGS}
                                                ${LINKINIT_MODULE_FLAGS})
# DWARF for a board debugger, with paths from the source root; debug sections
# are not loaded, so the flat binary is the same with or without them. The
# link-time compile writes the DWARF, so the link takes the same flags.
set(LINKINIT_DEBUG_FLAGS -g -fdebug-prefix-map=${CMAKE_SOURCE_DIR}/=
                         -fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
target_compile_options(linkinit_objects PRIVATE ${LINKINIT_DEBUG_FLAGS})

set(LINKINIT_ELF ${CMAKE_BINARY_DIR}/linkinit.elf)
set(LINKINIT_BIN ${CMAKE_BINARY_DIR}/linkinit.bin)
set(LINKINIT_MAP ${CMAKE_BINARY_DIR}/linkinit.map)
set(LINKINIT_LTO_DIR ${CMAKE_BINARY_DIR}/lto)
set(LINKINIT_REPORT ${CMAKE_BINARY_DIR}/linkinit-report.txt)

# --no-undefined and a static link: any symbol left undefined (a memset the
# compiler emitted, a libgcc helper) fails the link. The link compiles the
# whole module (link-time optimisation), so it goes through the compiler.
function(linkinit_link elf map address dumpdir)
  add_custom_command(
    OUTPUT ${elf} ${map}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dumpdir}
    COMMAND ${CMAKE_CXX_COMPILER} ${LINKINIT_TARGET_FLAGS} -Wall -Wextra -Werror
            ${LINKINIT_MODULE_FLAGS} ${LINKINIT_DEBUG_FLAGS} -dumpdir ${dumpdir}/ -nostdlib -static
            -Wl,-m,elf_i386,--no-undefined,--gc-sections,--no-warn-rwx-segments,--build-id=none
            -Wl,--defsym=LINKINIT_LINK_ADDRESS=${address} -T ${LINKINIT_LINKER_SCRIPT}
            -Wl,-Map=${map} -o ${elf} $<TARGET_OBJECTS:linkinit_objects>
    DEPENDS linkinit_objects $<TARGET_OBJECTS:linkinit_objects> ${LINKINIT_LINKER_SCRIPT}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking ${elf}")
endfunction()
linkinit_link(${LINKINIT_ELF} ${LINKINIT_MAP} ${LINKINIT_LINK_ADDRESS} ${LINKINIT_LTO_DIR})

add_custom_command(
  OUTPUT ${LINKINIT_BIN}
  COMMAND ${LINKINIT_OBJCOPY} -O binary ${LINKINIT_ELF} ${LINKINIT_BIN}
  DEPENDS ${LINKINIT_ELF}
  COMMENT "Making the flat binary linkinit.bin")

# The same link at another address, for target/check-image.sh: a position
# independent image has the same bytes there.
set(LINKINIT_MOVED ${CMAKE_BINARY_DIR}/moved)
linkinit_link(${LINKINIT_MOVED}/linkinit.elf ${LINKINIT_MOVED}/linkinit.map 0x00345000
              ${LINKINIT_MOVED}/lto)
add_custom_command(
  OUTPUT ${LINKINIT_MOVED}/linkinit.bin
  COMMAND ${LINKINIT_OBJCOPY} -O binary ${LINKINIT_MOVED}/linkinit.elf ${LINKINIT_MOVED}/linkinit.bin
  DEPENDS ${LINKINIT_MOVED}/linkinit.elf
  COMMENT "Making the flat binary linked at 0x345000")
add_custom_target(linkinit_moved_image ALL DEPENDS ${LINKINIT_MOVED}/linkinit.bin)

add_custom_target(linkinit_image ALL DEPENDS ${LINKINIT_BIN})

# Sizes, frames and the deepest call chain, printed by every target build.
add_custom_target(linkinit_report ALL
  COMMAND ${LINKINIT_PYTHON} ${CMAKE_SOURCE_DIR}/target/image_report.py --elf ${LINKINIT_ELF}
          --bin ${LINKINIT_BIN} --map ${LINKINIT_MAP}
          --objects ${CMAKE_BINARY_DIR}/CMakeFiles/linkinit_objects.dir --objects ${LINKINIT_LTO_DIR}
          --nm ${LINKINIT_NM} --objdump ${LINKINIT_OBJDUMP} --size ${LINKINIT_SIZE}
          --cxxfilt ${LINKINIT_CXXFILT} --source-root ${CMAKE_SOURCE_DIR}
          --out ${LINKINIT_REPORT}
  DEPENDS linkinit_image
  COMMENT "Size and stack report"
  VERBATIM)

install(FILES ${LINKINIT_BIN} ${LINKINIT_ELF} ${LINKINIT_MAP} ${LINKINIT_REPORT} ${LINKINIT_VERSION_FILE}
        DESTINATION lib/linkinit)
install(FILES ${CMAKE_SOURCE_DIR}/include/linkinit/linkinit.h DESTINATION include/linkinit)
include(${CMAKE_SOURCE_DIR}/target/qemu/kernel.cmake)
