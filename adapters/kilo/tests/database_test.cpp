/*
 * Tests the Kilo per-database reader by listing entry ids. Unreadable databases give none, and in
 * a table mixing good and bad rows only the good ones become entries, in row order.
 */
#include "meterly_adapter_kilo/detail/database.hpp"

#include <gtest/gtest.h>

#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_kilo::database::load_entries_from_database;
using meterly_core::pricing::PricingMap;

// An empty catalog is enough because only ids are compared; being static, it is built once.
std::vector<std::string> ids_of(const fs::path& db) {
    static const PricingMap catalog;
    std::vector<std::string> ids;
    for (const auto& entry : load_entries_from_database(db, catalog)) ids.push_back(entry.id);
    return ids;
}

// Rows with a NULL column, broken or non-object JSON, or non-UTF-8 text in the
// data are skipped or read lossily; the rows after them are still read.
TEST(KiloLoader, RowsAndUnreadableDatabases) {
    meterly_test::TempDir dir;

    const fs::path missing = dir.path() / "missing" / "kilo.db";
    EXPECT_TRUE(ids_of(missing).empty());
    EXPECT_FALSE(fs::exists(missing));

    const fs::path no_table = dir.path() / "no_table.db";
    meterly_test::write_db(no_table, "CREATE TABLE other (x);");
    EXPECT_TRUE(ids_of(no_table).empty());

    const fs::path db = dir.path() / "kilo.db";
    // A minimal assistant message with created time 5 and one input token, and no id of its own,
    // so each entry's id is the database path, ':' and the row id.
    const std::string ok = R"('{"role":"assistant","modelID":"m","time":{"created":5},"tokens":{"input":1}}')";
    meterly_test::write_db(db,
                           "CREATE TABLE message (id TEXT, session_id TEXT, data TEXT);"
                           "INSERT INTO message VALUES"
                           " ('a', 's', " +
                               ok +
                               "),"
                               " (NULL, 's', " +
                               ok +
                               "),"
                               " ('b', NULL, " +
                               ok +
                               "),"
                               " ('c', 's', NULL),"
                               " ('d', 's', '{broken'),"
                               " ('e', 's', '\"just text\"'),"
                               " ('f', 's', "
                               "CAST(X'"
                               "7B22726F6C65223A22617373697374616E74222C226D6F64656C4944223A226DFF222C2274696D65223A7B2"
                               "263726561746564223A357D2C22746F6B656E73223A7B22696E707574223A317D7D' AS TEXT)),"
                               " (7, 8, " +
                               ok + ");");
    // Only rows 'a', 'f' and the integer-keyed 7 remain. A NULL id, session id or data drops its
    // row, as do broken JSON and a bare string. The non-UTF-8 row f still gives an entry, and the
    // integer row id 7 is read as the text "7".
    EXPECT_EQ(ids_of(db), (std::vector<std::string>{db.string() + ":a", db.string() + ":f", db.string() + ":7"}));
}

}  // namespace
