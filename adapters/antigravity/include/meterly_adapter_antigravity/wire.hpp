#pragma once
// The protocol-buffer wire format, decoded without a schema: a message is the
// list of its fields in input order, repeated numbers all kept.
//
// The decoder is total: every length is checked against the bytes that remain
// before it is used, a varint ends within ten bytes and fits 64 bits, and a
// message either decodes completely or gives one of the fixed error texts below.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace meterly_adapter_antigravity::parser {

// The decoder's error texts.
inline constexpr std::string_view kTruncatedVarint = "truncated protobuf varint";
inline constexpr std::string_view kVarintOverflow = "protobuf varint overflow";
inline constexpr std::string_view kFieldNumberOverflow = "protobuf field number overflow";
inline constexpr std::string_view kFieldNumberZero = "protobuf field number is zero";
inline constexpr std::string_view kTruncatedFixed = "truncated protobuf fixed-width value";
inline constexpr std::string_view kUnsupportedWireType = "unsupported protobuf wire type";

// A decoding result: the value, or one of the fixed error texts (static storage).
template <class T>
using Decoded = std::expected<T, std::string_view>;

enum class WireKind : std::uint8_t { varint, fixed64, bytes, fixed32 };

struct ProtoField {
    WireKind kind = WireKind::varint;
    std::uint32_t number = 0;  // at least 1
    std::uint64_t value = 0;   // a varint field's number
    std::string_view bytes;    // a bytes field's payload, a view into the input
};

using ProtoFields = std::vector<ProtoField>;

// Reads one varint from the front of `cursor` and advances past it.
Decoded<std::uint64_t> read_varint(std::string_view& cursor);

// Reads the field at the front of `cursor` and advances past it.
Decoded<ProtoField> read_field(std::string_view& cursor);

// Hands every field of a message to on_field(const ProtoField&), in input order,
// and gives the error of the first malformed one (the fields before it have
// been handed over by then).
template <class OnField>
Decoded<void> for_each_field(std::string_view bytes, OnField&& on_field) {
    while (!bytes.empty()) {
        const auto field = read_field(bytes);
        if (!field) return std::unexpected(field.error());
        on_field(*field);
    }
    return {};
}

// Every field of a message; an empty input is an empty message. Payloads are
// views into `bytes`.
Decoded<ProtoFields> decode_fields(std::string_view bytes);

// Lookups on a decoded message. A field of the right number but another kind
// is ignored by all of them.

// The value of the last varint field numbered `number`.
std::optional<std::uint64_t> field_varint(const ProtoFields& fields, std::uint32_t number);
// The same, with 0 counting as absent.
std::optional<std::uint64_t> field_nonzero_varint(const ProtoFields& fields, std::uint32_t number);
// The payload of the first bytes field numbered `number`.
std::optional<std::string_view> field_bytes_first(const ProtoFields& fields, std::uint32_t number);
// The payloads of every bytes field numbered `number`, in order.
std::vector<std::string_view> field_bytes_all(const ProtoFields& fields, std::uint32_t number);
// The payload of the last bytes field numbered `number`, unchanged, when it is
// valid UTF-8 holding something other than white space; otherwise absent
// (earlier fields of the number are not consulted).
std::optional<std::string_view> field_text(const ProtoFields& fields, std::uint32_t number);

// A payload as text: unchanged when it is valid UTF-8 holding something other
// than white space, else absent.
std::optional<std::string_view> payload_text(std::string_view payload);

// A message decoded in one pass that keeps, for each field number below
// kMaxNumber, what the lookups above give on the whole message, so that a
// layout reads its fields without a list of them (the records read here are
// decoded by the ten thousand). Payloads are views into the message's bytes.
class Message {
public:
    static constexpr std::uint32_t kMaxNumber = 32;

    Message() = default;
    // Not copied: its slots are only partly written.
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // Decodes `bytes` into this message (replacing what it held), or gives the
    // error of its first malformed field; the message then holds nothing useful.
    Decoded<void> decode(std::string_view bytes);

    // As field_varint, field_nonzero_varint, field_bytes_first and field_text.
    std::optional<std::uint64_t> varint(std::uint32_t number) const;
    std::optional<std::uint64_t> nonzero_varint(std::uint32_t number) const;
    std::optional<std::string_view> first_bytes(std::uint32_t number) const;
    std::optional<std::string_view> text(std::uint32_t number) const;

    // Hands the payload of every bytes field numbered `number` to
    // on_payload(std::string_view), in order (field_bytes_all).
    template <class OnPayload>
    void for_each_bytes(std::uint32_t number, OnPayload&& on_payload) const {
        (void)for_each_field(bytes_, [&](const ProtoField& field) {
            if (field.number == number && field.kind == WireKind::bytes) on_payload(field.bytes);
        });
    }

private:
    static std::uint32_t bit(std::uint32_t number) { return std::uint32_t{1} << number; }

    // A payload's place. Unlike std::string_view it has no constructor, so that
    // the slots below start out unwritten.
    struct Payload {
        const char* data;
        std::size_t size;
    };

    std::string_view bytes_;
    // Bit n set: slot n of the arrays below holds a field numbered n. The other
    // slots are never written nor read, which spares clearing 1 KiB a message.
    std::uint32_t has_varint_ = 0;
    std::uint32_t has_bytes_ = 0;
    std::array<std::uint64_t, kMaxNumber> last_varint_;
    std::array<Payload, kMaxNumber> first_bytes_;
    std::array<Payload, kMaxNumber> last_bytes_;
};

}  // namespace meterly_adapter_antigravity::parser
