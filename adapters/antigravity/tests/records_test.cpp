/*
 * Drives each protobuf row decoder on blobs built with ProtoWriter. The cases cover timestamps in
 * milliseconds, the model usage fields, generator and step records with their retries, models and
 * times, and the trajectory time. Every decoder returns either a record or one error constant, and
 * the last test checks that an error nested at any depth becomes the error of the whole row.
 * Decoded records hold views into their input bytes, so those bytes must outlive the record.
 */
#include "meterly_adapter_antigravity/records.hpp"

#include <gtest/gtest.h>

#include "proto_writer.hpp"

namespace meterly_adapter_antigravity::parser {
namespace {

using antigravity_test::ProtoWriter;
using antigravity_test::timestamp;
using namespace std::literals;
using Time = Decoded<std::optional<TimestampMs>>;

TEST(TimestampMessage, MillisecondsFromSecondsAndNanoseconds) {
    struct Case {
        ProtoWriter message;
        std::optional<TimestampMs> time;
    };
    const std::uint64_t max_seconds = INT64_MAX;
    for (const Case& c : {
             // 1000 s and 2,500,000 ns give 1,000,002 ms, with sub-millisecond nanoseconds
             // dropped; 2e9 ns is capped at 999 ms. Zero seconds, no seconds field, and UINT64_MAX
             // read as -1 all give no time.
             Case{timestamp(1000, 2'500'000), 1'000'002},
             Case{timestamp(1000, 2'000'000'000), 1'000'999},  // nanoseconds capped
             Case{timestamp(0, 5'000'000), std::nullopt},
             Case{ProtoWriter().varint(2, 5'000'000), std::nullopt},
             Case{ProtoWriter().varint(1, UINT64_MAX), std::nullopt},      // -1 seconds
             Case{timestamp(max_seconds / 1000, 999'999'999), INT64_MAX},  // the sum saturates
             Case{timestamp(max_seconds), INT64_MAX},                      // the product saturates
             Case{timestamp(9'223'372'036'854'775, 807'000'000), INT64_MAX},
             Case{timestamp(9'223'372'036'854'775, 806'000'000), INT64_MAX - 1},
         }) {
        EXPECT_EQ(parse_timestamp_message(c.message.str()), Time(c.time));
    }
    // A one-byte blob is expected to fail as a truncated varint rather than give no time.
    EXPECT_EQ(parse_timestamp_message("\x08"), std::unexpected(kTruncatedVarint));
}

TEST(ModelUsage, ReadsEveryFieldWithItsDefault) {
    // Field 2 appears twice, and the later value, 7, is expected to be kept.
    const std::string bytes = ProtoWriter()
                                  .varint(1, 246)
                                  .varint(2, 5)
                                  .varint(2, 7)
                                  .varint(3, 30)
                                  .varint(4, 4)
                                  .varint(5, 6)
                                  .varint(6, 24)
                                  .bytes(7, "m1")
                                  .varint(9, 11)
                                  .varint(10, 12)
                                  .bytes(11, "r1")
                                  .bytes(12, "p1")
                                  .str();
    const auto usage = parse_model_usage(bytes);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->model_id, 246u);
    EXPECT_EQ(usage->input_tokens, 7u);
    EXPECT_EQ(usage->output_tokens, 30u);
    EXPECT_EQ(usage->cache_creation_tokens, 4u);
    EXPECT_EQ(usage->cache_read_tokens, 6u);
    EXPECT_EQ(usage->api_provider, 24u);
    EXPECT_EQ(usage->thinking_tokens, 11u);
    EXPECT_EQ(usage->response_tokens, 12u);
    // Identity keys come out response, provider, message, each prefixed with its kind.
    EXPECT_EQ(usage->identity_keys(), (std::vector<std::string>{"response:r1", "provider:p1", "message:m1"}));

    // A zero model number and a zero provider read as absent. The later blank message id replaces
    // "a", leaving no id and so no keys.
    const auto empty = parse_model_usage(ProtoWriter().varint(1, 0).varint(6, 0).bytes(7, "a").bytes(7, "  ").str());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->model_id, std::nullopt);
    EXPECT_EQ(empty->api_provider, std::nullopt);
    EXPECT_EQ(empty->message_id, std::nullopt);
    EXPECT_EQ(empty->input_tokens, 0u);
    EXPECT_TRUE(empty->identity_keys().empty());
}

ProtoWriter usage_with_input(std::uint64_t input) { return ProtoWriter().varint(2, input); }

TEST(GeneratorMetadata, ReadsTheChatModelMessage) {
    const ProtoWriter chat = ProtoWriter()
                                 .message(4, usage_with_input(10))
                                 .message(17, ProtoWriter().message(2, usage_with_input(20)))
                                 .message(17, ProtoWriter().varint(1, 3))  // a retry without usage
                                 .message(17, ProtoWriter().message(2, usage_with_input(30)))
                                 .message(9, ProtoWriter().message(4, timestamp(1'700'000'000, 123'000'000)))
                                 .bytes(19, " ")
                                 .bytes(21, "Gemini 3 Pro")
                                 .varint(3, 1016);
    // The record's texts are views into the bytes it was read from.
    const std::string bytes = ProtoWriter().message(1, chat).str();
    // The record's text views point into bytes, which stays alive through every check below.
    const auto generator = parse_generator_metadata(bytes);
    ASSERT_TRUE(generator);
    ASSERT_TRUE(generator->usage);
    EXPECT_EQ(generator->usage->input_tokens, 10u);
    ASSERT_EQ(generator->retry_usages.size(), 2u);
    EXPECT_EQ(generator->retry_usages[1].input_tokens, 30u);
    // 1,700,000,000 s and 123,000,000 ns give 1,700,000,000,123 ms.
    EXPECT_EQ(generator->time, 1'700'000'000'123);
    EXPECT_EQ(generator->model_text, "Gemini 3 Pro");  // 19 blank hands over to 21
    EXPECT_EQ(generator->model_id, 1016u);

    // An empty chat model still parses, with every optional part left empty.
    const auto bare = parse_generator_metadata(ProtoWriter().message(1, ProtoWriter()).str());
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->usage);
    EXPECT_FALSE(bare->time);
    EXPECT_FALSE(bare->model_text);
}

TEST(StepMetadata, ReadsUsageModelAndTime) {
    // Text field 12 is expected to win over field 8; field 1 is the model number and field 7 the
    // provider.
    const ProtoWriter model =
        ProtoWriter().bytes(8, "fallback").bytes(12, "Claude 3.7 Sonnet").varint(1, 333).varint(7, 24);
    const std::string bytes = ProtoWriter()
                                  .message(9, usage_with_input(10))
                                  .message(28, ProtoWriter().message(2, usage_with_input(20)))
                                  .message(24, model)
                                  .message(1, timestamp(100))
                                  .message(8, timestamp(200))
                                  .str();
    const auto step = parse_step_metadata(bytes);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->usage->input_tokens, 10u);
    ASSERT_EQ(step->retry_usages.size(), 1u);
    EXPECT_EQ(step->model_text, "Claude 3.7 Sonnet");
    EXPECT_EQ(step->model_id, 333u);
    EXPECT_EQ(step->api_provider, 24u);
    // Both time fields are present, and field 8's 200 s is expected to win over field 1's 100 s.
    EXPECT_EQ(step->time, 200'000);

    // A bytes field 8 decides even without a time in it; field 1 only without one.
    EXPECT_EQ(parse_step_metadata(ProtoWriter().message(8, timestamp(0)).message(1, timestamp(100)).str())->time,
              std::nullopt);
    // A varint field 8 does not count as a time field, so field 1's 100 s is used.
    EXPECT_EQ(parse_step_metadata(ProtoWriter().varint(8, 5).message(1, timestamp(100)).str())->time, 100'000);
    // Model field 8 is used when field 12 is absent.
    EXPECT_EQ(parse_step_metadata(ProtoWriter().message(24, ProtoWriter().bytes(8, "m")).str())->model_text, "m");
}

TEST(TrajectoryMetadata, TimeOfFieldTwo) {
    // Only field 2 holds the trajectory time; an empty blob gives no time rather than an error.
    EXPECT_EQ(parse_trajectory_metadata(ProtoWriter().message(2, timestamp(5)).str()), Time(5000));
    EXPECT_EQ(parse_trajectory_metadata(ProtoWriter().message(1, timestamp(5)).str()), Time(std::nullopt));
    EXPECT_EQ(parse_trajectory_metadata(""), Time(std::nullopt));
}

// An error anywhere in a row, nested messages included, is the row's error.
TEST(RowDecoders, ReportTheFirstErrorFromAnyDepth) {
    const std::string truncated = "\x12\x05\x61";
    const std::string bad_varint = "\x08";
    const auto chat = [](const ProtoWriter& inner) { return ProtoWriter().message(1, inner).str(); };

    // No field 1, and a field 1 that is a varint rather than bytes, both count as a missing chat
    // model.
    EXPECT_EQ(parse_generator_metadata(ProtoWriter().varint(2, 1).str()), std::unexpected(kMissingChatModel));
    EXPECT_EQ(parse_generator_metadata(ProtoWriter().varint(1, 1).str()), std::unexpected(kMissingChatModel));
    EXPECT_EQ(parse_generator_metadata(truncated), std::unexpected(kTruncatedFixed));
    // Each check nests its fault one level deeper: the chat model, its usage, its retries, the
    // usage inside a retry, and the time message.
    EXPECT_EQ(parse_generator_metadata(chat(ProtoWriter().raw("\x00"sv))), std::unexpected(kFieldNumberZero));
    EXPECT_EQ(parse_generator_metadata(chat(ProtoWriter().bytes(4, bad_varint))), std::unexpected(kTruncatedVarint));
    EXPECT_EQ(parse_generator_metadata(chat(ProtoWriter().bytes(17, "\x0b"))), std::unexpected(kUnsupportedWireType));
    EXPECT_EQ(parse_generator_metadata(chat(ProtoWriter().message(17, ProtoWriter().bytes(2, truncated)))),
              std::unexpected(kTruncatedFixed));
    EXPECT_EQ(parse_generator_metadata(chat(ProtoWriter().message(9, ProtoWriter().bytes(4, bad_varint)))),
              std::unexpected(kTruncatedVarint));
    EXPECT_EQ(parse_generator_metadata(chat(ProtoWriter().bytes(9, bad_varint))), std::unexpected(kTruncatedVarint));

    EXPECT_EQ(parse_step_metadata(ProtoWriter().bytes(9, bad_varint).str()), std::unexpected(kTruncatedVarint));
    EXPECT_EQ(parse_step_metadata(ProtoWriter().bytes(24, "\x0f").str()), std::unexpected(kUnsupportedWireType));
    EXPECT_EQ(parse_step_metadata(ProtoWriter().bytes(8, "\x00"sv).str()), std::unexpected(kFieldNumberZero));
    // Field 1 is not read when field 8 is there, so its damage goes unseen.
    EXPECT_TRUE(parse_step_metadata(ProtoWriter().bytes(1, "\x00"sv).message(8, timestamp(1)).str()));

    // The trajectory decoder also reports a nested fault as its own error.
    EXPECT_EQ(parse_trajectory_metadata(ProtoWriter().bytes(2, "\x0b").str()), std::unexpected(kUnsupportedWireType));
}

}  // namespace
}  // namespace meterly_adapter_antigravity::parser
