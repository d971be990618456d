#include "ResourceStream.h"

#include "Exceptions.h"
#include "FileIO.h"

namespace vcl {

TResourceStream::TResourceStream(HINSTANCE instance, const std::wstring& resName, const std::wstring& resType) {
    // Names are compared without regard to case: the store keeps them in capitals.
    HRSRC info = FindResourceW(instance, resName.c_str(), resType.c_str());
    HGLOBAL loaded = info ? LoadResource(instance, info) : nullptr;
    data_ = loaded ? LockResource(loaded) : nullptr;
    if (!data_) throw EResNotFound(L"Resource " + resName + L" not found");
    size_ = SizeofResource(instance, info);
}

void TResourceStream::SaveToFile(const std::wstring& fileName) const {
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(data_, size_);
}

}  // namespace vcl
