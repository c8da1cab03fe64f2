/*
 * Assembles the table extension from the model, markdown and HTML table functions. The two keys
 * move between cells and go straight to shared_command, so their functions take the transaction as
 * a pointer and meet a null one themselves; the named commands pass through table_command, which
 * keeps it from them. The node accepts rows only, and rows and cells come from extensions of their
 * own.
 */
#include "builtin.hpp"

#include <editor_core/html/blocks.hpp>
#include <editor_core/markdown/table.hpp>
#include <editor_core/model/table.hpp>

namespace editor_core::extensions {

namespace {

// The named table commands change the document only: they need a transaction, and
// without one (a dry run) they answer false.
CommandPtr table_command(bool (*run)(const model::EditorState&, model::Transaction&)) {
  // run is captured by value as a plain function pointer, so the command holds no reference to
  // this call. The null test comes first because run takes the transaction by reference.
  return shared_command(
      [run](const model::EditorState& state, model::Transaction* tr) { return tr != nullptr && run(state, *tr); });
}

}  // namespace

// The input rule is anchored at both ends, so it matches only when the text is just |table
// followed by one blank.
ExtensionPtr make_table_extension() {
  return std::make_shared<const ContributingExtension>(
      "table",
      Contribution{.node_types = {model::NodeType::make({.name = "table",
                                                         .content = "table_row+",
                                                         .group = "block",
                                                         .default_attrs = {{"num_columns", 2}, {"col_widths", nullptr}},
                                                         .markdown_writer = markdown::table::write})},
                   .keymap = [] {
                     return std::map<std::string, CommandPtr, std::less<>>{
                         {"Tab", shared_command(model::table::go_to_next_cell)},
                         {"Shift-Tab", shared_command(model::table::go_to_previous_cell)}};
                   },
                   .commands = [] {
                     return std::map<std::string, CommandPtr, std::less<>>{
                         {"insertTable", table_command([](const model::EditorState& state, model::Transaction& tr) {
                            // The lambda binds the fixed size and captures nothing, which lets it
                            // convert to the function pointer table_command expects.
                            return model::table::insert_table(state, tr, 3, 3);
                          })},
                         {"addColumnBefore", table_command(model::table::add_column_before)},
                         {"addColumnAfter", table_command(model::table::add_column_after)},
                         {"deleteColumn", table_command(model::table::delete_column)},
                         {"addRowBefore", table_command(model::table::add_row_before)},
                         {"addRowAfter", table_command(model::table::add_row_after)},
                         {"deleteRow", table_command(model::table::delete_row)},
                         {"deleteTable", table_command(model::table::delete_table)}};
                   },
                   .html_tags = {"table"},
                   .toolbar_item = ToolbarItem{"table", "table.svg"},
                   .input_rules = {InputRule::node("table", R"(^\|table\s$)")},
                   .markdown_parsers = {MarkdownBlockParser::make(markdown::table::read)},
                   .html_writer = shared_html_writer(html::table::write),
                   .html_parse_rule = empty_node_parse_rule("table", "table")});
}

}  // namespace editor_core::extensions
