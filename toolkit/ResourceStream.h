#pragma once
// A read-only view of one of the program's own resources, straight from the
// mapped image: nothing is copied.
#include <windows.h>

#include <cstddef>
#include <string>

namespace vcl {

class TResourceStream {
public:
    // Raises EResNotFound ("Resource %s not found", with the name as asked for).
    TResourceStream(HINSTANCE instance, const std::wstring& resName, const std::wstring& resType);
    const void* Memory() const noexcept { return data_; }
    std::size_t Size() const noexcept { return size_; }
    // Writes the whole block to a file created (or truncated) for it.
    void SaveToFile(const std::wstring& fileName) const;

private:
    const void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vcl
