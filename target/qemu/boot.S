/* Multiboot entry of the test kernel, the bodies of its handler tasks, the
   exception stubs and the call of the module through its first byte. */

        .section .note.GNU-stack, "", @progbits

        .set MB_MAGIC, 0x1BADB002
        .set MB_FLAGS, 0x00000003  /* modules page aligned, memory fields */

        .section .multiboot, "a"
        .align 4
        .long MB_MAGIC, MB_FLAGS, -(MB_MAGIC + MB_FLAGS)

        .bss
        .align 16
kernel_stack:
        .skip 32768
kernel_stack_top:

        .text
        .globl _start
_start:
        cli
        mov $kernel_stack_top, %esp
        cld
        push %ebx                  /* multiboot information */
        push %eax                  /* loader magic */
        call KernelMain
1:      hlt
        jmp 1b

/* The timer, page fault and debug handlers run as tasks of their own, so
   that nothing is pushed on the module's stack while it runs. A task starts
   at its entry; after its iret it resumes at the jmp behind it. */
        .globl TimerTaskEntry
TimerTaskEntry:
        call TimerTick
        iret
        jmp TimerTaskEntry

        .globl PageFaultTaskEntry
PageFaultTaskEntry:
        call PageFault             /* the error code on top is its argument */
        add $4, %esp
        iret
        jmp PageFaultTaskEntry

        .globl DebugTaskEntry
DebugTaskEntry:
        call DebugTrap
        iret
        jmp DebugTaskEntry

/* Every other exception: vector, error code, eip, cs, eflags to ExceptionHit. */
.macro EXCEPTION_NOCODE vector
        .globl Exception\vector
Exception\vector:
        push $0
        push $\vector
        jmp exception_common
.endm
.macro EXCEPTION_CODE vector
        .globl Exception\vector
Exception\vector:
        push $\vector
        jmp exception_common
.endm

EXCEPTION_NOCODE 0
EXCEPTION_NOCODE 2
EXCEPTION_NOCODE 3
EXCEPTION_NOCODE 4
EXCEPTION_NOCODE 5
EXCEPTION_NOCODE 6
EXCEPTION_NOCODE 7
EXCEPTION_CODE 8
EXCEPTION_NOCODE 9
EXCEPTION_CODE 10
EXCEPTION_CODE 11
EXCEPTION_CODE 12
EXCEPTION_CODE 13
EXCEPTION_NOCODE 16
EXCEPTION_CODE 17
EXCEPTION_NOCODE 18
EXCEPTION_NOCODE 19

exception_common:
        call ExceptionHit
1:      hlt
        jmp 1b

/* Masked interrupt lines can still deliver a spurious vector. */
        .globl IgnoreInterrupt
IgnoreInterrupt:
        iret

/* void CallModule(u32 entry, u32 host_block, u32 stack_top)
   Calls the image's first byte on the module's own stack as cdecl with one
   argument, interrupts on (the timer watches for the endless loops), and
   records ESP, EFLAGS and the callee-saved registers it left. */
        .globl CallModule
CallModule:
        push %ebp
        push %ebx
        push %esi
        push %edi
        mov %esp, call_saved_esp
        mov 20(%esp), %eax
        mov 24(%esp), %ecx
        mov 28(%esp), %esp
#ifdef LINKINIT_CALL_THROUGH_HEADER
        /* The regparm caller gets the entry in EAX and the block in EDX. The
           word below its return address is 0, so an image that finds no
           block where cdecl puts it reads a null block and fails. */
        push $0
        mov %ecx, %edx
#else
        push %ecx
#endif
        mov $0x11B0B0B1, %ebx
        mov $0x22C0C0C2, %esi
        mov $0x33D0D0D3, %edi
        mov $0x44E0E0E4, %ebp
        sti
#ifdef LINKINIT_CALL_THROUGH_HEADER
        call CallThroughHeader
#else
        call *%eax
#endif
        cli
        mov %esp, after_call+0
        mov %ebx, after_call+4
        mov %esi, after_call+8
        mov %edi, after_call+12
        mov %ebp, after_call+16
        pushfl
        popl after_call+20
        mov call_saved_esp, %esp
        pop %edi
        pop %esi
        pop %ebx
        pop %ebp
        ret

        .bss
        .align 4
call_saved_esp:
        .skip 4
        .globl after_call
after_call:
        .skip 24
