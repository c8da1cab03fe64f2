/*
 * Defines StateMessage's copy, move and destruction as defaulted, so the code that handles every
 * variant lives here once.
 */
#include "state/state_message.hpp"

namespace app::state {

StateMessage::StateMessage(const StateMessage&) = default;
StateMessage::StateMessage(StateMessage&&) noexcept = default;
StateMessage& StateMessage::operator=(const StateMessage&) = default;
StateMessage& StateMessage::operator=(StateMessage&&) noexcept = default;
StateMessage::~StateMessage() = default;

}  // namespace app::state
