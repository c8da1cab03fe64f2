// The commands of the mark extensions and the link's checks. Commands follow the Command
// contract of editor_state.hpp; used from one thread at a time.
#pragma once

#include <editor_core/extensions/extension.hpp>

#include <string_view>

namespace editor_core::extensions::marks {

// Adds (set) or removes (unset) the mark over the selection. False for an unknown mark,
// a collapsed selection, or a step the schema refuses.
bool set_mark(std::string_view mark_name, const model::EditorState& state, model::Transaction* tr,
              std::optional<model::MarkAttrs> attrs = std::nullopt);
bool unset_mark(std::string_view mark_name, const model::EditorState& state, model::Transaction* tr);

// The command a mark's key runs: its dry run answers true; with a transaction it toggles
// the mark over the selection.
Command toggle_mark_key(std::string name);
// set, toggle and unset as named commands: "setBold", "toggleBold", "unsetBold".
std::map<std::string, CommandPtr, std::less<>> mark_commands(std::string_view mark_name, std::string_view title);

}  // namespace editor_core::extensions::marks

namespace editor_core::extensions::link {

// "Mod-k": removes the link from a selection that holds one anywhere, else links the
// selection with an empty href (edited afterwards in the link bubble). False on a
// collapsed selection or a refused step.
bool toggle_link(const model::EditorState& state, model::Transaction* tr);
// Whether the mark's "href" is a web address: "http://", "https://" or "www." at its start.
bool check_href(const model::MarkAttrs& attrs);
// Pasted plain text that is a web address (trimmed) becomes text linked to itself.
std::optional<model::Slice> handle_paste(const PasteContent& content);

}  // namespace editor_core::extensions::link

namespace editor_core::extensions::image {

// A pasted plain-text http or https address whose path ends in a picture file extension
// becomes an image with that source.
std::optional<model::Slice> handle_paste(const PasteContent& content);

}  // namespace editor_core::extensions::image
