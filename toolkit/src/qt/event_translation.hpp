// Qt events into the toolkit's own (README.md, "Keys"). One translator per window: it remembers the modifiers and
// whether a composition is open. Main thread only.
#pragma once

#include <QtCore/QEvent>

#include <vector>

#include "toolkit/event.hpp"

namespace toolkit::qt {

keyboard::Modifiers to_modifiers(Qt::KeyboardModifiers modifiers);

class EventTranslator {
 public:
  // The toolkit events one Qt event stands for; empty when it means nothing to the toolkit.
  std::vector<Event> translate(QEvent* event);

 private:
  keyboard::Modifiers modifiers_;
  bool is_composing_ = false;
};

}  // namespace toolkit::qt
