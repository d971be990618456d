// The last resort for an exception nothing caught. The standard library's
// default handler prints the exception's type to standard error and aborts;
// this program has no console, so the text goes nowhere, yet printing it links
// a C++ name demangler and formatted output into the executable (about 50 KB).
// Every window, subclass and dialog procedure catches its errors and shows them
// (Dispatch.h), so this handler only ever ends a program that is already lost:
// it aborts at once, as the default does after printing. Defined in the
// program's own objects, it takes the library's place at link time.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx
