// The shredder's file operations on Linux.
//
// Each system call sits in a small helper that returns 0 or the errno value
// and says what a failure means; the members of LinuxFileSystem only choose
// what to do with the answer. write, writeBehind, flush and status are the
// hot path of a shred: each is one system call and allocates nothing unless
// it fails.

#include "quarn/platform/linux_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "file_calls.h"
#include "other_openers.h"
#include "quarn/engine/disk_truth.h"
#include "quarn/engine/shell_quote.h"
#include "quarn/engine/trash.h"
#include "quarn/platform/run_facts.h"
#include "system_calls.h"

namespace quarn::platform {

namespace {

using detail::closeHandle;
using detail::openIn;
using detail::removeEntry;
using detail::retryInterrupted;
using detail::Status;
using detail::statusAt;

// Texts of our own, where the system's text would mislead or there is none.
constexpr const char kNoSuchFile[] = "no such file";
constexpr const char kFolder[] = "is a folder";
constexpr const char kSymbolicLink[] = "is a symbolic link";
constexpr const char kNotRegular[] = "not a regular file";
constexpr const char kZeroByte[] = "the name contains a zero byte";
constexpr const char kOpenElsewhere[] = "the file is open in another program";
constexpr const char kOpenNotHere[] = "the file is open elsewhere";
constexpr const char kNotOnDisk[] = "not a file on a disk";
constexpr const char kStickyFolder[] =
    "the folder is sticky, and neither it nor the file belongs to this user";
constexpr const char kImmutableFolder[] = "the folder is immutable";
constexpr const char kAppendOnlyFolder[] = "the folder is append-only";
constexpr const char kMounted[] = "something is mounted on it";

// The folder: opened for reading, which is what flushing its entries to the
// disk and asking for its attributes take; its entries are never read
// through it. Where this user may not read the folder, a path-only
// descriptor serves every call relative to it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kFolderPathFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The first look at an entry: a path-only descriptor of the entry itself,
// a symbolic link included; opening it reads, writes and waits for nothing.
constexpr int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// Open for overwriting in place: read and write, never create or truncate,
// never become the controlling terminal. O_NONBLOCK keeps the open from
// waiting on a lease another process holds: it fails at once with
// EWOULDBLOCK instead of waiting for the lease to be broken.
constexpr int kWriteFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// A signal whose default action is to ignore it. The lease probe owns a
// lease for a moment; should another process open the file in that moment,
// the kernel tells the lease holder with SIGIO, whose default action is to
// end the process. This signal is sent in its place.
constexpr int kLeaseBreakSignal = SIGURG;

// What is asked of a file: only these fields. Where the kernel keeps
// fine-grained timestamps, a query of the times (as fstat makes) gets the
// next write to dirty the inode, and every flush after it costs more (a
// quarter more time for 4 KiB files on ext4, measured).
constexpr unsigned kStatusMask =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_NLINK | STATX_SIZE | STATX_BLOCKS;

// Return true when NAME can reach the kernel whole: a zero byte would end
// it early, and the call would act on another name.
bool wholeName(const std::string& name) noexcept { return name.find('\0') == std::string::npos; }

// Fill *ST with the status of NAME in FOLDER (with AT_EMPTY_PATH and an
// empty NAME: of the descriptor FOLDER itself), never following a symbolic
// link. Return 0, or the errno value: the entry cannot be looked at.
int statusOf(int folder, const char* name, int flags, Status* st) noexcept {
    return statusAt(folder, name, flags | AT_SYMLINK_NOFOLLOW, kStatusMask, st);
}

// The name under which the kernel reopens the file of descriptor FD.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Clear O_NONBLOCK, the one file status flag kWriteFlags sets, on FD.
// Return 0, or the errno value: FD is no open file.
int blockingAgain(int fd) noexcept { return fcntl(fd, F_SETFL, 0) == 0 ? 0 : errno; }

// Take a write lease on FD. Return 0 when it was granted, else the errno
// value: EAGAIN or EBUSY when another open file description holds the same
// file (the kernel grants a write lease to a sole holder only); EACCES,
// EINVAL and others when the lease cannot be had for reasons that say
// nothing about other holders.
int takeWriteLease(int fd) noexcept {
    if (fcntl(fd, F_SETSIG, kLeaseBreakSignal) != 0)
        return errno;
    return fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
}

// Give up the lease on FD. Failure means there was none to give up.
void dropLease(int fd) noexcept { fcntl(fd, F_SETLEASE, F_UNLCK); }

// Why the file whose identity ST gives is open somewhere else, once a lease
// said it is (LEASEREFUSED) or could not tell; empty when it is not. The
// holder is looked for in /proc and named when found; where it is not
// found, another program is said only while some process could not be
// looked into, else the holder is elsewhere (this program itself, another
// machine through the network, a process /proc does not show).
std::string openerReason(const Status& st, bool leaseRefused) {
    const detail::OtherOpener opener = detail::otherOpener(st.device, st.inode);
    if (opener.found)
        return std::string("the file is open in ") +
               (opener.program[0] ? safeText(opener.program) : std::string("a program")) +
               ", pid " + std::to_string(opener.pid);
    if (!leaseRefused)
        return {};
    return opener.passedOver ? kOpenElsewhere : kOpenNotHere;
}

// Why the file open on FD, whose identity ST gives, is open somewhere else
// too; empty when it is not. The lease answers for any opener, in this
// process or another; where it cannot tell, the processes that can be seen
// are asked.
std::string openElsewhere(int fd, const Status& st) {
    const int error = takeWriteLease(fd);
    if (error == 0) {
        dropLease(fd);
        return {};
    }
    return openerReason(st, error == EAGAIN || error == EBUSY);
}

// Rename FROM to TO in FOLDER in one step unless TO exists. Return 0, or
// the errno value; EINVAL, ENOSYS and EOPNOTSUPP mean the kernel or the file
// system does not know RENAME_NOREPLACE, not that the names are wrong.
int renameExclusive(int folder, const char* from, const char* to) noexcept {
    return renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Return true when ERROR from renameExclusive means the flag is unknown.
bool flagUnknown(int error) noexcept {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Make TO a second name of the entry FROM in FOLDER; a symbolic link FROM
// is linked itself, not followed. Return 0, or the errno value: EEXIST when
// TO exists, which is never replaced.
int addName(int folder, const char* from, const char* to) noexcept {
    return linkat(folder, from, folder, to, 0) == 0 ? 0 : errno;
}

// Rename FROM to TO by a second name and the removal of the first. Return
// 0, or the errno value of the step that failed; when FROM cannot be
// removed, TO is removed again so the file keeps its one old name.
int renameByLink(int folder, const char* from, const char* to) noexcept {
    if (int error = addName(folder, from, to))
        return error;
    if (int error = removeEntry(folder, from)) {
        removeEntry(folder, to);
        return error;
    }
    return 0;
}

// Write up to SIZE bytes of DATA at OFFSET of FD and store the count in
// *WRITTEN, trying again when a signal interrupts the call before it wrote.
// Return 0, or the errno value: nothing was written.
int writeAt(int fd, const void* data, std::size_t size, off_t offset,
            std::size_t* written) noexcept {
    // The kernel refuses a count that does not fit ssize_t; a shorter
    // write is an answer the caller continues.
    constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<ssize_t>::max());
    if (size > kLargest)
        size = kLargest;
    const ssize_t count = retryInterrupted([&] { return pwrite(fd, data, size, offset); });
    if (count < 0)
        return errno;
    *written = static_cast<std::size_t>(count);
    return 0;
}

// Ask for the writeback of SIZE bytes at OFFSET of FD, with FLAGS saying
// whether to wait before and after. Return 0, or the errno value: with a
// wait flag, an error of the writeback (EIO, ENOSPC), which the kernel
// reports once and then no more, to this call or to any later flush; so,
// as the flushes of system_calls.h, it is not tried again after EINTR.
int syncRange(int fd, off_t offset, off_t size, unsigned flags) noexcept {
    return sync_file_range(fd, offset, size, flags) == 0 ? 0 : errno;
}

// Find in FD the first byte at or after FROM of the kind WHENCE asks for
// (SEEK_DATA or SEEK_HOLE) and store its offset in *AT. Return 0, or the
// errno value: ENXIO when there is no data at or after FROM; EINVAL where
// the file system cannot tell data from holes.
int seekTo(int fd, off_t from, int whence, off_t* at) noexcept {
    const off_t found = lseek(fd, from, whence);
    if (found < 0)
        return errno;
    *at = found;
    return 0;
}

// Return 0 when this process may add and remove entries of the folder
// FOLDER (write and search permission, as its effective user and groups
// would be checked), else the errno value: EACCES, or EROFS on a
// read-only mount.
int mayChangeEntries(int folder) noexcept {
    return faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Return true when this process may read the names of the open folder
// FOLDER but not enter it (read without search permission), as its
// effective user and groups would be checked; false when it may enter it
// or this cannot be told. Asked through the handle's /proc name, whose
// resolution needs no search permission on the folder itself.
bool readableNotEnterable(int folder) {
    const std::string path = descriptorPath(folder);
    if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return false;
    return faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Return true when this process holds CAP_FOWNER, which lets it remove
// other users' entries of a sticky folder. False when it cannot be asked.
bool mayOverrideOwners() noexcept {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_FOWNER / 32].effective >> (CAP_FOWNER % 32)) & 1u;
}

// Store in *TARGET what the symbolic link PATH holds. Return 0, or the
// errno value: PATH is no link that can be read.
int readLink(const char* path, std::string* target) {
    char buffer[4096];
    const ssize_t size = readlink(path, buffer, sizeof buffer);
    if (size < 0)
        return errno;
    if (static_cast<std::size_t>(size) >= sizeof buffer)
        return ENAMETOOLONG;
    target->assign(buffer, static_cast<std::size_t>(size));
    return 0;
}

// Fill *FS with the type and block counts of the file system holding FD.
// Return 0, or the errno value: the file system cannot be asked.
int fileSystemOf(int fd, struct statfs* fs) noexcept { return fstatfs(fd, fs) == 0 ? 0 : errno; }

// The magic number that tells the file system's type.
std::uint64_t magicOf(const struct statfs& fs) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(fs.f_type));
}

// Fill *FLAGS with the inode attributes of FD (chattr's). Return 0, or the
// errno value: ENOTTY and EOPNOTSUPP when the file system keeps none.
int fileAttributes(int fd, unsigned* flags) noexcept {
    int value = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &value) != 0)
        return errno;
    *flags = static_cast<unsigned>(value);
    return 0;
}

// Fill MAP (whose fm_extent_count says how many extents fit) with the
// extents of FD from MAP->fm_start on. Return 0, or the errno value: the
// file system cannot say where the file lies (EOPNOTSUPP).
int mapExtents(int fd, fiemap* map) noexcept {
    return retryInterrupted([&] { return ioctl(fd, FS_IOC_FIEMAP, map); }) == 0 ? 0 : errno;
}

// Store in *MEMORY and *OFFSET the alignment of memory and of file offsets
// that reads of FD past the page cache need (STATX_DIOALIGN): 0 where the
// file system allows no such reads. Return 0, or the errno value; ENODATA
// when the kernel or the file system does not say, and such a read is to
// be tried.
int directAlignment(int fd, std::uint32_t* memory, std::uint32_t* offset) noexcept {
    Status st;
    if (const int error = statusAt(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &st))
        return error;
    if (!st.knowsDirectAlign)
        return ENODATA;
    *memory = st.directMemoryAlign;
    *offset = st.directOffsetAlign;
    return 0;
}

// Set or clear O_DIRECT, the one file status flag a file opened for
// overwriting may carry (O_NONBLOCK is cleared after the open), on FD.
// Return 0, or the errno value: EINVAL when the file system allows no reads
// past the page cache.
int readPastCache(int fd, bool on) noexcept {
    return fcntl(fd, F_SETFL, on ? O_DIRECT : 0) == 0 ? 0 : errno;
}

// Read up to SIZE bytes at OFFSET of FD into INTO, and store the count in
// *COUNT: fewer than asked only at the end of the file. Return 0, or the
// errno value: EINVAL with O_DIRECT when the read is not aligned as the
// file system needs; EIO when the disk could not give the bytes.
int readAt(int fd, void* into, std::size_t size, off_t offset, std::size_t* count) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = retryInterrupted([&] {
            return pread(fd, static_cast<char*>(into) + done, size - done,
                         offset + static_cast<off_t>(done));
        });
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    *count = done;
    return 0;
}

// Ask the page cache to let go of FD's pages from OFFSET to the end of the
// file. Advice: the cache may keep pages all the same. Return 0, or the
// errno value.
int dropCachedFrom(int fd, off_t offset) noexcept {
    return posix_fadvise(fd, offset, 0, POSIX_FADV_DONTNEED);
}

// Read up to SIZE bytes at OFFSET of FD into INTO from the page cache
// alone (RWF_NOWAIT), storing the count in *COUNT. Return 0 when the first
// bytes were in the cache (or at the end of the file: *COUNT 0), or the
// errno value: EAGAIN when they were not, and no read of the disk began;
// EOPNOTSUPP or EINVAL when the file or the kernel cannot tell.
int readFromCacheOnly(int fd, void* into, std::size_t size, off_t offset,
                      std::size_t* count) noexcept {
    iovec piece{into, size};
    const ssize_t got =
        retryInterrupted([&] { return preadv2(fd, &piece, 1, offset, RWF_NOWAIT); });
    if (got < 0)
        return errno;
    *count = static_cast<std::size_t>(got);
    return 0;
}

// Fill *MODE and *DEVICE with the type and the device number (st_rdev) of
// the open node FD. Return 0, or the errno value.
int nodeOf(int fd, mode_t* mode, std::uint64_t* device) noexcept {
    Status st;
    if (const int error = statusAt(fd, "", AT_EMPTY_PATH, STATX_TYPE, &st))
        return error;
    *mode = st.mode;
    *device = st.node;
    return 0;
}

// Store in *SIZE the logical block size of the block device FD: the unit
// its reads past the cache align to. Return 0, or the errno value.
int logicalBlockSize(int fd, std::uint32_t* size) noexcept {
    int value = 0;
    if (ioctl(fd, BLKSSZGET, &value) != 0)
        return errno;
    *size = static_cast<std::uint32_t>(value);
    return 0;
}

// The kernel's name for the file system of magic number TYPE; the number
// in hex for one this program has no name for.
std::string typeName(std::uint64_t type) {
    switch (type) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
        return "ext4";
    case XFS_SUPER_MAGIC:
        return "xfs";
    case BTRFS_SUPER_MAGIC:
        return "btrfs";
    case F2FS_SUPER_MAGIC:
        return "f2fs";
    case MSDOS_SUPER_MAGIC:
        return "vfat";
    case EXFAT_SUPER_MAGIC:
        return "exfat";
    case TMPFS_MAGIC:
        return "tmpfs";
    case RAMFS_MAGIC:
        return "ramfs";
    case OVERLAYFS_SUPER_MAGIC:
        return "overlay";
    case NILFS_SUPER_MAGIC:
        return "nilfs2";
    case 0x2fc12fc1:
        return "zfs";
    case 0xca451a4e:
        return "bcachefs";
    case FUSE_SUPER_MAGIC:
        return "fuse";
    case HUGETLBFS_MAGIC:
        return "hugetlbfs";
    case PROC_SUPER_MAGIC:
        return "proc";
    case SYSFS_MAGIC:
        return "sysfs";
    case DEBUGFS_MAGIC:
        return "debugfs";
    case TRACEFS_MAGIC:
        return "tracefs";
    case SECURITYFS_MAGIC:
        return "securityfs";
    case CGROUP_SUPER_MAGIC:
        return "cgroup";
    case CGROUP2_SUPER_MAGIC:
        return "cgroup2";
    case 0x62656570:
        return "configfs";
    case PSTOREFS_MAGIC:
        return "pstore";
    case EFIVARFS_MAGIC:
        return "efivarfs";
    case BPF_FS_MAGIC:
        return "bpf";
    case DEVPTS_SUPER_MAGIC:
        return "devpts";
    case 0x19800202:
        return "mqueue";
    case BINFMTFS_MAGIC:
        return "binfmt_misc";
    case NSFS_MAGIC:
        return "nsfs";
    case AUTOFS_SUPER_MAGIC:
        return "autofs";
    case 0x65735543:
        return "fusectl";
    case SELINUX_MAGIC:
        return "selinuxfs";
    case SMACK_MAGIC:
        return "smackfs";
    case 0x67596969:
        return "rpc_pipefs";
    case PIPEFS_MAGIC:
        return "pipefs";
    case SOCKFS_MAGIC:
        return "sockfs";
    case ANON_INODE_FS_MAGIC:
        return "anon_inodefs";
    case RDTGROUP_SUPER_MAGIC:
        return "resctrl";
    case XENFS_SUPER_MAGIC:
        return "xenfs";
    case OPENPROM_SUPER_MAGIC:
        return "openpromfs";
    case USBDEVICE_SUPER_MAGIC:
        return "usbdevfs";
    case SECRETMEM_MAGIC:
        return "secretmem";
    case NFS_SUPER_MAGIC:
        return "nfs";
    case CIFS_SUPER_MAGIC:
        return "cifs";
    default: {
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(type));
        return hex;
    }
    }
}

// Whether the ext4 file system on the block device MAJOR:MINOR journals
// file data: its options in /proc/fs/ext4 show the default of its
// superblock too, which the mount table does not. False when they cannot
// be read.
bool ext4JournalsData(unsigned major, unsigned minor) {
    std::string device;
    const std::string link =
        "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    if (readLink(link.c_str(), &device) != 0)
        return false;
    device.erase(0, device.rfind('/') + 1);
    std::ifstream options("/proc/fs/ext4/" + device + "/options");
    for (std::string line; std::getline(options, line);)
        if (line == "data=journal")
            return true;
    return false;
}

// Open an unnamed file for writing in the folder FOLDER and store it in
// *FD. Return 0, or the errno value: EOPNOTSUPP, EISDIR or EINVAL when
// the file system has no unnamed files, ENOSPC when it is full.
int openUnnamed(int folder, int* fd) noexcept {
    return openIn(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, fd, 0600);
}

// Create the new file NAME in FOLDER for writing, never opening one that
// exists, and store it in *FD. Return 0, or the errno value.
int createNamed(int folder, const char* name, int* fd) noexcept {
    return openIn(folder, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, fd, 0600);
}

// Ask the file system that FD lies on to discard its free blocks. Return
// 0, or the errno value: EPERM without CAP_SYS_ADMIN, EOPNOTSUPP where the
// file system or the device cannot.
int discardFree(int fd) noexcept {
    // The blocks of files just closed are free only once the file system
    // has written its journal out; until then there is nothing to discard.
    // Where that flush fails, what is free is discarded all the same, and
    // the flush's error says that some blocks may not have been.
    const int flushed = detail::flushFileSystem(fd);
    fstrim_range range{0, UINT64_MAX, 0};
    if (ioctl(fd, FITRIM, &range) != 0)
        return errno;
    return flushed;
}

// The failure the errno value ERROR stands for.
Error failed(int error) {
    Error::Code code = Error::Code::failed;
    if (error == ENOSPC || error == EDQUOT)
        code = Error::Code::noSpace;
    else if (error == EFBIG)
        code = Error::Code::tooLarge;
    return failure(detail::reasonText(error), code);
}

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::regular;
    if (S_ISDIR(mode))
        return EntryKind::folder;
    if (S_ISLNK(mode))
        return EntryKind::symbolicLink;
    return EntryKind::other;
}

FileStatus fromStatus(const Status& st) {
    return {{st.device, st.inode}, st.links, st.size, st.blocks * 512, kindOf(st.mode)};
}

// The kind of a listed entry from readdir's TYPE; DT_UNKNOWN is looked up.
EntryKind listedKind(int folder, const char* name, unsigned char type) {
    switch (type) {
    case DT_REG:
        return EntryKind::regular;
    case DT_DIR:
        return EntryKind::folder;
    case DT_LNK:
        return EntryKind::symbolicLink;
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::other;
    }
    Status st;
    // An entry that cannot be looked at counts as "other": it is removed by
    // its name, never opened.
    if (statusOf(folder, name, 0, &st) != 0)
        return EntryKind::other;
    return kindOf(st.mode);
}

// A folder entered by the walk: its entries are read and its own handle is
// flushed; O_NOFOLLOW refuses a symbolic link put in its place, and
// O_NOATIME leaves its access time, which only the owner (or CAP_FOWNER)
// may ask for.
constexpr int kSubfolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// Why the entry of mode MODE cannot be overwritten in place.
const char* notRegularReason(mode_t mode) {
    if (S_ISLNK(mode))
        return kSymbolicLink;
    if (S_ISDIR(mode))
        return kFolder;
    return kNotRegular;
}

// Reopen the file of the path-only descriptor LOOK for writing and store
// the new descriptor in *FD. Return 0, or the errno value: nothing was
// opened (EWOULDBLOCK: another process holds a lease on the file).
int reopenForWriting(int look, int* fd) {
    return openIn(AT_FDCWD, descriptorPath(look).c_str(), kWriteFlags, fd);
}

// Whether the mount table of this process lists PATH as a mount point.
// Return 0, or the errno value: the table cannot be read.
int listedAsMountPoint(const std::string& path, bool* listed) {
    std::string text;
    if (int error = detail::readWhole(kMountTable, &text, detail::kMostMountTableBytes))
        return error;
    *listed = false;
    for (const Mount& mount : parseMountTable(text))
        if (mount.point == path)
            *listed = true;
    return 0;
}

}  // namespace

namespace detail {

int renameNoReplace(int folder, const char* from, const char* to, RenameWay way) noexcept {
    if (way == RenameWay::noReplaceFlag) {
        int error = renameExclusive(folder, from, to);
        if (!flagUnknown(error))
            return error;
    }
    return renameByLink(folder, from, to);
}

std::string trimReason(std::string text) {
    std::size_t end = text.find_last_not_of(". ");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string reasonText(int error) {
    char buffer[256];
    return trimReason(strerror_r(error, buffer, sizeof buffer));
}

}  // namespace detail

Result<int> LinuxFileSystem::openFolder(const std::string& path) {
    if (!wholeName(path))
        return failure(kZeroByte);
    int fd = -1;
    const char* name = path.empty() ? "." : path.c_str();
    int error = openIn(AT_FDCWD, name, kFolderFlags, &fd);
    if (error == EACCES)
        error = openIn(AT_FDCWD, name, kFolderPathFlags, &fd);
    if (error) {
        if (error == ENOENT || error == ENOTDIR)
            return failure(kNoSuchFile, Error::Code::missing);
        return failed(error);
    }
    return fd;
}

// Whether something is mounted on the entry NAME of FOLDER, whose
// path-only handle LOOK is: the mounts the two lie in are compared, and
// only where the system gives no mount is the mount table asked.
Result<bool> LinuxFileSystem::mountedAt(int folder, int look, const std::string& name) {
    std::uint64_t above = 0, here = 0;
    const int aboveError = detail::mountIdOf(folder, &above);
    const int error = aboveError ? aboveError : detail::mountIdOf(look, &here);
    if (error == 0)
        return above != here;
    std::string path = folderPath(folder, {});
    if (path.empty() || path.front() != '/')
        return failed(error);
    path = path == "/" ? "/" + name : path + "/" + name;
    bool listed = false;
    if (listedAsMountPoint(path, &listed) != 0)
        return failed(error);
    // An entry that refuses a look (another user's FUSE mount, to root)
    // and is listed is mounted; one the table does not list is not, when
    // the folder and the entry could be looked at.
    if (listed)
        return true;
    if (error == EOPNOTSUPP || error == ENOSYS || error == EINVAL)
        return false;
    return failed(error);
}

namespace {

// The entry NAME of FOLDER itself, opened path-only (kLookFlags): its handle.
Result<int> lookAt(int folder, const std::string& name) {
    if (!wholeName(name))
        return failure(kZeroByte);
    int look = -1;
    if (int error = openIn(folder, name.c_str(), kLookFlags, &look))
        return error == ENOENT ? failure(kNoSuchFile, Error::Code::missing) : failed(error);
    return look;
}

}  // namespace

Result<bool> LinuxFileSystem::mountedOn(int folder, const std::string& name) {
    const Result<int> looked = lookAt(folder, name);
    if (!looked.ok())
        return looked.error();
    const UniqueFd look(*looked);
    return mountedAt(folder, look.get(), name);
}

Result<OpenFile> LinuxFileSystem::openFile(int folder, const std::string& name) {
    const Result<int> looked = lookAt(folder, name);
    if (!looked.ok())
        return looked.error();
    UniqueFd look(*looked);
    // The name of a file bound over it from elsewhere is not opened for
    // writing. The handle looked at is the one reopened below, so no mount
    // can come in between. A mount point that refuses a look (another
    // user's FUSE mount, to root) is mounted.
    const Result<bool> mounted = mountedAt(folder, look.get(), name);
    if (!mounted.ok()) {
        return mounted.error();
    }
    Status st;
    const int unseen = statusOf(look.get(), "", AT_EMPTY_PATH, &st);
    if (unseen == 0 && !S_ISREG(st.mode)) {
        return failure(notRegularReason(st.mode), Error::Code::notRegular);
    }
    if (*mounted || unseen) {
        return *mounted ? failure(kMounted, Error::Code::mounted) : failed(unseen);
    }
    // The kernel's own files are settings of the running system: not even
    // opened for writing.
    struct statfs fs;
    if (int error = fileSystemOf(look.get(), &fs)) {
        return failed(error);
    }
    if (kernelFileSystem(typeName(magicOf(fs)))) {
        return failure(kNotOnDisk, Error::Code::notRegular);
    }
    int opened = -1;
    const int refused = reopenForWriting(look.get(), &opened);
    look.reset();
    UniqueFd fd(opened);
    if (refused) {
        // Only a lease held by another process makes a regular file's open
        // wait.
        if (refused == EWOULDBLOCK)
            return failure(openerReason(st, true), Error::Code::openElsewhere);
        return failed(refused);
    }
    if (std::string why = openElsewhere(fd.get(), st); !why.empty()) {
        return failure(std::move(why), Error::Code::openElsewhere);
    }
    if (int error = blockingAgain(fd.get())) {
        return failed(error);
    }
    return OpenFile{fd.release(), fromStatus(st)};
}

Result<FileStatus> LinuxFileSystem::status(int handle) {
    Status st;
    if (int error = statusOf(handle, "", AT_EMPTY_PATH, &st))
        return failed(error);
    return fromStatus(st);
}

Result<FileStatus> LinuxFileSystem::statusAt(int folder, const std::string& name) {
    if (!wholeName(name))
        return failure(kZeroByte);
    Status st;
    if (int error = statusOf(folder, name.c_str(), 0, &st))
        return error == ENOENT ? failure(kNoSuchFile, Error::Code::missing) : failed(error);
    return fromStatus(st);
}

Result<void> LinuxFileSystem::rename(int folder, const std::string& from, const std::string& to) {
    if (!wholeName(from) || !wholeName(to))
        return failure(kZeroByte);
    if (int error = detail::renameNoReplace(folder, from.c_str(), to.c_str(),
                                            detail::RenameWay::noReplaceFlag))
        return failed(error);
    return {};
}

Result<std::size_t> LinuxFileSystem::write(int handle, std::uint64_t offset,
                                           const unsigned char* data, std::size_t size) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return failed(EFBIG);
    std::size_t written = 0;
    if (int error = writeAt(handle, data, size, static_cast<off_t>(offset), &written))
        return failed(error);
    return written;
}

Result<void> LinuxFileSystem::writeBehind(int handle, std::uint64_t offset, std::size_t size) {
    const auto length = static_cast<off_t>(size);
    if (offset >= kWriteBehindLag) {
        if (int error = syncRange(handle, static_cast<off_t>(offset - kWriteBehindLag), length,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                      SYNC_FILE_RANGE_WAIT_AFTER))
            return failed(error);
    }
    if (int error = syncRange(handle, static_cast<off_t>(offset), length, SYNC_FILE_RANGE_WRITE))
        return failed(error);
    return {};
}

Result<void> LinuxFileSystem::flush(int handle) {
    int error = detail::flushData(handle);
    // Some special files know only the whole fsync.
    if (error == EINVAL)
        error = detail::flushFile(handle);
    if (error)
        return failed(error);
    return {};
}

Result<std::vector<DataRange>> LinuxFileSystem::dataRanges(int handle) {
    Status st;
    if (int error = statusOf(handle, "", AT_EMPTY_PATH, &st))
        return failed(error);
    const auto length = static_cast<off_t>(st.size);
    std::vector<DataRange> ranges;
    for (off_t from = 0; from < length;) {
        off_t data = 0, hole = 0;
        int error = seekTo(handle, from, SEEK_DATA, &data);
        if (error == 0)
            error = seekTo(handle, data, SEEK_HOLE, &hole);
        if (error == ENXIO)  // no data after `from`
            break;
        if (error == EINVAL)  // no holes known here: all of it is data
            return std::vector<DataRange>{{0, st.size}};
        if (error)
            return failed(error);
        if (data >= length)
            break;
        hole = std::min(hole, length);
        ranges.push_back(
            {static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole - data)});
        from = hole;
    }
    return ranges;
}

Result<void> LinuxFileSystem::mayRemove(int folder, int file) {
    // The attributes first: they refuse root too, and say why better than
    // the access check would (EPERM). A path-only handle cannot be asked;
    // the access check and the delete will tell.
    unsigned flags = 0;
    if (fileAttributes(folder, &flags) == 0) {
        if (flags & FS_IMMUTABLE_FL)
            return failure(kImmutableFolder);
        if (flags & FS_APPEND_FL)
            return failure(kAppendOnlyFolder);
    }
    if (int error = mayChangeEntries(folder))
        return failed(error);
    Status dir, st;
    if (int error = statusOf(folder, "", AT_EMPTY_PATH, &dir))
        return failed(error);
    if (int error = statusOf(file, "", AT_EMPTY_PATH, &st))
        return failed(error);
    const uid_t me = geteuid();
    if ((dir.mode & S_ISVTX) && me != dir.owner && me != st.owner && !mayOverrideOwners())
        return failure(kStickyFolder);
    return {};
}

Result<void> LinuxFileSystem::flushFolder(int folder, int file) {
    int error = detail::flushFile(folder);
    // A path-only handle cannot be flushed, and some file systems flush no
    // folders: the whole file system is flushed instead.
    if ((error == EBADF || error == EINVAL) && file >= 0)
        error = detail::flushFileSystem(file);
    if (error)
        return failed(error);
    return {};
}

Result<void> LinuxFileSystem::remove(int folder, const std::string& name) {
    if (!wholeName(name))
        return failure(kZeroByte);
    if (int error = removeEntry(folder, name.c_str()))
        return error == ENOENT ? failure(kNoSuchFile, Error::Code::missing) : failed(error);
    return {};
}

Result<int> LinuxFileSystem::openSubfolder(int folder, const std::string& name) {
    if (!wholeName(name))
        return failure(kZeroByte);
    int fd = -1;
    int error = openIn(folder, name.c_str(), kSubfolderFlags | O_NOATIME, &fd);
    if (error == EPERM)
        error = openIn(folder, name.c_str(), kSubfolderFlags, &fd);
    if (error == 0)
        return fd;
    if (error == ENOENT)
        return failure(kNoSuchFile, Error::Code::missing);
    if (error == ELOOP || error == ENOTDIR) {
        Status st;
        const bool looked = statusOf(folder, name.c_str(), 0, &st) == 0;
        return failure(looked && S_ISLNK(st.mode) ? kSymbolicLink : "not a folder",
                       Error::Code::notRegular);
    }
    return failed(error);
}

Result<std::vector<FolderEntry>> LinuxFileSystem::list(int folder) {
    detail::FolderListing listing(folder, ".");
    if (!listing.open()) {
        const int error = listing.openError();
        if (error == EACCES && readableNotEnterable(folder))
            return failure(detail::reasonText(error), Error::Code::notEnterable);
        return failed(error);
    }
    std::vector<FolderEntry> entries;
    while (const char* name = listing.next())
        entries.push_back({name, listedKind(listing.fd(), name, listing.type())});
    if (listing.failed())
        return failed(errno);
    return entries;
}

Result<std::uint64_t> LinuxFileSystem::mountOf(int handle) {
    std::uint64_t mount = 0;
    if (int error = detail::mountIdOf(handle, &mount))
        return failed(error);
    return mount;
}

Result<void> LinuxFileSystem::removeFolder(int folder, const std::string& name) {
    if (!wholeName(name))
        return failure(kZeroByte);
    if (int error = removeEntry(folder, name.c_str(), AT_REMOVEDIR))
        return error == ENOENT ? failure(kNoSuchFile, Error::Code::missing) : failed(error);
    return {};
}

Result<DiskFacts> LinuxFileSystem::diskFacts(int handle) {
    struct statfs fs;
    if (int error = fileSystemOf(handle, &fs))
        return failed(error);
    DiskFacts facts;
    const std::uint64_t type = magicOf(fs);
    facts.type = typeName(type);
    unsigned flags = 0;
    if (fileAttributes(handle, &flags) == 0) {
        facts.noCopyOnWrite = flags & FS_NOCOW_FL;
        facts.inlineData = flags & FS_INLINE_DATA_FL;
        facts.journalData = flags & FS_JOURNAL_DATA_FL;
    }
    if (type == EXT4_SUPER_MAGIC && !facts.journalData) {
        Status st;
        if (statusOf(handle, "", AT_EMPTY_PATH, &st) == 0) {
            std::lock_guard<std::mutex> lock(journalsMutex_);
            auto known = journals_.find(st.device);
            if (known == journals_.end())
                known =
                    journals_
                        .emplace(st.device, ext4JournalsData(major(st.device), minor(st.device)))
                        .first;
            facts.journalData = known->second;
        }
    }
    return facts;
}

Result<std::vector<Extent>> LinuxFileSystem::extents(int handle) {
    std::vector<Extent> extents;
    constexpr std::uint32_t kBatch = 64;
    alignas(fiemap) unsigned char buffer[sizeof(fiemap) + kBatch * sizeof(fiemap_extent)];
    auto* map = reinterpret_cast<fiemap*>(buffer);
    std::uint64_t from = 0;
    std::uint32_t sync = FIEMAP_FLAG_SYNC;
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        map->fm_start = from;
        map->fm_length = FIEMAP_MAX_OFFSET - from;
        map->fm_flags = sync;
        map->fm_extent_count = kBatch;
        if (int error = mapExtents(handle, map))
            return failed(error);
        sync = 0;  // the first call placed every delayed write
        const std::uint32_t count = map->fm_mapped_extents;
        for (std::uint32_t i = 0; i < count; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            extents.push_back({e.fe_logical, e.fe_physical, e.fe_length, e.fe_flags});
        }
        if (count == 0 || (map->fm_extents[count - 1].fe_flags & FIEMAP_EXTENT_LAST))
            return extents;
        const fiemap_extent& last = map->fm_extents[count - 1];
        from = last.fe_logical + last.fe_length;
    }
}

Result<ReadBack> LinuxFileSystem::readBack(int handle, std::uint64_t offset, unsigned char* into,
                                           std::size_t size) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return failed(EFBIG);
    const auto at = static_cast<off_t>(offset);
    ReadBack back;
    // Past the cache: as much as the alignment allows, from the start.
    std::uint32_t memory = 1, align = kReadAlignment;
    const int asked = directAlignment(handle, &memory, &align);
    std::size_t direct = 0;
    if ((asked == 0 || asked == ENODATA) && align != 0 && memory != 0 && offset % align == 0 &&
        reinterpret_cast<std::uintptr_t>(into) % memory == 0)
        direct = size / align * align;
    if (direct > 0 && readPastCache(handle, true) == 0) {
        std::size_t got = 0;
        const int error = readAt(handle, into, direct, at, &got);
        if (int cleared = readPastCache(handle, false))
            return failed(cleared);
        if (error == 0) {
            back.bytes = got;
            back.fromDisk = true;
            if (got < direct || got == size)
                return back;
        } else if (error != EINVAL) {
            return failed(error);
        }
    }
    // The rest after asking the cache to let it go; shown to come from the
    // disk only when its first bytes are out of the cache.
    const std::size_t from = back.bytes;
    const auto rest = at + static_cast<off_t>(from);
    dropCachedFrom(handle,
                   rest / static_cast<off_t>(kReadAlignment) * static_cast<off_t>(kReadAlignment));
    std::size_t cached = 0;
    const int probe = readFromCacheOnly(handle, into + from, size - from, rest, &cached);
    const bool fromDisk = probe == EAGAIN;
    if (probe != 0 && probe != EAGAIN)
        cached = 0;
    std::size_t got = 0;
    if (int error = readAt(handle, into + from + cached, size - from - cached,
                           rest + static_cast<off_t>(cached), &got))
        return failed(error);
    back.bytes = from + cached + got;
    back.fromDisk = fromDisk;  // and the part before, if any, was read past the cache
    return back;
}

Result<BlockDevice> LinuxFileSystem::openDevice(int handle) {
    if (geteuid() != 0)
        return failure("the device is read only as root");
    Status st;
    if (int error = statusOf(handle, "", AT_EMPTY_PATH, &st))
        return failed(error);
    std::string node;
    const std::string link = "/sys/dev/block/" + std::to_string(major(st.device)) + ":" +
                             std::to_string(minor(st.device));
    if (readLink(link.c_str(), &node) != 0)
        return failure("the file system lies on no one block device");
    BlockDevice device;
    device.path = "/dev/" + node.substr(node.rfind('/') + 1);
    UniqueFd fd;
    if (int error = openIn(AT_FDCWD, device.path.c_str(),
                           O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, &fd))
        return failure(device.path + ": " + detail::reasonText(error));
    mode_t mode = 0;
    std::uint64_t number = 0;
    int error = nodeOf(fd.get(), &mode, &number);
    if (error == 0 && (!S_ISBLK(mode) || number != st.device))
        return failure(device.path + " is not the device the file lies on");
    if (error == 0)
        error = logicalBlockSize(fd.get(), &device.blockSize);
    if (error)
        return failure(device.path + ": " + detail::reasonText(error));
    device.handle = fd.release();
    return device;
}

Result<std::size_t> LinuxFileSystem::readDevice(int device, std::uint64_t offset,
                                                unsigned char* into, std::size_t size) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return failed(EFBIG);
    std::size_t got = 0;
    if (int error = readAt(device, into, size, static_cast<off_t>(offset), &got))
        return failed(error);
    return got;
}

void LinuxFileSystem::close(int handle) {
    if (handle >= 0)
        closeHandle(handle);
}

Result<SpaceFacts> LinuxFileSystem::space(int folder) {
    struct statfs fs;
    if (int error = fileSystemOf(folder, &fs))
        return failed(error);
    SpaceFacts facts;
    facts.type = typeName(magicOf(fs));
    const std::uint64_t block = static_cast<std::uint64_t>(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bfree) * block;
    const std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * block;
    facts.free = free;
    facts.available = available;
    // ext2, ext3 and ext4 keep blocks for root: root may fill them, anyone
    // else may not. What other file systems hold back (btrfs's reserve for
    // its own records, say) is theirs, whoever asks.
    if (magicOf(fs) == EXT4_SUPER_MAGIC) {
        if (geteuid() == 0)
            facts.available = free;
        else
            facts.reservedForRoot = free - available;
    }
    return facts;
}

Result<int> LinuxFileSystem::createUnnamed(int folder) {
    int fd = -1;
    int error = openUnnamed(folder, &fd);
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
        // No unnamed files here: a name that is taken away at once.
        char name[64];
        std::snprintf(name, sizeof name, ".quarn-fill-%ld-%lx", static_cast<long>(getpid()),
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&fd)) ^
                          static_cast<unsigned long>(time(nullptr)));
        error = createNamed(folder, name, &fd);
        if (error == 0)
            removeEntry(folder, name);
    }
    if (error)
        return failed(error);
    return fd;
}

Result<void> LinuxFileSystem::trim(int folder) {
    UniqueFd fd;
    if (int error = openIn(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, &fd))
        return failed(error);
    if (const int error = discardFree(fd.get()))
        return failed(error);
    return {};
}

std::string LinuxFileSystem::folderPath(int folder, const std::string& fallback) {
    std::string path;
    if (readLink(descriptorPath(folder).c_str(), &path) == 0 && !path.empty() &&
        path.front() == '/')
        return path;
    if (!fallback.empty() && fallback.front() == '/')
        return fallback;
    std::string current = currentFolder();
    // Without a current folder the name is the best there is.
    if (current.empty())
        return fallback;
    if (current.back() != '/')
        current += '/';
    return current + fallback;
}

std::string currentFolder() {
    std::unique_ptr<char, decltype(&free)> folder(getcwd(nullptr, 0), &free);
    return folder ? std::string(folder.get()) : std::string();
}

}  // namespace quarn::platform
