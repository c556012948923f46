/*
 * Writes the trailer line and reads it back, both from the same three constants, so that the two
 * forms cannot drift apart. The parser consumes the line from the front with take() and
 * take_number(), and gives nullopt at the first part that does not fit.
 */
#include "merge/shard_trailer.h"

#include <charconv>

namespace quillbox {
namespace {

constexpr std::string_view kShard = "shard ";
constexpr std::string_view kListing = ", listing ";
constexpr std::string_view kRun = ", run ";

// Reads a decimal number at the front of `text` and drops it from there.
std::optional<uint64_t> take_number(std::string_view& text) {
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // An empty text, a sign or a leading space fails, and so does a number beyond 64 bits; `text` is
  // then left as it was.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(end - text.data());
  return value;
}

bool take(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

}  // namespace

std::string shard_trailer_line(const ShardTrailer& trailer) {
  return std::string(kShard) + std::to_string(trailer.shard.index) + "/" +
         std::to_string(trailer.shard.count) + std::string(kListing) +
         std::to_string(trailer.listing) + std::string(kRun) + trailer.run;
}

std::optional<ShardTrailer> parse_shard_trailer(std::string_view line) {
  if (!take(line, kShard)) return std::nullopt;
  const size_t slash = line.find('/');
  const size_t comma = line.find(',');
  if (slash == std::string_view::npos || comma == std::string_view::npos) {
    return std::nullopt;
  }
  ShardTrailer trailer;
  const std::optional<Shard> shard = parse_shard(line.substr(0, comma));
  if (!shard) return std::nullopt;
  trailer.shard = *shard;
  // The comma stays in the line, because kListing begins with it.
  line.remove_prefix(comma);
  if (!take(line, kListing)) return std::nullopt;
  const std::optional<uint64_t> listing = take_number(line);
  // The order matters: take() drops the run's prefix before the size is measured. Exactly 16
  // lowercase hex digits must remain, so a trailing space or carriage return makes the line no
  // trailer.
  if (!listing || !take(line, kRun) || line.size() != 16 ||
      line.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return std::nullopt;
  }
  trailer.listing = *listing;
  trailer.run = line;
  return trailer;
}

}  // namespace quillbox
