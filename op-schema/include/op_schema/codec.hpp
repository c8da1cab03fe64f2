// Protocol-buffer encoding and decoding of every record of records.hpp, by the proto3
// rules of the sync schema: implicit presence, fields in ascending number, unknown
// fields skipped (groups included), later scalars win and later records merge, strict
// UTF-8, nesting limited to 100 levels. Pure functions, safe from any thread.
//
// R is any record of records.hpp (the operation kinds, Op, LogEntry, the entity records,
// the server and client message records and envelopes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "op_schema/decode_error.hpp"
#include "op_schema/records.hpp"

namespace op_schema {

// The exact byte length of encode(record), computed from the field values alone.
template <class R>
std::size_t encoded_len(const R& record);

// The record's fields, in one allocation of exactly encoded_len(record) bytes.
template <class R>
std::vector<std::uint8_t> encode(const R& record);

// Merges the fields of `bytes` into a default record; no partial record on failure.
template <class R>
std::expected<R, DecodeError> decode(std::span<const std::uint8_t> bytes);

// Merges the fields of `bytes` into `record` (a later occurrence of the same message).
// On failure `record` may hold part of the input.
template <class R>
std::expected<void, DecodeError> merge(R& record, std::span<const std::uint8_t> bytes);

}  // namespace op_schema
