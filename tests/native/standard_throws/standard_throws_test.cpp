// The program's own std::__throw_* helpers (app/StandardThrows.cpp), linked
// into this test program alone as they are into the installer: a bad argument
// to a string or a vector must still give the library's exact text through
// what(), which is all the error box shows, and must not be a std::logic_error
// (whose copy-on-write message the installer leaves out). The texts are
// libstdc++'s own formats with the numbers filled in.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string WhatOf(const std::function<void()>& work, bool* logicError) {
    try {
        work();
    } catch (const std::logic_error& e) {
        *logicError = true;
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

}  // namespace

TEST(StandardThrows, TheLibrarysTextsThroughWhat) {
    const std::string three = "abc";
    const std::wstring wide = L"ab";
    const std::vector<int> two{1, 2};
    const struct {
        const char* name;
        std::function<void()> work;
        const char* text;
    } cases[] = {
        {"substr past the end", [&] { (void)three.substr(5); },
         "basic_string::substr: __pos (which is 5) > this->size() (which is 3)"},
        {"at past the end", [&] { (void)three.at(3); },
         "basic_string::at: __n (which is 3) >= this->size() (which is 3)"},
        {"wide at past the end", [&] { (void)wide.at(7); },
         "basic_string::at: __n (which is 7) >= this->size() (which is 2)"},
        {"vector at past the end", [&] { (void)two.at(4); },
         "vector::_M_range_check: __n (which is 4) >= this->size() (which is 2)"},
        {"string longer than max_size",
         [&] {
             std::string s;
             s.reserve(s.max_size() + 1);
         },
         "basic_string::_M_create"},
        {"vector longer than max_size",
         [&] {
             std::vector<int> v;
             v.reserve(v.max_size() + 1);
         },
         "vector::reserve"},
        {"construction from null", [&] { std::string s(static_cast<const char*>(nullptr)); },
         "basic_string: construction from null is not valid"},
        {"a number bigger than the size type", [&] { (void)three.substr(std::size_t(-1)); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool logicError = false;
        const std::string what = WhatOf(c.work, &logicError);
        if (c.text)
            EXPECT_EQ(what, c.text);
        else
            EXPECT_EQ(what, "basic_string::substr: __pos (which is " + std::to_string(std::size_t(-1)) +
                                ") > this->size() (which is 3)");
        EXPECT_FALSE(logicError) << "the library's own logic_error";
    }
}

// Out of memory stays the library's own type: the program catches it by name.
TEST(StandardThrows, BadAllocIsStillBadAlloc) {
    EXPECT_THROW(std::__throw_bad_alloc(), std::bad_alloc);
}
