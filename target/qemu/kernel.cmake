# The QEMU test kernel: a multiboot ELF that copies linkinit.bin to another
# address and calls it once. Same freestanding flags as the module, but
# linked at a fixed address.
enable_language(ASM)

set(LINKINIT_KERNEL_FLAGS ${LINKINIT_TARGET_FLAGS})
list(REMOVE_ITEM LINKINIT_KERNEL_FLAGS -fPIE -fvisibility=hidden -fstack-usage -mregparm=3)
list(APPEND LINKINIT_KERNEL_FLAGS -fno-pie)

add_library(linkinit_qemu_kernel_objects OBJECT ${CMAKE_SOURCE_DIR}/target/qemu/boot.S
                                                ${CMAKE_SOURCE_DIR}/target/qemu/kernel.cpp)
target_include_directories(linkinit_qemu_kernel_objects PRIVATE ${CMAKE_SOURCE_DIR}/src
                                                                ${CMAKE_SOURCE_DIR})
target_compile_options(linkinit_qemu_kernel_objects PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:${LINKINIT_KERNEL_FLAGS} ${LINKINIT_WARNINGS}>
  $<$<COMPILE_LANGUAGE:ASM>:-m32>)

set(LINKINIT_KERNEL_ELF ${CMAKE_BINARY_DIR}/linkinit-qemu-kernel.elf)
set(LINKINIT_KERNEL_SCRIPT ${CMAKE_SOURCE_DIR}/target/qemu/kernel.ld)
add_custom_command(
  OUTPUT ${LINKINIT_KERNEL_ELF}
  COMMAND ${LINKINIT_LD} -m elf_i386 -static -nostdlib --no-undefined --build-id=none
          -T ${LINKINIT_KERNEL_SCRIPT} -o ${LINKINIT_KERNEL_ELF}
          $<TARGET_OBJECTS:linkinit_qemu_kernel_objects>
  DEPENDS linkinit_qemu_kernel_objects $<TARGET_OBJECTS:linkinit_qemu_kernel_objects>
          ${LINKINIT_KERNEL_SCRIPT}
  COMMAND_EXPAND_LISTS
  COMMENT "Linking the QEMU test kernel")
add_custom_target(linkinit_qemu_kernel ALL DEPENDS ${LINKINIT_KERNEL_ELF})

# The same kernel, but the call goes through the C header's LinkInitEntryFn
# from code built with -mregparm=3 (target/check-caller-abi.sh runs it).
add_library(linkinit_qemu_regparm_caller OBJECT ${CMAKE_SOURCE_DIR}/target/qemu/header_caller.c)
target_include_directories(linkinit_qemu_regparm_caller PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_compile_options(linkinit_qemu_regparm_caller PRIVATE
  -std=c99 -Wpedantic -m32 -march=i686 -ffreestanding -fno-pie -O2 -mregparm=3
  -fno-asynchronous-unwind-tables -mgeneral-regs-only -mpreferred-stack-boundary=2
  ${LINKINIT_WARNINGS})
add_library(linkinit_qemu_regparm_boot OBJECT ${CMAKE_SOURCE_DIR}/target/qemu/boot.S)
target_compile_options(linkinit_qemu_regparm_boot PRIVATE -m32)
target_compile_definitions(linkinit_qemu_regparm_boot PRIVATE LINKINIT_CALL_THROUGH_HEADER)

set(LINKINIT_REGPARM_KERNEL_ELF ${CMAKE_BINARY_DIR}/linkinit-qemu-kernel-regparm.elf)
set(LINKINIT_REGPARM_KERNEL_OBJECTS
  $<TARGET_OBJECTS:linkinit_qemu_regparm_boot> $<FILTER:$<TARGET_OBJECTS:linkinit_qemu_kernel_objects>,EXCLUDE,boot\\.S>
  $<TARGET_OBJECTS:linkinit_qemu_regparm_caller>)
add_custom_command(
  OUTPUT ${LINKINIT_REGPARM_KERNEL_ELF}
  COMMAND ${LINKINIT_LD} -m elf_i386 -static -nostdlib --no-undefined --build-id=none
          -T ${LINKINIT_KERNEL_SCRIPT} -o ${LINKINIT_REGPARM_KERNEL_ELF} ${LINKINIT_REGPARM_KERNEL_OBJECTS}
  DEPENDS linkinit_qemu_kernel_objects linkinit_qemu_regparm_boot linkinit_qemu_regparm_caller
          ${LINKINIT_REGPARM_KERNEL_OBJECTS} ${LINKINIT_KERNEL_SCRIPT}
  COMMAND_EXPAND_LISTS
  COMMENT "Linking the QEMU test kernel that calls through the C header")
add_custom_target(linkinit_qemu_regparm_kernel ALL DEPENDS ${LINKINIT_REGPARM_KERNEL_ELF})
