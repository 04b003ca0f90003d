/*
 * Builds protocol-buffer bytes field by field for test blobs. Each call appends a tag varint, the
 * field number shifted left three and ORed with the wire type, then the value, and returns the
 * writer for chaining. A nested message is written as a length-delimited field that holds another
 * writer's bytes. str hands the bytes to the decoders, and sql_literal gives them as an SQL hex
 * blob for inserting into test databases.
 */
#pragma once
// A small protocol-buffer writer for building Antigravity test blobs.

#include <cstdint>
#include <string>
#include <string_view>

namespace antigravity_test {

class ProtoWriter {
public:
    ProtoWriter& varint(std::uint32_t number, std::uint64_t value) {
        // Wire type 0. The number is widened before the shift, so a large field number cannot
        // overflow.
        raw_varint(std::uint64_t{number} << 3);
        raw_varint(value);
        return *this;
    }
    ProtoWriter& bytes(std::uint32_t number, std::string_view payload) {
        raw_varint((std::uint64_t{number} << 3) | 2);
        raw_varint(payload.size());
        out_.append(payload);
        return *this;
    }
    ProtoWriter& message(std::uint32_t number, const ProtoWriter& inner) { return bytes(number, inner.str()); }
    ProtoWriter& fixed64(std::uint32_t number) {
        raw_varint((std::uint64_t{number} << 3) | 1);
        // Eight filler bytes, the width that wire type 1 requires.
        out_.append(8, '\x11');
        return *this;
    }
    ProtoWriter& fixed32(std::uint32_t number) {
        raw_varint((std::uint64_t{number} << 3) | 5);
        out_.append(4, '\x22');
        return *this;
    }
    // Bytes as they are, to write malformed messages.
    ProtoWriter& raw(std::string_view bytes) {
        out_.append(bytes);
        return *this;
    }

    const std::string& str() const noexcept { return out_; }

    // The bytes as an SQL blob literal: X'0896..'.
    std::string sql_literal() const {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string sql = "X'";
        for (const char c : out_) {
            const auto byte = static_cast<unsigned char>(c);
            // Each byte becomes two upper-case hex digits, high half first.
            sql += kHex[byte >> 4];
            sql += kHex[byte & 15];
        }
        sql += '\'';
        return sql;
    }

private:
    // Base-128, lowest seven bits first, with the high bit set on every byte but the last: 300
    // becomes 0xAC 0x02.
    void raw_varint(std::uint64_t value) {
        while (value >= 0x80) {
            out_ += static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        out_ += static_cast<char>(value);
    }

    std::string out_;
};

// A timestamp message: seconds (1) and nanoseconds (2).
inline ProtoWriter timestamp(std::uint64_t seconds, std::uint64_t nanos = 0) {
    ProtoWriter w;
    w.varint(1, seconds);
    if (nanos != 0) w.varint(2, nanos);
    return w;
}

}  // namespace antigravity_test
