// The shifted call of ShiftedCall.h, in assembly: no compiler keeps a misaligned stack on purpose.
#include "ShiftedCall.h"

#if !defined(__i386__)
#error "ShiftedCall4 is written for 32-bit x86"
#endif

#define SHIFTED_STRING2(x) #x
#define SHIFTED_STRING(x) SHIFTED_STRING2(x)
// C names carry an underscore in front on Windows and none on Linux.
#define SHIFTED_SYMBOL(name) SHIFTED_STRING(__USER_LABEL_PREFIX__) #name

#if defined(_WIN32)
#define SHIFTED_PROLOGUE(name) ".globl " SHIFTED_SYMBOL(name) "\n"
#else
#define SHIFTED_PROLOGUE(name) ".globl " SHIFTED_SYMBOL(name) "\n.hidden " SHIFTED_SYMBOL(name) \
  "\n.type " SHIFTED_SYMBOL(name) ", @function\n"
#endif

// Frame: 8(%ebp) function, 12 shift, 16..28 the four argument words. After the and, %esp is on a
// 16-byte boundary; taking away the shift and then the 16 bytes of arguments leaves it `shift`
// bytes below one at the call. ebp, ebx, esi and edi are kept by every callee of both conventions;
// eax, ecx and edx are the caller's to lose, and so are the vector registers on 32-bit x86.
asm(".text\n"
    ".p2align 4\n"
    SHIFTED_PROLOGUE(ShiftedCall4)
    SHIFTED_SYMBOL(ShiftedCall4) ":\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  movl 12(%ebp), %ecx\n"
    "  andl $12, %ecx\n"
    "  andl $-16, %esp\n"
    "  subl %ecx, %esp\n"
    "  subl $16, %esp\n"
    "  movl 16(%ebp), %eax\n"
    "  movl %eax, 0(%esp)\n"
    "  movl 20(%ebp), %eax\n"
    "  movl %eax, 4(%esp)\n"
    "  movl 24(%ebp), %eax\n"
    "  movl %eax, 8(%esp)\n"
    "  movl 28(%ebp), %eax\n"
    "  movl %eax, 12(%esp)\n"
    "  call *8(%ebp)\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");
