#include "meterly_adapter_common/readonly_open.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace meterly_adapter_common::sqlite {

namespace fs = std::filesystem;

namespace {

// --- The read-only VFS ------------------------------------------------------------

// Files that belong to a database on disk; temporary files SQLite makes for
// sorting and statement journals (in the temporary directory) stay writable.
constexpr int kDatabaseFiles =
    SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL;

int open_read_only_file(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    if (name != nullptr && (flags & kDatabaseFiles) != 0) {
        flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE);
        flags |= SQLITE_OPEN_READONLY;
    }
    return base->xOpen(base, name, file, flags, out_flags);
}

int refuse_delete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

// SQLite's unix VFS opens with a plain open(2), which waits forever on a FIFO
// that no process writes to. Every open is made non-blocking (nothing changes
// for regular files and directories), and a FIFO is refused.
int open_without_waiting(const char* path, int flags, int mode) {
    const int fd = ::open(path, flags | O_NONBLOCK, mode);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    return fd;
}

// SQLite, running as root, hands the -wal and -shm files it opens to the
// database's owner. A file opened only for reading is left as it is.
int fchown_unless_read_only(int fd, uid_t uid, gid_t gid) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0 && (status & O_ACCMODE) == O_RDONLY) return 0;
    return ::fchown(fd, uid, gid);
}

// --- What lies on disk ------------------------------------------------------------

// The first bytes of every SQLite database file.
constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// SQLite's lock bytes in the database file.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kReservedByte = kPendingByte + 1;
constexpr off_t kLockBytes = 2 + 510;

class Fd {
public:
    explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool read_at(int fd, void* buffer, std::size_t size, off_t offset) {
    ssize_t got = -1;
    do {
        got = ::pread(fd, buffer, size, offset);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(size);
}

// Whether another process holds a lock on any byte of [start, start + length)
// of the file. Asking takes no lock. An error counts as locked.
bool locked_by_another_process(int fd, off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    if (::fcntl(fd, F_GETLK, &lock) != 0) return true;
    return lock.l_type != F_UNLCK;
}

std::optional<off_t> file_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_size;
}

// A rollback journal that SQLite would play back on the next read: it exists,
// is not empty, its first byte is not zero, the database is not empty and no
// process holds the write lock that a live transaction takes.
bool has_hot_journal(const std::string& db, int db_fd, off_t db_size) {
    if (db_size == 0) return false;
    const Fd journal(db + "-journal");
    if (journal.get() < 0) return false;
    unsigned char first = 0;
    if (!read_at(journal.get(), &first, 1, 0) || first == 0) return false;
    return !locked_by_another_process(db_fd, kReservedByte, 1);
}

// --- The private copy -------------------------------------------------------------

struct FileState {
    off_t size = -1;
    long long mtime_ns = 0;
    bool operator==(const FileState&) const = default;
};

std::optional<FileState> state_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileState{st.st_size, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool copy_file(const std::string& from, const std::string& to) {
    const Fd in(from);
    if (in.get() < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return false;
    std::vector<char> buffer(256 * 1024);
    bool ok = true;
    while (ok) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            ok = put > 0;
            done += put;
        }
    }
    return ::close(out) == 0 && ok;
}

// A new directory under $TMPDIR (or /tmp), removed with everything in it when
// the object dies.
class PrivateDir {
public:
    static std::unique_ptr<PrivateDir> make() {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        std::string pattern = base + "/agent-db-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
        return std::unique_ptr<PrivateDir>(new PrivateDir(std::move(pattern)));
    }
    ~PrivateDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    explicit PrivateDir(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

std::unexpected<DbError> failed(int code, std::string text) { return std::unexpected(DbError{code, std::move(text)}); }

// Copies the database `db` and the one of its companion files that exists
// ("-wal" or "-journal") into a private directory, as "db" and "db-wal" or
// "db-journal". Copies taken while either file changed are taken again once,
// then given up.
DbResult<std::unique_ptr<PrivateDir>> private_copy_of(const std::string& db) {
    std::string companion = "-wal";
    if (!state_of(db + companion)) companion = "-journal";
    auto dir = PrivateDir::make();
    if (!dir) return failed(SQLITE_CANTOPEN, "cannot make a private directory");
    const std::string copy = (dir->path() / "db").native();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto db_before = state_of(db);
        const auto companion_before = state_of(db + companion);
        std::error_code ec;
        fs::remove(copy, ec);
        fs::remove(copy + companion, ec);
        if (!copy_file(db, copy) || (companion_before && !copy_file(db + companion, copy + companion)))
            return failed(SQLITE_IOERR, "cannot copy the database");
        if (db_before && state_of(db) == db_before && state_of(db + companion) == companion_before) return dir;
    }
    return failed(SQLITE_BUSY, "database is changing");
}

// Whether another process holds any of SQLite's locks on the database file.
bool held_by_another_process(const std::string& db) {
    const Fd fd(db);
    return fd.get() < 0 || locked_by_another_process(fd.get(), kPendingByte, kLockBytes);
}

struct CloseDb {
    std::shared_ptr<PrivateDir> copy;  // removed once the connection is closed
    void operator()(sqlite3* db) const noexcept {
        if (db == nullptr) return;
        sqlite3_busy_handler(db, nullptr, nullptr);
        sqlite3_close(db);
    }
};

}  // namespace

const char* read_only_vfs() {
    static const char* const name = []() -> const char* {
        // SQLite's allocations, set before its first use (sqlite3_vfs_find
        // below starts it; later these calls are refused and change nothing).
        // Nothing here asks how much memory SQLite holds: without that count
        // each allocation and free skips a global lock and two counters.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        // Each connection takes room for its first 200 cached pages (about
        // 800 KiB, most agent databases whole) in one allocation, in place of
        // one allocation per page read. The cache's size is unchanged.
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 200);
        sqlite3_vfs* base = sqlite3_vfs_find("unix");
        if (base == nullptr) return nullptr;
        static sqlite3_vfs vfs = *base;
        vfs.pNext = nullptr;
        vfs.zName = "unix-read-only";
        vfs.pAppData = base;
        vfs.xOpen = open_read_only_file;
        vfs.xDelete = refuse_delete;
        if (base->xSetSystemCall != nullptr) {
            base->xSetSystemCall(base, "fchown", reinterpret_cast<sqlite3_syscall_ptr>(&fchown_unless_read_only));
            base->xSetSystemCall(base, "open", reinterpret_cast<sqlite3_syscall_ptr>(&open_without_waiting));
        }
        if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) return nullptr;
        return vfs.zName;
    }();
    return name;
}

std::string file_uri(const fs::path& path, std::string_view query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path.native()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri.push_back(c);
        } else {
            const auto b = static_cast<unsigned char>(c);
            uri.push_back('%');
            uri.push_back(kHex[b >> 4]);
            uri.push_back(kHex[b & 0xF]);
        }
    }
    uri += '?';
    uri += query;
    return uri;
}

OpenMode choose_open_mode(const fs::path& real_file) {
    const std::string& db = real_file.native();
    const Fd fd(db);
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return OpenMode::read_only;
    if (has_hot_journal(db, fd.get(), st.st_size)) return OpenMode::private_copy;

    unsigned char header[20];
    if (!read_at(fd.get(), header, sizeof header, 0) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return OpenMode::read_only;
    const bool wal_mode = header[18] == 2 && header[19] == 2;
    if (!wal_mode) return OpenMode::read_only;
    // A log without a single frame adds nothing to the file.
    const auto log_size = file_size(db + "-wal");
    if (!log_size || *log_size == 0) return OpenMode::immutable;
    if (file_size(db + "-shm")) return OpenMode::shared_index;
    return OpenMode::private_copy;
}

DbResult<OpenedDatabase> open_unchanged(const fs::path& path) {
    std::error_code ec;
    // SQLite keeps the log and journal beside the real file, links resolved.
    const fs::path real = fs::canonical(path, ec);
    // Only a regular file can hold a database: a FIFO, socket, device or
    // directory is refused before SQLite opens it.
    struct stat st {};
    if (::stat((ec ? path : real).c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return failed(SQLITE_CANTOPEN, "unable to open database file");
    const OpenMode mode = ec ? OpenMode::read_only : choose_open_mode(real);
    // The two ways that bypass SQLite's locking are taken only when no process
    // holds a lock: a writer in exclusive locking mode keeps its log without an
    // index and may be changing the database under an immutable read or a copy.
    if ((mode == OpenMode::immutable || mode == OpenMode::private_copy) && held_by_another_process(real.native()))
        return failed(SQLITE_BUSY, "database is locked");

    std::shared_ptr<PrivateDir> copy;
    std::string name;
    // A connection is only ever used by the thread that opened it, so it needs
    // no mutex of its own: SQLite would otherwise take one in every call (each
    // step, each column read).
    constexpr int kUnlocked = SQLITE_OPEN_NOMUTEX;
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | kUnlocked;
    const char* vfs = read_only_vfs();
    switch (mode) {
        case OpenMode::read_only:
            name = file_uri(ec ? path : real, "mode=ro");
            break;
        case OpenMode::immutable:
            name = file_uri(real, "immutable=1");
            break;
        case OpenMode::shared_index:
            name = file_uri(real, "mode=ro&readonly_shm=1");
            break;
        case OpenMode::private_copy: {
            auto made = private_copy_of(real.native());
            if (!made) return std::unexpected(std::move(made.error()));
            copy = std::move(*made);
            // The copy is ours: SQLite may recover its log or roll its journal back.
            name = file_uri(copy->path() / "db", "mode=rw");
            flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | kUnlocked;
            vfs = nullptr;
            break;
        }
    }

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, vfs);
    std::shared_ptr<sqlite3> db(raw, CloseDb{std::move(copy)});
    if (rc != SQLITE_OK) return std::unexpected(DbError::of(raw, rc));
    if (raw == nullptr) return std::unexpected(DbError{SQLITE_NOMEM, {}});
    // The last connection to a WAL database to close would try to take the write
    // lock, to checkpoint the log into the database and delete it.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    return OpenedDatabase{std::move(db), mode};
}

}  // namespace meterly_adapter_common::sqlite
