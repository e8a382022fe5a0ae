/* The QEMU test kernel: a multiboot ELF at 1 MiB. The multiboot header
   comes first so that it lies in the file's first 8 KiB. */
ENTRY(_start)

SECTIONS
{
  . = 0x00100000;
  .text : {
    KEEP(*(.multiboot))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : {
    *(.bss .bss.*)
    *(COMMON)
  }
  . = ALIGN(4096);
  kernel_end = .;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
