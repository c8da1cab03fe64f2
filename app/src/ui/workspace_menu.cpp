/*
 * Builds a panel of two entries of equal width, each carrying the message that tells the sidebar
 * which action was chosen. Nothing is kept between calls; the colours are looked up on each build.
 */
#include "ui/workspace_menu.hpp"

#include "ui/sidebar_styles.hpp"
#include "ui/view_colors.hpp"

namespace app::ui::main_view {

using namespace toolkit;
using sidebar::SidebarMessage;

Element workspace_menu(bool /*is_open*/) {
  const ViewColors& colors = ViewColors::current();
  auto entries = column(sidebar::menu_entry(Icon::FourSquares, "Switch workspace",
                                            SidebarMessage{SidebarMessage::WorkspaceMenuAction{switch_workspace_action}},
                                            fixed(220), colors),
                        sidebar::menu_entry(Icon::BulletList, "Manage workspace",
                                            SidebarMessage{SidebarMessage::WorkspaceMenuAction{manage_workspace_action}},
                                            fixed(220), colors));
  // The panel style is computed for this call, so it goes through box, which copies it;
  // constant_box would need a style that outlives the element.
  return Element{
      container(std::move(entries)).padding(Padding{4, 8}).style(box(sidebar::menu_panel_style(colors, {0, 2}, 8)))};
}

}  // namespace app::ui::main_view
