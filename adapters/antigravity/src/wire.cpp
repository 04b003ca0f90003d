/*
 * Decodes protobuf wire format from byte views without copying. read_varint and read_field walk a
 * cursor, the field_* helpers search a decoded field list, and Message indexes small field numbers
 * for direct lookup. Bytes payloads and Message entries point into the input buffer, so that
 * buffer must outlive them. Varints keep their last occurrence, bytes fields keep both their first
 * and last, and the text accessors accept only valid, non-blank UTF-8.
 */
#include "meterly_adapter_antigravity/wire.hpp"

#include <algorithm>

#include "meterly_core/utils.hpp"

namespace meterly_adapter_antigravity::parser {

namespace {

constexpr std::size_t kMaxVarintBytes = 10;
constexpr std::size_t kFieldsReserved = 16;
// Keys from here on hold a field number above 2^32 - 1.
constexpr std::uint64_t kKeyLimit = std::uint64_t{1} << 35;

// Drops `width` bytes from the front of `cursor`, when it holds that many.
bool skip(std::string_view& cursor, std::uint64_t width) {
    if (width > cursor.size()) return false;
    cursor.remove_prefix(static_cast<std::size_t>(width));
    return true;
}

}  // namespace

// Little-endian base-128: each byte gives 7 bits, lowest first, and a clear top bit ends the
// number. For example, 0x96 0x01 gives 22 + 1*128 = 150. The cursor moves only on success.
Decoded<std::uint64_t> read_varint(std::string_view& cursor) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kMaxVarintBytes; ++i) {
        if (i >= cursor.size()) return std::unexpected(kTruncatedVarint);
        const auto byte = static_cast<unsigned char>(cursor[i]);
        // The tenth byte supplies bit 63 only.
        if (i == kMaxVarintBytes - 1 && byte > 1) return std::unexpected(kVarintOverflow);
        value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
        if ((byte & 0x80u) == 0) {
            cursor.remove_prefix(i + 1);
            return value;
        }
    }
    return std::unexpected(kVarintOverflow);  // unreachable: the tenth byte ends or overflows
}

Decoded<ProtoField> read_field(std::string_view& cursor) {
    const auto key = read_varint(cursor);
    if (!key) return std::unexpected(key.error());
    if (*key >= kKeyLimit) return std::unexpected(kFieldNumberOverflow);
    ProtoField field;
    // The low three bits of the key are the wire type and the rest is the field number, so key
    // 0x0A is field 1 with type 2.
    field.number = static_cast<std::uint32_t>(*key >> 3);
    if (field.number == 0) return std::unexpected(kFieldNumberZero);
    switch (*key & 7u) {
        case 0: {
            const auto value = read_varint(cursor);
            if (!value) return std::unexpected(value.error());
            field.kind = WireKind::varint;
            field.value = *value;
            return field;
        }
        // Fixed-width values are skipped, and only their kind is kept.
        case 1:
            if (!skip(cursor, 8)) return std::unexpected(kTruncatedFixed);
            field.kind = WireKind::fixed64;
            return field;
        // A length-delimited payload is a view into the input, checked against the remaining bytes
        // before it is sliced.
        case 2: {
            const auto length = read_varint(cursor);
            if (!length) return std::unexpected(length.error());
            if (*length > cursor.size()) return std::unexpected(kTruncatedFixed);
            field.kind = WireKind::bytes;
            field.bytes = cursor.substr(0, static_cast<std::size_t>(*length));
            cursor.remove_prefix(field.bytes.size());
            return field;
        }
        case 5:
            if (!skip(cursor, 4)) return std::unexpected(kTruncatedFixed);
            field.kind = WireKind::fixed32;
            return field;
        // Wire types 3 and 4 (groups) and types 6 and 7 are rejected, so a record holding them
        // fails to decode.
        default:
            return std::unexpected(kUnsupportedWireType);
    }
}

Decoded<ProtoFields> decode_fields(std::string_view bytes) {
    ProtoFields fields;
    // Every field takes at least two bytes; the records read here hold a dozen or
    // so, which then take one allocation instead of one per doubling.
    fields.reserve(std::min<std::size_t>(bytes.size() / 2, kFieldsReserved));
    const auto decoded = for_each_field(bytes, [&fields](const ProtoField& field) { fields.push_back(field); });
    if (!decoded) return std::unexpected(decoded.error());
    return fields;
}

std::optional<std::uint64_t> field_varint(const ProtoFields& fields, std::uint32_t number) {
    // Scans from the back, so a repeated varint field gives its last value.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (it->number == number && it->kind == WireKind::varint) return it->value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> field_nonzero_varint(const ProtoFields& fields, std::uint32_t number) {
    const auto value = field_varint(fields, number);
    // A field set to 0 reads the same as a missing one.
    if (value == std::uint64_t{0}) return std::nullopt;
    return value;
}

// Unlike field_varint, this returns the first bytes field.
std::optional<std::string_view> field_bytes_first(const ProtoFields& fields, std::uint32_t number) {
    for (const ProtoField& field : fields) {
        if (field.number == number && field.kind == WireKind::bytes) return field.bytes;
    }
    return std::nullopt;
}

std::vector<std::string_view> field_bytes_all(const ProtoFields& fields, std::uint32_t number) {
    std::vector<std::string_view> payloads;
    for (const ProtoField& field : fields) {
        if (field.number == number && field.kind == WireKind::bytes) payloads.push_back(field.bytes);
    }
    return payloads;
}

std::optional<std::string_view> field_text(const ProtoFields& fields, std::uint32_t number) {
    // Only the last bytes field is tried; if it is not usable text the result is nullopt, even
    // when an earlier one would be.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (it->number == number && it->kind == WireKind::bytes) return payload_text(it->bytes);
    }
    return std::nullopt;
}

std::optional<std::string_view> payload_text(std::string_view payload) {
    if (!meterly_core::utils::is_valid_utf8(payload)) return std::nullopt;
    // The blank check trims, but the payload is returned untrimmed.
    if (meterly_core::utils::trim_unicode_whitespace(payload).empty()) return std::nullopt;
    return payload;
}

Decoded<void> Message::decode(std::string_view bytes) {
    bytes_ = bytes;
    // Both presence masks are reset first, so one Message can decode several records in turn.
    has_varint_ = 0;
    has_bytes_ = 0;
    return for_each_field(bytes, [this](const ProtoField& field) {
        // Field numbers at or above kMaxNumber are ignored, and reading them later gives nullopt;
        // fixed-width fields are not recorded either.
        if (field.number >= kMaxNumber) return;
        const std::uint32_t slot = bit(field.number);
        if (field.kind == WireKind::varint) {
            has_varint_ |= slot;
            last_varint_[field.number] = field.value;
        } else if (field.kind == WireKind::bytes) {
            const Payload payload{field.bytes.data(), field.bytes.size()};
            // The first payload is stored only once per number, while the last is overwritten by
            // every occurrence.
            if ((has_bytes_ & slot) == 0) first_bytes_[field.number] = payload;
            has_bytes_ |= slot;
            last_bytes_[field.number] = payload;
        }
    });
}

std::optional<std::uint64_t> Message::varint(std::uint32_t number) const {
    if (number >= kMaxNumber || (has_varint_ & bit(number)) == 0) return std::nullopt;
    return last_varint_[number];
}

std::optional<std::uint64_t> Message::nonzero_varint(std::uint32_t number) const {
    const auto value = varint(number);
    if (value == std::uint64_t{0}) return std::nullopt;
    return value;
}

std::optional<std::string_view> Message::first_bytes(std::uint32_t number) const {
    if (number >= kMaxNumber || (has_bytes_ & bit(number)) == 0) return std::nullopt;
    return std::string_view(first_bytes_[number].data, first_bytes_[number].size);
}

std::optional<std::string_view> Message::text(std::uint32_t number) const {
    if (number >= kMaxNumber || (has_bytes_ & bit(number)) == 0) return std::nullopt;
    return payload_text(std::string_view(last_bytes_[number].data, last_bytes_[number].size));
}

}  // namespace meterly_adapter_antigravity::parser
