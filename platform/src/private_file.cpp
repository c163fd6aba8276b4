#include "quarn/platform/private_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <streambuf>
#include <utility>

#include "file_calls.h"
#include "system_calls.h"

namespace quarn::platform {

using detail::closeHandle;
using detail::openIn;
using detail::reasonText;
using detail::statusAt;

namespace {

// What is asked of an entry: its kind, owner, names and identity.
constexpr unsigned kLookMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_NLINK;

// Fill *ST with what the open handle FD is, following nothing and mounting
// nothing. Return 0, or the errno value: it cannot be looked at.
int lookAtHandle(int fd, detail::Status* st) noexcept {
    return statusAt(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kLookMask, st);
}

// The user whose files this process makes (the effective user).
uid_t caller() noexcept { return geteuid(); }

// Set the mode of the open file FD to MODE. Return 0, or the errno value:
// the file keeps the mode it had.
int setMode(int fd, mode_t mode) noexcept { return fchmod(fd, mode) == 0 ? 0 : errno; }

// Empty the file open for writing at FD. Return 0, or the errno value: it
// still holds what it held.
int emptyFile(int fd) noexcept {
    return detail::retryInterrupted([&] { return ftruncate(fd, 0); }) == 0 ? 0 : errno;
}

// Make the writes to FD wait when a pipe is full (clear O_NONBLOCK).
// Return 0, or the errno value: a write to a full pipe would fail with
// EAGAIN.
int waitOnWrites(int fd) noexcept {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return errno;
    return 0;
}

// Make the folder NAME in FOLDER with MODE (less the umask). Return 0, or
// the errno value: no folder was made (EEXIST: there is an entry).
int makeFolder(int folder, const char* name, mode_t mode) noexcept {
    return mkdirat(folder, name, mode) == 0 ? 0 : errno;
}

// The words for an entry that is no regular file, FIFO or link.
std::string kindText(mode_t mode) {
    if (S_ISDIR(mode))
        return "it is a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device";
    if (S_ISSOCK(mode))
        return "it is a socket";
    return "it is not a regular file";
}

// Whether the folder open at DIR is this process's folder of descriptors
// (/proc/self/fd, which /dev/fd leads to).
bool ownDescriptors(int dir) {
    detail::Status own, here;
    return statusAt(AT_FDCWD, "/proc/self/fd", 0, kLookMask, &own) == 0 &&
           lookAtHandle(dir, &here) == 0 && own.device == here.device && own.inode == here.inode;
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    detail::Status st;
    if (statusAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kLookMask, &st))
        return std::nullopt;
    return FileIdentity{st.device, st.inode};
}

// The file's bytes wait in a buffer and go out in whole writes.
class PrivateFile::Buffer final : public std::streambuf {
public:
    explicit Buffer(int fd) : fd_(fd) { setp(space_, space_ + sizeof space_); }
    ~Buffer() override { finish(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Writes what waits and closes the file; true when all of it got there.
    bool finish() {
        bool whole = flush();
        if (fd_ >= 0 && closeHandle(std::exchange(fd_, -1)) != 0)
            whole = false;
        return whole;
    }

protected:
    int_type overflow(int_type c) override {
        if (!flush())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return flush() ? 0 : -1; }

private:
    bool flush() {
        const auto waiting = static_cast<std::size_t>(pptr() - pbase());
        if (!failed_ && waiting > 0 && (fd_ < 0 || detail::writeAll(fd_, pbase(), waiting) != 0))
            failed_ = true;
        setp(space_, space_ + sizeof space_);
        return !failed_;
    }

    int fd_;
    bool failed_ = false;
    char space_[65536];
};

PrivateFile::PrivateFile() : stream_(nullptr) {}

PrivateFile::~PrivateFile() { stream_.rdbuf(nullptr); }

bool PrivateFile::isOpen() const { return buffer_ != nullptr; }

bool PrivateFile::close() {
    if (!buffer_)
        return false;
    stream_.flush();
    const bool whole = buffer_->finish() && !stream_.fail();
    stream_.rdbuf(nullptr);
    buffer_.reset();
    return whole;
}

bool PrivateFile::open(const std::string& path, const std::vector<Shredded>& files,
                       const std::vector<Shredded>& folders) {
    close();
    refusal_ = PrivateRefusal::none;
    why_.clear();
    auto refuse = [&](PrivateRefusal refusal, std::string why) {
        refusal_ = refusal;
        why_ = std::move(why);
        return false;
    };
    auto use = [&](int fd) {
        buffer_ = std::make_unique<Buffer>(fd);
        stream_.rdbuf(buffer_.get());
        return true;
    };

    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return refuse(PrivateRefusal::notRegular, "it is a folder");
    UniqueFd dir;
    if (const int error = openIn(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, &dir))
        return refuse(PrivateRefusal::failed, reasonText(error));

    // Its folder and every one above it, up to the root, where ".." is the
    // folder itself: none may be one to shred.
    if (!folders.empty()) {
        UniqueFd at;
        if (const int error = openIn(dir.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC, &at))
            return refuse(PrivateRefusal::failed, reasonText(error));
        for (;;) {
            detail::Status here, up;
            UniqueFd parent;
            int error = lookAtHandle(at.get(), &here);
            if (error == 0)
                error = openIn(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC, &parent);
            if (error == 0)
                error = lookAtHandle(parent.get(), &up);
            if (error != 0)
                return refuse(PrivateRefusal::failed,
                              "the folders it lies in cannot be looked at: " + reasonText(error));
            for (const Shredded& one : folders)
                if (one.identity == FileIdentity{here.device, here.inode})
                    return refuse(PrivateRefusal::clash,
                                  "it would lie in " + one.name + ", which is to be shredded");
            if (up.device == here.device && up.inode == here.inode)
                break;
            at.reset(parent.release());
        }
    }

    // A shell's `>(command)` hands its pipe over as /dev/fd/N: that link
    // alone is followed, and only to a FIFO or a pipe.
    const bool handedOver = ownDescriptors(dir.get());
    // The name may change between the looks and the opens: each time it
    // does, it is looked at again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd seen;
        int error = openIn(dir.get(), name.c_str(),
                           O_PATH | O_CLOEXEC | (handedOver ? 0 : O_NOFOLLOW), &seen);
        if (error == ENOENT && !handedOver) {
            int made = -1;
            error = openIn(dir.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, &made,
                           0600);
            if (error == EEXIST)
                continue;
            if (error != 0)
                return refuse(PrivateRefusal::failed, reasonText(error));
            return use(made);
        }
        if (error != 0)
            return refuse(PrivateRefusal::failed, reasonText(error));
        detail::Status st;
        if (const int failure = lookAtHandle(seen.get(), &st))
            return refuse(PrivateRefusal::failed, reasonText(failure));
        if (S_ISLNK(st.mode) || (handedOver && !S_ISFIFO(st.mode)))
            return refuse(PrivateRefusal::link, "it is a symbolic link");
        if (!S_ISREG(st.mode) && !S_ISFIFO(st.mode))
            return refuse(PrivateRefusal::notRegular, kindText(st.mode));
        if (st.owner != caller())
            return refuse(PrivateRefusal::notOwn,
                          "it belongs to another user (user " + std::to_string(st.owner) + ")");
        if (S_ISREG(st.mode) && st.links != 1)
            return refuse(PrivateRefusal::otherNames, "it has other names (hard links)");
        for (const Shredded& one : files)
            if (one.identity == FileIdentity{st.device, st.inode})
                return refuse(PrivateRefusal::clash,
                              one.name == path ? "it is one of the files to shred"
                                               : "it is " + one.name + ", which is to be shredded");

        // The very file looked at, opened for writing through its handle;
        // a FIFO without a reader answers ENXIO at once.
        UniqueFd out;
        const std::string through = "/proc/self/fd/" + std::to_string(seen.get());
        error =
            openIn(AT_FDCWD, through.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, &out);
        if (error == ENXIO && S_ISFIFO(st.mode))
            return refuse(PrivateRefusal::noReader, "it is a FIFO and no program reads it");
        if (error != 0)
            return refuse(PrivateRefusal::failed, reasonText(error));
        if (S_ISREG(st.mode)) {
            error = setMode(out.get(), 0600);
            if (error == 0)
                error = emptyFile(out.get());
        }
        if (error == 0)
            error = waitOnWrites(out.get());
        if (error != 0)
            return refuse(PrivateRefusal::failed, reasonText(error));
        return use(out.release());
    }
    return refuse(PrivateRefusal::failed, "its name changed again and again while it was opened");
}

std::string makePrivateFolder(const std::string& path) {
    UniqueFd at;
    if (const int error = openIn(AT_FDCWD, path.starts_with('/') ? "/" : ".",
                                 O_PATH | O_DIRECTORY | O_CLOEXEC, &at))
        return reasonText(error);
    std::vector<std::string> parts;
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t to = path.find('/', from);
        if (to == std::string::npos)
            to = path.size();
        if (to > from)
            parts.push_back(path.substr(from, to - from));
        from = to + 1;
    }
    if (parts.empty())
        return "it is not a folder of its own";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const char* part = parts[i].c_str();
        const bool last = i + 1 == parts.size();
        const int made = makeFolder(at.get(), part, 0700);
        if (made != 0 && made != EEXIST)
            return reasonText(made);
        UniqueFd next;
        // The folders above are taken as they are, links and all; the last
        // one is no link, and is the caller's.
        if (const int error = openIn(at.get(), part,
                                     O_PATH | O_CLOEXEC | (last ? O_NOFOLLOW : O_DIRECTORY), &next))
            return reasonText(error);
        if (last && made == EEXIST) {
            detail::Status st;
            if (const int error = lookAtHandle(next.get(), &st))
                return reasonText(error);
            if (S_ISLNK(st.mode))
                return "it is a symbolic link";
            if (!S_ISDIR(st.mode))
                return "it is not a folder";
            if (st.owner != caller())
                return "it belongs to another user (user " + std::to_string(st.owner) + ")";
            UniqueFd open;
            int error = openIn(next.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, &open);
            if (error == 0)
                error = setMode(open.get(), 0700);
            if (error != 0)
                return reasonText(error);
        }
        at.reset(next.release());
    }
    return {};
}

}  // namespace quarn::platform
