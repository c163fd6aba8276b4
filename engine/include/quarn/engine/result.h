// What a call to the file layer gives back: the value it made, of the type
// the call makes, or why it failed. Never both, never neither.
//
//     Result<int> folder = files.openFolder(path);
//     if (!folder.ok())
//         return fail(folder.error().reason);
//     use(*folder);
//
// A Result<void> says only whether the call did what it was asked. Reading
// the value of a failure, or the error of a success, is a programming
// error: it throws std::logic_error rather than hand over something made
// up.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace quarn {

// Why a call failed: what kind of failure, for the caller to act on, and
// the words for the user.
struct Error {
    enum class Code {
        missing,        // no such file or folder
        notRegular,     // a folder, symbolic link, device, FIFO or socket, or not on a disk
        openElsewhere,  // another program has the file open
        noSpace,        // the file system is full
        tooLarge,       // the file cannot grow any further
        mounted,        // something is mounted on the name: a file system, or a file bound over it
        notEnterable,   // a folder whose names may be read but that may not be entered
        failed,         // any other refusal; `reason` says which
    };

    Code code = Code::failed;
    std::string reason;  // the system's text or our own, without a full stop
};

// A failure of `code` for `reason`.
inline Error failure(std::string reason, Error::Code code = Error::Code::failed) {
    return Error{code, std::move(reason)};
}

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }

    T& value() & { return std::get<0>(checked(true)); }
    const T& value() const& { return std::get<0>(checked(true)); }
    T&& value() && { return std::get<0>(std::move(checked(true))); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(checked(false)); }
    // The error's words; empty for a success.
    std::string reason() const { return ok() ? std::string() : error().reason; }

private:
    std::variant<T, Error>& checked(bool wantValue) {
        if (ok() != wantValue)
            throw std::logic_error(wantValue ? "the value of a failed result"
                                             : "the error of a successful result");
        return state_;
    }
    const std::variant<T, Error>& checked(bool wantValue) const {
        return const_cast<Result*>(this)->checked(wantValue);
    }

    std::variant<T, Error> state_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_; }
    const Error& error() const {
        if (!error_)
            throw std::logic_error("the error of a successful result");
        return *error_;
    }
    std::string reason() const { return error_ ? error_->reason : std::string(); }

private:
    std::optional<Error> error_;
};

}  // namespace quarn
