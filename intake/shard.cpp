#include "intake/shard.h"

#include "base/text_utils.h"

std::optional<Shard> parseShard(std::string_view text, std::string& error) {
  const size_t slash = text.find('/');
  const auto index = slash == std::string_view::npos ? std::nullopt : parseInteger(text.substr(0, slash));
  const auto count = slash == std::string_view::npos ? std::nullopt : parseInteger(text.substr(slash + 1));
  if (!index || !count || *count < 1 || *count > kMaxShards || *index < 0 || *index >= *count) {
    error = "--shard takes K/N, N from 1 to " + std::to_string(kMaxShards) + " and K from 0 to N-1, not '" +
            std::string(text) + "'";
    return std::nullopt;
  }
  return Shard{*index, *count};
}

std::uint64_t shardHash(std::string_view url) {
  // Upper case as the queue folds ASCII letters in every locale. Bytes of
  // 128 and above stay as they are: in the UTF-8 locales the program runs
  // in they have no case, and a fixed rule keeps shards from changing with
  // a machine's locale.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    hash = (hash ^ byte) * 0x100000001b3ull;
  }
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebull;
  hash ^= hash >> 31;
  return hash;
}

int shardOf(std::string_view url, int count) {
  return static_cast<int>(shardHash(url) % static_cast<std::uint64_t>(count < 1 ? 1 : count));
}
