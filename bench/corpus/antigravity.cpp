// Antigravity: ~/.gemini/antigravity/conversations/<id>.db, one SQLite database per
// conversation. Every model call is recorded twice, as a step (with the step's
// text) and as a generator call (with the prompt it was given), both carrying the
// usage under one response id.

#include "generators.hpp"

#include "database.hpp"
#include "proto_writer.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kAntigravityKnown[] = {"Gemini 3 Pro (High)", "Gemini 2.5 Pro", "Claude 3.7 Sonnet",
                                                  "Gemini 2.5 Flash", "gemini-3-pro-low"};
// Numeric model ids, written into field 1 of only some usage messages.
constexpr std::uint64_t kAntigravityKnownIds[] = {246, 333, 312, 1016};
constexpr std::string_view kAntigravityUnknown[] = {"Kimi K2 (beta)", "Experimental Agent Model"};

using antigravity_test::ProtoWriter;

// Milliseconds are split into whole seconds (field 1) and nanoseconds (field 2). For example,
// 1,700,000,123 ms gives 1,700,000 and 123,000,000.
ProtoWriter proto_time(std::int64_t ms) {
    return ProtoWriter()
        .varint(1, static_cast<std::uint64_t>(ms / 1000))
        .varint(2, static_cast<std::uint64_t>(ms % 1000) * 1'000'000);
}

// Each object owns its own in-memory database, so each conversation starts from a fresh schema.
// The generator and pools are borrowed and must outlive it.
class AntigravityConversation {
public:
    AntigravityConversation(Rng& rng, const Pools& pools, std::int64_t start, std::string_view model)
        : rng_(rng), pools_(pools), clock_(start), model_(model) {}

    // The database file's bytes, once it holds at least `size` bytes of rows.
    std::string write(std::uint64_t size, Totals& totals) {
        // A single metadata row holds the start time and a 512-byte prose field. Its size is not
        // added to written.
        db_.insert(db_.prepare("INSERT INTO trajectory_metadata_blob (data) VALUES (?1)"),
                   Blob{ProtoWriter().message(2, proto_time(clock_)).bytes(5, pools_.prose.slice(rng_, 512)).str()});
        sqlite3_stmt* user_step = db_.prepare("INSERT INTO steps (idx, step_type, metadata) VALUES (?1, 1, ?2)");
        sqlite3_stmt* model_step = db_.prepare("INSERT INTO steps (idx, step_type, metadata) VALUES (?1, 2, ?2)");
        // The three statements are prepared once and reused for every row.
        sqlite3_stmt* generator_call = db_.prepare("INSERT INTO gen_metadata (idx, data) VALUES (?1, ?2)");
        std::uint64_t written = 0;
        // Step numbers run across user and model steps, while generator calls keep their own
        // count. Both are pre-incremented, so each starts at 1.
        std::int64_t step = 0;
        std::int64_t call = 0;
        // written sums only the blob sizes passed to insert. The file returned by db_.bytes() is a
        // different size from what this loop compares.
        while (written < size) {
            // The user's turn: a step without usage.
            const std::string user = ProtoWriter()
                                         .message(1, proto_time(clock_))
                                         .bytes(20, pools_.prose.slice(rng_, user_text_length(rng_)))
                                         .str();
            db_.insert(user_step, ++step, Blob{user});
            written += user.size();
            ++totals.records;

            const auto calls = rng_.between(1, 4);
            for (std::uint64_t i = 0; i < calls; ++i) {
                clock_ += static_cast<std::int64_t>(rng_.between(2'000, 90'000));
                const std::string response = "resp-" + uuid(rng_);
                ProtoWriter usage;
                if (rng_.chance(600)) usage.varint(1, rng_.pick(kAntigravityKnownIds));
                // One usage message is built per call and embedded in both the model step (field
                // 9) and the generator call (field 4), so both carry the same response id in field
                // 11. That is why records rises by two while usage_records rises by one. Fields 5
                // and 9 are zero in some calls.
                usage.varint(2, rng_.spread(200, 200'000))
                    .varint(3, rng_.spread(20, 8'000))
                    .varint(5, rng_.chance(700) ? rng_.spread(1'000, 150'000) : 0)
                    .varint(6, 24)
                    .bytes(7, "msg-" + uuid(rng_))
                    .varint(9, rng_.chance(400) ? rng_.spread(50, 4'000) : 0)
                    .bytes(11, response);

                // Only some steps carry their own timestamp, but the generator call always has
                // one.
                const bool dated_step = rng_.chance(500);
                ProtoWriter step_blob;
                step_blob.message(24, ProtoWriter().bytes(12, model_).varint(7, 24)).message(9, usage);
                if (dated_step) step_blob.message(8, proto_time(clock_));
                step_blob.bytes(20, pools_.code.slice(rng_, assistant_text_length(rng_)));
                // Some steps carry the same usage a second time, nested under field 28.
                if (rng_.chance(100)) step_blob.message(28, ProtoWriter().message(2, usage));
                db_.insert(model_step, ++step, Blob{step_blob.str()});

                const std::string generator =
                    ProtoWriter()
                        .message(1, ProtoWriter()
                                        .bytes(19, model_)
                                        .message(4, usage)
                                        .message(9, ProtoWriter().message(4, proto_time(clock_)))
                                        .bytes(30, pools_.prose.slice(rng_, thinking_length(rng_))))
                        .str();
                db_.insert(generator_call, ++call, Blob{generator});
                written += step_blob.str().size() + generator.size();
                totals.records += 2;
                ++totals.usage_records;
            }
            // A longer pause separates one user turn from the next.
            clock_ += static_cast<std::int64_t>(rng_.between(30'000, 600'000));
        }
        return db_.bytes();
    }

private:
    Rng& rng_;
    const Pools& pools_;
    std::int64_t clock_;
    std::string model_;
    MemoryDatabase db_{kAntigravitySchema};
};

}  // namespace

Totals make_antigravity(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kAntigravityKnown, kAntigravityUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string id = uuid(rng);
        const std::int64_t start = session_start(rng);
        AntigravityConversation conversation(rng, pools, start, models.pick(rng));
        // A home holds a few dozen conversations, most of a few hundred KiB.
        const std::uint64_t target =
            shape == Shape::home ? std::min<std::uint64_t>(rng.between(192 << 10, 1 << 20), budget - totals.bytes)
                                 : session_target(rng, 16 << 20, budget - totals.bytes, shape);
        const std::string bytes = conversation.write(target, totals);
        sink(fs::path(".gemini") / "antigravity" / "conversations" / (id + ".db"), bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

}  // namespace vela_bench::corpus
