// Preloaded into Wine's 32-bit side when it runs under qemu's user-mode
// emulation (tests/wine/harness, 32-bit mode). qemu hands a signal handler a
// context whose trap number is -1; Wine's i386 handler decides by that number
// what a hardware exception was ("Got unexpected trap -1" otherwise). This
// wraps sigaction for the fault signals and fills the number in from the
// signal, as the kernel would, before Wine's own handler sees the context.
// Built by the harness: gcc -m32 -shared -fPIC -nostdlib trapno.c -lc
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>

typedef void (*Handler)(int, siginfo_t*, void*);
typedef int (*SigactionFn)(int, const struct sigaction*, struct sigaction*);

static Handler handlers[NSIG];

// The x86 trap numbers the kernel reports for these signals.
enum { kDivide = 0, kSingleStep = 1, kBreakpoint = 3, kInvalidOpcode = 6, kProtection = 13, kPageFault = 14 };

static int IsFaultSignal(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

static int TrapOf(int sig, const siginfo_t* info) {
    switch (sig) {
        case SIGSEGV: return info->si_code == SI_KERNEL ? kProtection : kPageFault;
        case SIGBUS: return kPageFault;
        case SIGILL: return kInvalidOpcode;
        case SIGFPE: return kDivide;
        default:  // SIGTRAP
            return info->si_code == TRAP_TRACE ? kSingleStep : kBreakpoint;
    }
}

static void FillTrapNumber(int sig, siginfo_t* info, void* context) {
    ucontext_t* uc = context;
    if (uc->uc_mcontext.gregs[REG_TRAPNO] == -1) uc->uc_mcontext.gregs[REG_TRAPNO] = TrapOf(sig, info);
    handlers[sig](sig, info, context);
}

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
    static SigactionFn real;
    if (!real) real = (SigactionFn)dlsym(RTLD_NEXT, "sigaction");
    if (sig <= 0 || sig >= NSIG || !IsFaultSignal(sig)) return real(sig, act, old);

    const Handler previous = handlers[sig];
    int result;
    if (act && (act->sa_flags & SA_SIGINFO) && act->sa_sigaction) {
        struct sigaction ours = *act;
        handlers[sig] = act->sa_sigaction;
        ours.sa_sigaction = FillTrapNumber;
        result = real(sig, &ours, old);
    } else {
        result = real(sig, act, old);
    }
    // The caller sees its own handler, never the wrapper.
    if (result == 0 && old && (old->sa_flags & SA_SIGINFO) && old->sa_sigaction == FillTrapNumber)
        old->sa_sigaction = previous;
    return result;
}
