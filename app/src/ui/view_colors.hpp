// The colours the main window's views share, one table per appearance. A view picks the table once while it
// builds its elements (`ViewColors::current()` reads the process-wide dark flag of ui_extensions/appearance.hpp)
// and hands the colours its styles need to them, so a change of appearance shows at the next view. The tables are
// constants: safe on any thread.
#pragma once

#include "toolkit/geometry.hpp"

namespace app::ui {

struct ViewColors {
  toolkit::Color window_background;
  toolkit::Color page_background;  // content and page
  toolkit::Color text;             // primary text
  toolkit::Color secondary_text;   // muted text
  toolkit::Color muted_icon;
  toolkit::Color accent;
  toolkit::Color hover_fill;
  toolkit::Color panel;  // cards, chips and menu panels
  toolkit::Color border;
  toolkit::Color divider;
  toolkit::Color input_background;
  toolkit::Color menu_shadow;
  toolkit::Color sidebar_background;
  toolkit::Color sidebar_hover;
  toolkit::Color sidebar_selected;  // the selected row

  static const ViewColors& light();
  static const ViewColors& dark();
  static const ViewColors& of(bool dark) { return dark ? ViewColors::dark() : light(); }
  // The table of the appearance the flag holds now.
  static const ViewColors& current();
};

}  // namespace app::ui
