// The assistant's whole vocabulary of actions: the tools offered to the language model,
// with their parameters and whether each changes the workspace or needs administrator
// rights. One static table, constant-initialised, never changed at run time: safe to read
// from any thread, also during static initialisation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace agent_tool_manifest {

// The JSON type of a parameter; the model is offered "string", "number" (for Integer),
// "boolean", "array" and "object".
enum class ToolParamType : std::uint8_t { String = 0, Integer = 1, Boolean = 2, Array = 3, Object = 4 };

std::string_view json_schema_type(ToolParamType type);

struct ToolParam {
  std::string_view name;
  std::string_view description;
  ToolParamType param_type = ToolParamType::String;
  bool required = false;
};

struct ToolRegistryEntry {
  static constexpr std::size_t kMaxParams = 4;
  static constexpr std::size_t kMaxTargetKinds = 2;

  std::string_view name;
  std::string_view description;
  std::array<ToolParam, kMaxParams> param_slots{};
  std::size_t param_count = 0;
  // The kinds of workspace object the tool acts on; carried for the model's benefit, no
  // component acts on them.
  std::array<std::uint8_t, kMaxTargetKinds> target_kind_slots{};
  std::size_t target_kind_count = 0;
  bool writes = false;
  bool admin_only = false;

  std::span<const ToolParam> params() const { return {param_slots.data(), param_count}; }
  std::span<const std::uint8_t> target_kinds() const { return {target_kind_slots.data(), target_kind_count}; }
};

inline constexpr std::size_t kToolCount = 56;

// In the order in which the engine offers the tools to the model.
extern const std::array<ToolRegistryEntry, kToolCount> TOOL_REGISTRY;

// The entry whose name equals `name` exactly (case-sensitive), or null.
const ToolRegistryEntry* find_tool(std::string_view name);

}  // namespace agent_tool_manifest
