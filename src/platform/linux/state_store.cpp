// The state file on a Linux file system: resolving its path, its lock, the
// atomic save and the folders it lives in.
#include "platform/linux/state_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/fd_io.h"
#include "platform/sim/state_format.h"

namespace {

// A state file is a few kilobytes; anything near this is something else.
const off_t STATE_FILE_LIMIT = 1 << 20;

std::string errno_text(int error) {
    return std::strerror(error);
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What only a regular file passes; `info` is the file's stat.
bool is_state_file_kind(const std::string& path, const struct stat& info, std::string& message) {
    if (S_ISDIR(info.st_mode)) {
        message = path + ": is a directory, not a state file";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        message = path + ": is not a regular file";
        return false;
    }
    return true;
}

// Whether --reset may replace a file that holds `text` (read whole, at most
// STATE_FILE_LIMIT bytes): empty, or a JSON object's start after blanks and
// a UTF-8 byte order mark (which the reader skips).
bool starts_like_a_state(const std::string& text) {
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
        ++i;
    }
    return text.empty() || (i < text.size() && text[i] == '{');
}

} // namespace

StateSaveCalls state_save_calls = {::write, ::fsync, ::rename};

std::string state_file_foreign_message(const std::string& path) {
    return path + ": not a memtap state file; --reset leaves it alone";
}

int state_file_check_folder(const std::string& path, std::string& message) {
    std::string folder = folder_of(path);
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) {
        int error = errno;
        message = path + ": cannot be created: " +
                  (error == ENOENT ? "the folder " + folder + " does not exist"
                                   : folder + ": " + errno_text(error));
        return STATE_IO_ERROR;
    }
    if (!S_ISDIR(info.st_mode)) {
        message = path + ": cannot be created: " + folder + " is not a folder";
        return STATE_IO_ERROR;
    }
    return STATE_OK;
}

int state_file_resolve(const std::string& path, std::string& resolved, std::string& message) {
    resolved = path;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        // Missing: the run creates it. Any other trouble with the folders
        // above shows when they are made.
        return STATE_OK;
    }
    bool link = S_ISLNK(info.st_mode);
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        int error = errno;
        if (link && error == ENOENT) {
            // Neither replaced by a file nor followed to create the file it
            // names: the link says the state lives elsewhere, and that place
            // is gone.
            message = path + ": is a symbolic link to a file that does not exist";
            return STATE_INVALID;
        }
        message = path + ": " + errno_text(error);
        return STATE_INVALID;
    }
    resolved = real;
    std::free(real);
    if (::stat(resolved.c_str(), &info) != 0) {
        message = resolved + ": " + errno_text(errno);
        return STATE_INVALID;
    }
    if (!is_state_file_kind(resolved, info, message)) {
        return STATE_INVALID;
    }
    if (::faccessat(AT_FDCWD, resolved.c_str(), R_OK, AT_EACCESS) != 0) {
        message = resolved + ": cannot be read: " + errno_text(errno);
        return STATE_INVALID;
    }
    return STATE_OK;
}

namespace {

// The whole file at `path` into `text` (Loaded when it was read), or why not:
// Missing, Unreadable, IoError, Foreign (larger than a state file), with
// `message`.
StateLoad read_state_text(const std::string& path, std::string& text, std::string& message) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        int error = errno;
        if (error == ENOENT) {
            return StateLoad::Missing;
        }
        message = path + ": " + errno_text(error);
        return error == EACCES || error == ENOTDIR ? StateLoad::Unreadable : StateLoad::IoError;
    }
    if (!is_state_file_kind(path, info, message)) {
        return StateLoad::Unreadable;
    }
    if (info.st_size > STATE_FILE_LIMIT) {
        message = path + ": too large for a memtap state file (" + std::to_string(info.st_size) +
                  " bytes)";
        return StateLoad::Foreign;
    }
    // Not through a link put in its place since it was resolved: what is
    // judged here must be the file the save replaces.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        message = path + (error == ELOOP ? ": is a symbolic link"
                                         : ": cannot be read: " + errno_text(error));
        return error == EACCES || error == EPERM || error == ELOOP ? StateLoad::Unreadable
                                                                   : StateLoad::IoError;
    }
    // Straight into the text, with a byte to spare so that the end shows in
    // one more read (a file that grew meanwhile makes room for itself).
    text.assign(static_cast<size_t>(info.st_size) + 1, '\0');
    size_t length = 0;
    for (;;) {
        if (length == text.size()) {
            text.resize(text.size() * 2);
        }
        ssize_t n = ::read(fd, text.data() + length, text.size() - length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            ::close(fd);
            message = path + ": read error: " + errno_text(error);
            return StateLoad::IoError;
        }
        if (n == 0) {
            break;
        }
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(length);
    if (length > static_cast<size_t>(STATE_FILE_LIMIT)) { // grew since the stat
        message =
            path + ": too large for a memtap state file (" + std::to_string(length) + " bytes)";
        return StateLoad::Foreign;
    }
    return StateLoad::Loaded;
}

} // namespace

StateLoad state_file_load(const std::string& path, SimMachine& machine, std::string& message) {
    std::string text;
    StateLoad read = read_state_text(path, text, message);
    if (read != StateLoad::Loaded) {
        return read;
    }
    if (text.empty()) {
        message = path + ": the file is empty (not a memtap state file)";
        return StateLoad::Damaged;
    }
    std::string problem;
    if (!state_from_text(text, machine, problem)) {
        message = path + ": " + problem;
        return starts_like_a_state(text) ? StateLoad::Damaged : StateLoad::Foreign;
    }
    return StateLoad::Loaded;
}

int state_file_check_replaceable(const std::string& path, std::string& message) {
    std::string text, problem;
    StateLoad read = read_state_text(path, text, problem);
    if (read == StateLoad::Foreign || (read == StateLoad::Loaded && !starts_like_a_state(text))) {
        message = state_file_foreign_message(path);
        return STATE_INVALID;
    }
    return STATE_OK; // anything else the load reports
}

int state_file_save(const std::string& path, const SimMachine& machine, std::string& message) {
    std::string text = state_file_text(machine);
    std::string temporary = path + ".tmp";
    struct stat info;
    bool existed = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);

    // A fresh file of our own: whatever a crashed run (or anyone else) left
    // under the temporary name, a symbolic link included, is never written
    // through.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        message = temporary + ": cannot be removed: " + errno_text(errno);
        return STATE_IO_ERROR;
    }
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        message = temporary + ": cannot be created: " + errno_text(errno);
        return STATE_IO_ERROR;
    }
    auto fail = [&](const std::string& what) {
        int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        message = path + ": " + what + ": " + errno_text(error);
        return STATE_IO_ERROR;
    };
    if (!write_all(fd, text, state_save_calls.write)) {
        return fail("cannot be written");
    }
    if (existed && ::fchmod(fd, info.st_mode & 07777) != 0) {
        return fail("cannot keep its permissions");
    }
    if (state_save_calls.fsync(fd) != 0) {
        return fail("cannot be written to the disk");
    }
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        return fail("cannot be written");
    }
    if (state_save_calls.rename(temporary.c_str(), path.c_str()) != 0) {
        return fail("cannot be replaced");
    }
    // The rename lasts once the folder is on the disk.
    int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        state_save_calls.fsync(folder);
        ::close(folder);
    }
    return STATE_OK;
}

int state_file_make_folders(const std::string& path, std::string& message) {
    std::string folder = folder_of(path);
    struct stat info;
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return STATE_OK; // the usual case: one call, not one for each folder above
    }
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string prefix = slash == std::string::npos ? folder : folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            message = prefix + ": cannot create the folder: " + errno_text(errno);
            return STATE_IO_ERROR;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        message = folder + ": is not a folder";
        return STATE_IO_ERROR;
    }
    return STATE_OK;
}

int state_file_lock(const std::string& path, StateLock& lock, std::string& message) {
    std::string lock_path = path + ".lock";
    // Not through a symbolic link: a link planted under this name would
    // make memtap create or open the file it names, with memtap's rights.
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        int error = errno;
        message =
            lock_path + (error == ELOOP ? ": is a symbolic link, which memtap does not follow"
                                        : ": cannot create the lock file: " + errno_text(error));
        return STATE_IO_ERROR;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        message = lock_path + ": is not a regular file";
        ::close(fd);
        return STATE_IO_ERROR;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            message = lock_path + ": cannot lock: " + errno_text(errno);
            ::close(fd);
            return STATE_IO_ERROR;
        }
        std::fprintf(stderr, "memtap: waiting for another memtap using %s\n", path.c_str());
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                message = lock_path + ": cannot lock: " + errno_text(errno);
                ::close(fd);
                return STATE_IO_ERROR;
            }
        }
    }
    lock.fd = fd;
    return STATE_OK;
}

void state_file_unlock(StateLock& lock) {
    if (lock.fd >= 0) {
        ::close(lock.fd);
        lock.fd = -1;
    }
}
