/*
 * Walks the wrapped chain to its end and keeps the last non-empty message. If there is none, the
 * outermost message is returned, empty or not.
 */
#include "Exceptions.h"

#include "ErrorTexts.h"

namespace vcl {

const std::wstring& Exception::InnermostMessage() const noexcept {
    const Exception* found = this;
    for (const Exception* e = inner_.get(); e; e = e->inner_.get())
        if (!e->message_.empty()) found = e;
    return found->message_;
}

EInOutError::EInOutError(int code) : Exception(qde::InOutErrorText(code)), ErrorCode(code) {}

}  // namespace vcl
