/*
 * Checks the tool table from three sides: rules that hold across all rows, a field-by-field
 * comparison of selected rows, and the two functions that work with the table. The expected values
 * are written out by hand, so a deliberate change to a row covered here needs the same change in
 * this file.
 */
#include "agent_tool_manifest/tool_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace agent_tool_manifest {
namespace {

// Collects matching names in table order, so the expected lists below must follow that order too.
// The parameter is a plain function pointer, which accepts the lambdas below only because they
// capture nothing.
std::vector<std::string> names_where(bool (*keep)(const ToolRegistryEntry&)) {
  std::vector<std::string> names;
  for (const ToolRegistryEntry& tool : TOOL_REGISTRY) {
    if (keep(tool)) names.emplace_back(tool.name);
  }
  return names;
}

// Guards rules that the compiler cannot check, such as unique names, non-empty descriptions and
// how the flags relate to the target kinds. Adding a tool means revisiting the count, the fixed
// positions and the name lists here.
TEST(ToolRegistryTest, Invariants) {
  std::set<std::string_view> names;
  for (const ToolRegistryEntry& tool : TOOL_REGISTRY) {
    // insert() reports false in its second member when the name is already in the set, so a
    // repeated name is reported by that name. A blank entry left by a missing row shows up in the
    // description check that follows.
    EXPECT_TRUE(names.insert(tool.name).second) << "duplicate " << tool.name;
    EXPECT_FALSE(tool.description.empty()) << tool.name;
    for (const ToolParam& param : tool.params()) EXPECT_FALSE(param.description.empty()) << tool.name;
  }
  EXPECT_EQ(names.size(), 56u);
  // Pins both ends and two places in between. A row inserted or removed before index 16 shifts
  // both middle checks, even if the total is corrected.
  EXPECT_EQ(TOOL_REGISTRY.front().name, "list_documents");
  EXPECT_EQ(TOOL_REGISTRY[16].name, "restore_document");
  EXPECT_EQ(TOOL_REGISTRY[31].name, "delete_space");
  EXPECT_EQ(TOOL_REGISTRY.back().name, "web_search");

  EXPECT_EQ(names_where([](const ToolRegistryEntry& t) { return t.admin_only; }),
            (std::vector<std::string>{"set_column_permission", "create_role"}));
  // Every tool that needs administrator rights also writes.
  EXPECT_EQ(names_where([](const ToolRegistryEntry& t) { return t.admin_only && !t.writes; }),
            std::vector<std::string>{});
  // A writing tool must name at least one target kind, while list_roles is the only reading tool
  // that names one.
  EXPECT_EQ(names_where([](const ToolRegistryEntry& t) { return t.writes && t.target_kinds().empty(); }),
            std::vector<std::string>{});
  EXPECT_EQ(names_where([](const ToolRegistryEntry& t) { return !t.writes && !t.target_kinds().empty(); }),
            std::vector<std::string>{"list_roles"});
  // Lists every row that uses the second kind slot.
  EXPECT_EQ(names_where([](const ToolRegistryEntry& t) { return t.target_kinds().size() > 1; }),
            (std::vector<std::string>{"document_title", "db_add_row"}));
  std::vector<std::string> integer_params;
  for (const ToolRegistryEntry& tool : TOOL_REGISTRY) {
    for (const ToolParam& param : tool.params()) {
      if (param.param_type == ToolParamType::Integer) integer_params.push_back(std::string(tool.name) + "." +
                                                                               std::string(param.name));
    }
  }
  EXPECT_EQ(integer_params, std::vector<std::string>{"search_workspace.limit"});
}

// The four-iterator form of std::equal also compares lengths, so a missing or extra parameter
// fails instead of being read past the end. Fields are compared one by one because ToolParam
// declares no equality operator.
bool same_params(std::span<const ToolParam> actual, const std::vector<ToolParam>& expected) {
  return std::equal(actual.begin(), actual.end(), expected.begin(), expected.end(),
                    [](const ToolParam& a, const ToolParam& b) {
                      return a.name == b.name && a.description == b.description && a.param_type == b.param_type &&
                             a.required == b.required;
                    });
}

// Writes rows out in ToolParam's own member order, description before type, without the helpers
// that build the table. A mix-up inside those helpers therefore shows up here.
TEST(ToolRegistryTest, EntriesFieldForField) {
  struct Case {
    std::string_view name;
    std::string_view description;
    std::vector<ToolParam> params;
    std::vector<std::uint8_t> target_kinds;
    bool writes;
    bool admin_only;
  };
  const Case cases[] = {
      {"list_documents", "List all documents in the workspace", {}, {}, false, false},
      {"toggle_mark",
       "Toggle bold/italic/etc on text",
       {{"document_id", "Document ID", ToolParamType::String, true},
        {"text", "Text to mark", ToolParamType::String, true},
        {"mark", "Mark type", ToolParamType::String, true},
        {"enable", "Enable or disable", ToolParamType::Boolean, true}},
       {4},
       true,
       false},
      {"document_title",
       "Get or set the document title",
       {{"document_id", "Document ID", ToolParamType::String, true},
        {"new_title", "New title to set", ToolParamType::String, false}},
       {3, 4},
       true,
       false},
      {"db_add_row",
       "Add a row to a database",
       {{"database_id", "Database document ID", ToolParamType::String, true},
        {"values", "Property values", ToolParamType::Object, true}},
       {14, 15},
       true,
       false},
      // The sharing tools and create_database offer what their argument records read.
      {"share_resource",
       "Share a resource with a user",
       {{"document_id", "Document ID", ToolParamType::String, true},
        {"user_id", "User ID", ToolParamType::String, true},
        {"role", "Permission role", ToolParamType::String, true}},
       {6},
       true,
       false},
      {"create_database",
       "Create a new database",
       {{"name", "Database name", ToolParamType::String, true},
        {"collection_id", "Parent collection", ToolParamType::String, true}},
       {11},
       true,
       false},
      {"set_column_permission",
       "Set column access level for a role",
       {{"database_id", "Database document ID", ToolParamType::String, true},
        {"property_id", "Property/column ID", ToolParamType::String, true},
        {"role_id", "Workspace role ID", ToolParamType::String, true},
        {"access_level", "hidden|view|edit", ToolParamType::String, true}},
       {9},
       true,
       true},
      {"web_search", "Search the web for current information",
       {{"query", "Search query", ToolParamType::String, true}}, {}, false, false},
  };
  for (const Case& c : cases) {
    const ToolRegistryEntry* tool = find_tool(c.name);
    // ASSERT, not EXPECT: the checks below dereference the pointer, so the test has to stop when a
    // name is not found.
    ASSERT_NE(tool, nullptr) << c.name;
    EXPECT_EQ(tool->description, c.description) << c.name;
    EXPECT_TRUE(same_params(tool->params(), c.params)) << c.name;
    // Copied into a vector because std::span has no equality operator.
    EXPECT_EQ(std::vector<std::uint8_t>(tool->target_kinds().begin(), tool->target_kinds().end()), c.target_kinds)
        << c.name;
    EXPECT_EQ(tool->writes, c.writes) << c.name;
    EXPECT_EQ(tool->admin_only, c.admin_only) << c.name;
  }
}

// Compares addresses in the first check, so the result must be the table's own entry and not an
// equal copy. Different case, a trailing space, an unknown name and an empty name must each give
// null.
TEST(ToolRegistryTest, LookupIsExact) {
  EXPECT_EQ(find_tool("read_document"), &TOOL_REGISTRY[1]);
  EXPECT_EQ(find_tool("Read_Document"), nullptr);
  EXPECT_EQ(find_tool("read_document "), nullptr);
  EXPECT_EQ(find_tool("invented_tool"), nullptr);
  EXPECT_EQ(find_tool(""), nullptr);
}

// Covers all five enumerators; the fall-back for values outside them is not exercised.
TEST(ToolRegistryTest, JsonSchemaTypeNames) {
  EXPECT_EQ(json_schema_type(ToolParamType::String), "string");
  EXPECT_EQ(json_schema_type(ToolParamType::Integer), "number");
  EXPECT_EQ(json_schema_type(ToolParamType::Boolean), "boolean");
  EXPECT_EQ(json_schema_type(ToolParamType::Array), "array");
  EXPECT_EQ(json_schema_type(ToolParamType::Object), "object");
}

}  // namespace
}  // namespace agent_tool_manifest
