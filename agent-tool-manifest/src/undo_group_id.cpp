#include "agent_tool_manifest/undo_group_id.hpp"

namespace agent_tool_manifest::undo_group_id {

namespace {

constexpr std::string_view metadata_prefix = "meta:";
constexpr std::string_view datasource_prefix = "ds:";
// ":" and a hyphenated UUID end every datasource group id.
constexpr std::size_t group_part_size = 36;
constexpr std::size_t datasource_minimum_size = datasource_prefix.size() + 1 + group_part_size;

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

UndoGroupId parse(std::string_view text) {
  if (text.starts_with(metadata_prefix)) {
    const auto remainder = text.substr(metadata_prefix.size());
    if (auto group = Uuid::parse(remainder)) return {UndoGroupId::Metadata{*group}};
    return {UndoGroupId::Raw{std::string(remainder), true}};
  }
  if (text.starts_with(datasource_prefix) && text.size() >= datasource_minimum_size &&
      text[text.size() - group_part_size - 1] == ':') {
    const auto group_part = text.substr(text.size() - group_part_size);
    // The split must fall between characters; a text that would be cut inside one is no
    // datasource id of ours, so it stays whole.
    if (is_utf8_continuation(group_part.front())) return {UndoGroupId::Raw{std::string(text), false}};
    if (auto group = Uuid::parse(group_part)) {
      const auto id_size = text.size() - datasource_prefix.size() - 1 - group_part_size;
      return {UndoGroupId::Datasource{std::string(text.substr(datasource_prefix.size(), id_size)), *group}};
    }
    return {UndoGroupId::Raw{std::string(group_part), true}};
  }
  return {UndoGroupId::Raw{std::string(text), false}};
}

}  // namespace agent_tool_manifest::undo_group_id
