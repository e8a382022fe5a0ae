# Freestanding 32-bit x86: the host's 64-bit compiler with -m32 and
# `ld -m elf_i386`; no multilib packages, no libraries.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(LINKINIT_TARGET_BUILD ON)
