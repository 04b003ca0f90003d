#pragma once
// The protocol-buffer wire format, decoded without a schema: a message is the
// list of its fields in input order, repeated numbers all kept.
//
// The decoder is total: every length is checked against the bytes that remain
// before it is used, a varint ends within ten bytes and fits 64 bits, and a
// message either decodes completely or gives one of the fixed error texts below.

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

}  // namespace meterly_adapter_antigravity::parser
