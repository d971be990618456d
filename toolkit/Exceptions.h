#pragma once
// One exception type per kind of failure, each carrying the text the player sees.
// They mirror the window toolkit's classes by name, since the program's code
// is written against those names.
#include <memory>
#include <string>

namespace vcl {

class Exception {
public:
    explicit Exception(std::wstring message) : message_(std::move(message)) {}
    Exception(std::wstring message, std::shared_ptr<const Exception> inner)
        : message_(std::move(message)), inner_(std::move(inner)) {}
    virtual ~Exception() = default;

    const std::wstring& Message() const noexcept { return message_; }
    // The error box shows the innermost non-empty message of a wrapped chain.
    const std::wstring& InnermostMessage() const noexcept;

private:
    std::wstring message_;
    std::shared_ptr<const Exception> inner_;
};

// Checked file access; ErrorCode is the system's error code.
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    int ErrorCode;
};

class EOSError : public Exception {
public:
    EOSError(unsigned long code, std::wstring message) : Exception(std::move(message)), ErrorCode(code) {}
    unsigned long ErrorCode;
};

class EResNotFound : public Exception {
    using Exception::Exception;
};
class EStreamError : public Exception {
    using Exception::Exception;
};
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};
class ERegistryException : public Exception {
    using Exception::Exception;
};
class EZipException : public Exception {
    using Exception::Exception;
};
class EMCIDeviceError : public Exception {
    using Exception::Exception;
};

}  // namespace vcl
