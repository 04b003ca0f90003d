#pragma once
// How an agent's database is opened so that reading it changes nothing on disk:
// no byte, no modification time, no file created, no lock upgraded, whatever
// state the agent left the database in, and still every committed row read.
//
// The way is chosen from what lies beside the database when it is opened:
//   - WAL mode, no write-ahead log: the file alone is the database; it is opened
//     immutable (no lock taken, no -wal or -shm created).
//   - WAL mode, log and shared index (-shm) present (an agent running, idle or
//     inside a transaction, or killed): the index is used read-only, so no read
//     mark is written; the log's committed frames are read.
//   - WAL mode, log without index, or a hot rollback journal (an agent killed in
//     the middle of a transaction): no open mode reads the committed rows without
//     writing beside the database, so the database and its log or journal are
//     copied into a private temporary directory outside the home directory and
//     read there (SQLite recovers the log or rolls the journal back in the copy).
//     The directory is removed when the connection closes. A process holding a
//     lock on the database makes it unreadable for this run instead.
//   - Anything else: a plain read-only open.
// Only a regular file is opened as a database (a FIFO, socket, device or
// directory fails at once). Every open of a file beside the agent's database
// goes through a thin VFS over SQLite's unix one that opens read-only, refuses
// to delete and, when running as root, does not hand files to their owner
// (SQLite's fchown of -wal and -shm); SQLite's own opens never wait (a FIFO put
// in a file's place after the check is refused too).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "meterly_adapter_common/sqlite.hpp"

struct sqlite3;

namespace meterly_adapter_common::sqlite {

// The way `real_file` (symbolic links resolved) would be opened now.
OpenMode choose_open_mode(const std::filesystem::path& real_file);

// An open connection and the way it was opened. Dropping the last owner of `db`
// closes it and removes its private copy, if any.
struct OpenedDatabase {
    std::shared_ptr<sqlite3> db;
    OpenMode mode = OpenMode::read_only;
};

// Opens the database at `path` (a valid UTF-8 path) the way choose_open_mode
// says.
DbResult<OpenedDatabase> open_unchanged(const std::filesystem::path& path);

// The name of the VFS that opens every file read-only (registered on first use).
const char* read_only_vfs();

// "file:<path>?<query>" with every byte of the path other than unreserved
// characters and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path, std::string_view query);

}  // namespace meterly_adapter_common::sqlite
