// The standard library's containers and strings report a bad argument (a
// length past max_size(), a position past the end) through the helpers
// std::__throw_length_error and its siblings. The library's own helpers throw
// std::length_error and the rest of the std::logic_error family, whose message
// is a reference-counted string of the old kind: linking them brings that whole
// string class in, narrow and wide (about 35 KB), for errors that only ever
// reach the error box as the text of what().
//
// Defined in the program's own objects, these take the library's place at link
// time. Each throws an exception derived from std::exception whose what() is
// the library's text, formatted as the library formats it, so the error box
// (which shows what() of any std::exception) says exactly what it said before.
// Nothing in the program catches a std::logic_error or std::runtime_error by
// that name; the errors that are caught by their type (std::bad_alloc and its
// kin) are still the library's own types.
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

#include <bits/functexcept.h>

namespace {

class LibraryError final : public std::exception {
public:
    // The library passes its message texts as literals, which live for the
    // whole run.
    explicit LibraryError(const char* text) noexcept : text_(text) { formatted_[0] = '\0'; }
    // A message formatted into the object itself: copying it (as throwing
    // does) needs no allocation and cannot fail.
    LibraryError(const char* format, std::va_list arguments) noexcept : text_(nullptr) { Format(format, arguments); }
    LibraryError(const LibraryError& other) noexcept : std::exception(other), text_(other.text_) {
        std::memcpy(formatted_, other.formatted_, sizeof formatted_);
    }
    LibraryError& operator=(const LibraryError&) = delete;

    const char* what() const noexcept override { return text_ ? text_ : formatted_; }

private:
    // The library's formatter understands "%s", "%zu" and "%%"; anything
    // else after a '%' stands as it is. Its buffer is the format's length
    // plus 512; the library's formats hold two numbers and one short name.
    void Format(const char* format, std::va_list arguments) noexcept {
        char* out = formatted_;
        char* const limit = formatted_ + sizeof formatted_ - 1;
        const char* in = format;
        while (*in != '\0' && out < limit) {
            if (in[0] == '%' && in[1] == '%') {
                *out++ = '%';
                in += 2;
            } else if (in[0] == '%' && in[1] == 's') {
                for (const char* value = va_arg(arguments, const char*); *value != '\0' && out < limit; ++value)
                    *out++ = *value;
                in += 2;
            } else if (in[0] == '%' && in[1] == 'z' && in[2] == 'u') {
                char digits[3 * sizeof(std::size_t)];
                int count = 0;
                std::size_t value = va_arg(arguments, std::size_t);
                do {
                    digits[count++] = static_cast<char>('0' + value % 10);
                    value /= 10;
                } while (value != 0);
                while (count > 0 && out < limit) *out++ = digits[--count];
                in += 3;
            } else {
                *out++ = *in++;
            }
        }
        *out = '\0';
    }

    const char* text_;
    char formatted_[640];
};

}  // namespace

namespace std {

void __throw_bad_exception() {
    throw bad_exception();
}
void __throw_bad_alloc() {
    throw bad_alloc();
}
void __throw_bad_array_new_length() {
    throw bad_array_new_length();
}
void __throw_bad_cast() {
    throw bad_cast();
}
void __throw_bad_typeid() {
    throw bad_typeid();
}
void __throw_logic_error(const char* text) {
    throw LibraryError(text);
}
void __throw_domain_error(const char* text) {
    throw LibraryError(text);
}
void __throw_invalid_argument(const char* text) {
    throw LibraryError(text);
}
void __throw_length_error(const char* text) {
    throw LibraryError(text);
}
void __throw_out_of_range(const char* text) {
    throw LibraryError(text);
}
void __throw_out_of_range_fmt(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    LibraryError error(format, arguments);
    va_end(arguments);
    throw error;
}
void __throw_runtime_error(const char* text) {
    throw LibraryError(text);
}
void __throw_range_error(const char* text) {
    throw LibraryError(text);
}
void __throw_overflow_error(const char* text) {
    throw LibraryError(text);
}
void __throw_underflow_error(const char* text) {
    throw LibraryError(text);
}

}  // namespace std
